// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/SimdDispatch.h"

#include <juce_audio_basics/juce_audio_basics.h>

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

// Measures a signal as it passes, as the loudness standard counts it: K-weighted energy in 100 ms
// steps, from which the momentary (400 ms) and short-term (3 s) loudness are read at the end of every
// step, the gated integrated loudness and the loudness range come, and the true peak of a 4x
// (2x at 96 kHz and over) interpolated copy. The figures are those libebur128 gives the same signal.
class LoudnessMeter
{
public:
    static constexpr double stepSeconds = 0.1;

    // The true peak is the dearest figure (an interpolated copy of the signal); a meter that is only
    // asked for loudness leaves it out.
    LoudnessMeter (int channels, double sampleRate, bool measureTruePeak = true);

    bool isValid() const noexcept { return valid; }

    void add (const juce::AudioBuffer<float>& buffer, int start, int numSamples);

    LoudnessFigures figures() const;

    // Short-term loudness (3 s window) at the end of every 100 ms step, LUFS; empty where the
    // window holds no sound yet.
    const std::vector<std::optional<double>>& shortTermCurve() const noexcept { return shortTerm; }

private:
    struct Channel
    {
        double weight = 1.0;
        double shelf[2] {}, highPass[2] {}; // the two K-weighting filters' states
        double energy = 0.0;                // of the step so far
        float peak = 0.0f;
        std::vector<float> recent;          // the last inputs the interpolator reaches back to
    };

    void addFrames (const juce::AudioBuffer<float>& buffer, int start, int numSamples);
    // addFrames, compiled for each SIMD target (dsp/SimdDispatch.h).
    ORLISK_SIMD_VARIANTS (addFramesOn, const juce::AudioBuffer<float>& buffer, int start, int numSamples)
    template <dsp::simd::Target target>
    void addFramesBody (const juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept;
    void addTruePeak (Channel& channel, const float* samples, int numSamples, float blockPeak);
    void endStep();
    // Mean weighted energy of the last `steps` steps; steps before the start count as silence.
    double windowEnergy (int steps) const;

    bool valid = false;
    int stepSamples = 1;
    int samplesIntoStep = 0;
    std::vector<Channel> channelStates;
    double shelfB[3] {}, shelfA[3] {}, highPassA[3] {};

    // Interpolation: one filter per phase (the phase on the input samples themselves is left out),
    // taps[phase][k] applied to the input k samples back.
    std::vector<std::vector<float>> phaseTaps;
    float tapSumBound = 0.0f; // the most any phase can gain on the loudest input it reaches
    int history = 0;
    float truePeak = 0.0f;
    std::vector<float> work, interpolated;

    std::vector<double> stepEnergies, gatingBlocks, rangeBlocks;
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
