// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>
#include <vector>

namespace orlisk::render
{

// The loudness figures of one signal. Loudness is in LUFS (LU for the range); a signal with no
// gated loudness (silence, or shorter than one 400 ms block) has none, so those are empty.
struct LoudnessFigures
{
    std::optional<double> integratedLufs;
    double rangeLu = 0.0;
    std::optional<double> maxShortTermLufs;
    std::optional<double> maxMomentaryLufs;
    float samplePeakDbfs = -100.0f;
    float truePeakDbtp = -100.0f;
};

// Measures a signal with libebur128, block by block, as it passes. Every 100 ms it also reads the
// momentary and short-term loudness, for their maxima and for the short-term curve of the picture.
class LoudnessMeter
{
public:
    static constexpr double stepSeconds = 0.1;

    // The true peak is the dearest figure (an oversampled copy of the signal); a meter that is only
    // asked for loudness leaves it out.
    LoudnessMeter (int channels, double sampleRate, bool measureTruePeak = true);
    ~LoudnessMeter();
    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    bool isValid() const noexcept { return state != nullptr; }

    void add (const juce::AudioBuffer<float>& buffer, int start, int numSamples);

    LoudnessFigures figures() const;

    // Short-term loudness (3 s window) at the end of every 100 ms step, LUFS; empty where the
    // window holds no sound yet.
    const std::vector<std::optional<double>>& shortTermCurve() const noexcept { return shortTerm; }

private:
    void addFrames (const juce::AudioBuffer<float>& buffer, int start, int numSamples);

    struct State; // the library's measurement state
    std::unique_ptr<State> state;
    int channels = 0;
    int stepSamples = 1;
    int samplesIntoStep = 0;
    std::vector<float> interleaved;
    std::vector<std::optional<double>> shortTerm;
    std::optional<double> maxShortTerm, maxMomentary;
};

// A level in dB from a linear peak, -100 for silence.
float peakDb (double linearPeak);

// The gain that brings a chain's output (measured by chain) to targetLufs, held back so that the
// loudest sample ends at most at the ceiling and, when a limit is given, the true peak at most at
// the limit.
struct TargetGain
{
    double gainDb = 0.0;
    bool reached = true;
    juce::String heldBackBy; // "ceiling", "true-peak limit", or "silence" (no loudness to bring anywhere)
};

TargetGain targetGain (double targetLufs, const LoudnessFigures& chain, double ceilingDbfs,
                       std::optional<double> truePeakLimitDbtp);

} // namespace orlisk::render
