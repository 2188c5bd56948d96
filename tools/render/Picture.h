// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Summary.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace orlisk::render
{

// What the picture shows, gathered while rendering: per column of the time axis the waveform's
// extremes and RMS, the largest leveler and gate reduction, and the short-term loudness curves.
struct RenderTrace
{
    static constexpr int columns = 1440; // one a pixel of the picture's plots

    struct Wave
    {
        std::vector<float> low, high; // extremes over every channel
        std::vector<double> sumOfSquares;
        std::vector<int> count;
    };

    juce::int64 length = 0;
    double sampleRate = 48000.0;
    Wave input, output;
    std::vector<float> leveler, gate; // dB of reduction, NaN where no block ended in the column
    std::vector<float> limiter;       // the true-peak limiter's deepest reduction, dB (0 where idle)
    std::vector<std::optional<double>> inputShortTerm, outputShortTerm; // LUFS, one every 100 ms

    void prepare (juce::int64 numSamples, double rate);
    // position: where the buffer's first sample lies in the input's (latency-free) time.
    void addInput (const juce::AudioBuffer<float>& buffer, int start, int numSamples, juce::int64 position);
    void addOutput (const juce::AudioBuffer<float>& buffer, int start, int numSamples, juce::int64 position);
    void addReduction (juce::int64 position, float levelerDb, float gateDb);
    // The limiter's gains of the output samples from position on.
    void addLimiter (const float* gains, int numSamples, juce::int64 position);

    int columnOf (juce::int64 position) const noexcept;

private:
    void add (Wave& wave, const juce::AudioBuffer<float>& buffer, int start, int numSamples, juce::int64 position);
};

juce::Image drawPicture (const RenderTrace& trace, const RenderSummary& summary);

// Draws and writes the picture as PNG to file (through a temporary file, so never half written).
bool writePicture (const RenderTrace& trace, const RenderSummary& summary, const juce::File& file);

} // namespace orlisk::render
