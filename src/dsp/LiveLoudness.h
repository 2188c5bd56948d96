// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/KWeighting.h"
#include "dsp/SimdDispatch.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace orlisk
{

// What the loudness meter shows, all as floats: loudness in LUFS, the range in LU, the true peak
// in dBTP. loudnessFloor stands for "nothing yet" (silence, no gated block since the last reset).
inline constexpr float loudnessFloor = -100.0f;

struct LoudnessReadout
{
    float momentary = loudnessFloor;  // 400 ms window
    float shortTerm = loudnessFloor;  // 3 s window
    float integrated = loudnessFloor; // gated, since the last reset
    float range = loudnessFloor;      // loudness range (LRA), since the last reset
    float truePeak = loudnessFloor;   // the highest since the last reset
};

// The loudness standard's meter, made for the audio thread: K-weighted energy in 100 ms steps,
// from which the momentary and short-term loudness are read at the end of every step; the gated
// integrated loudness and the loudness range come from two histograms of fixed size (0.05 LU bins
// that keep each bin's energy sum, so the figures stay within a few hundredths of an exact
// measurement over any length of time); the true peak from a 4x (2x at 96 kHz) interpolated copy.
// The integrated loudness, the range and the true peak only count blocks measured wholly while
// `accumulate` holds and since the last reset, which lets the frame pause them while the host's
// transport stands.
class LiveLoudness
{
public:
    static constexpr int maxChannels = 2;

    // Allocates. A new rate or channel count starts the measurement afresh; the same ones keep
    // the integrated loudness, range and true peak measured so far (a re-prepare for another
    // oversampling quality does not lose the take).
    void prepare (double sampleRate, int numChannels, int maxBlockSize);

    // Audio thread only: the first numChannels (at most 2) channels of the block.
    void process (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, bool accumulate) noexcept;

    // Audio thread only: clears the integrated loudness, range and true peak now.
    void reset() noexcept;

    // Any thread: the reset happens at the start of the next block; until then read() shows it done.
    void requestReset() noexcept { resetPending.store (true, std::memory_order_release); }

    // Any thread, never waits on the audio thread: the figures as of the last 100 ms step.
    LoudnessReadout read() const noexcept;

private:
    // process, compiled for each SIMD target (SimdDispatch.h).
    ORLISK_SIMD_VARIANTS (processOn, const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                          bool accumulate)
    template <dsp::simd::Target target>
    void processBody (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                      bool accumulate) noexcept;
    // Gated blocks by loudness from -70 to +30 LUFS: per bin the count and the sum of the energies.
    struct Histogram
    {
        static constexpr int bins = 2000;
        static constexpr double lowestLufs = -70.0, binLu = 0.05;

        std::array<double, bins> energy {};
        std::array<std::uint32_t, bins> count {};
        double totalEnergy = 0.0;
        std::uint64_t totalCount = 0;
        int highestBin = -1;

        void clear() noexcept;
        void add (double blockEnergy) noexcept;
        static int binOf (double blockEnergy) noexcept;
        // The first bin counted by a relative gate at `fraction` of the mean energy, or bins when none.
        int firstGatedBin (double fraction) const noexcept;
        // Mean energy of the blocks passing a gate at `fraction` of the mean energy; 0 for none.
        double gatedMean (double fraction) const noexcept;
        // Loudness range: 95th minus 10th percentile of the blocks passing the gate; floor for none.
        float range (double fraction) const noexcept;
    };

    template <dsp::simd::Target target>
    void addFrames (const juce::AudioBuffer<float>& buffer, int start, int numSamples, bool accumulate) noexcept;
    void addTruePeak (int channel, const float* samples, int numSamples, float blockPeak) noexcept;
    void endStep (bool accumulate) noexcept;
    double windowEnergy (int steps) const noexcept;
    void publish() noexcept;

    double rate = 0.0;
    int channels = 0;
    int stepSamples = 1;
    int samplesIntoStep = 0;
    dsp::KWeighting weighting;
    std::array<dsp::KWeightingState, maxChannels> filters {};
    double stepEnergy = 0.0;

    static constexpr int momentarySteps = 4, shortTermSteps = 30, rangeHopSteps = 10;
    std::array<double, shortTermSteps> recentSteps {}; // a ring of the last step energies
    int ringPos = 0;
    // Steps in a row that count towards the take: a gated block must lie wholly within them, so
    // that a take never holds audio from before its reset or from while the transport stood.
    std::int64_t countedSteps = 0;

    Histogram gatingBlocks, rangeBlocks;
    float momentaryLufs = loudnessFloor, shortTermLufs = loudnessFloor, integratedLufs = loudnessFloor,
          rangeLu = loudnessFloor;

    // True peak: one interpolating filter per phase (the phase on the samples themselves is left
    // out: the sample peak stands for it), taps[phase][k] applied to the input k samples back.
    std::vector<std::vector<float>> phaseTaps;
    float tapSumBound = 0.0f;
    int history = 0;
    std::array<std::vector<float>, maxChannels> recentInput;
    std::vector<float> work, interpolated;
    float truePeakLinear = 0.0f;
    int maxChunk = 0;

    std::atomic<bool> resetPending { false };
    // The published figures, written by the audio thread under a sequence count that a reader
    // checks before and after (a seqlock): neither side ever waits for the other.
    std::atomic<std::uint32_t> sequence { 0 };
    std::array<std::atomic<float>, 5> published { { { loudnessFloor },
                                                    { loudnessFloor },
                                                    { loudnessFloor },
                                                    { loudnessFloor },
                                                    { loudnessFloor } } };
};

} // namespace orlisk
