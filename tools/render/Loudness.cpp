// SPDX-License-Identifier: GPL-3.0-or-later
#include "Loudness.h"

#include <ebur128.h>

#include <cmath>

namespace orlisk::render
{
struct LoudnessMeter::State
{
    explicit State (ebur128_state* s) : st (s) {}
    ~State() { ebur128_destroy (&st); }
    State (const State&) = delete;
    State& operator= (const State&) = delete;
    ebur128_state* st;
};

namespace
{
// libebur128 reports "no loudness" as minus infinity (everything below the absolute gate).
std::optional<double> finite (double lufs)
{
    if (! std::isfinite (lufs))
        return std::nullopt;
    return lufs;
}

void keepMax (std::optional<double>& current, std::optional<double> candidate)
{
    if (candidate && (! current || *candidate > *current))
        current = candidate;
}
} // namespace

float peakDb (double linearPeak)
{
    return linearPeak > 0.0 ? (float) juce::jmax (-100.0, 20.0 * std::log10 (linearPeak)) : -100.0f;
}

LoudnessMeter::LoudnessMeter (int numChannels, double sampleRate, bool measureTruePeak)
    : channels (numChannels), stepSamples (juce::jmax (1, juce::roundToInt (sampleRate * stepSeconds)))
{
    // A mono file is one channel at the left position, as the standard counts it: a voice in one
    // channel reads 3 LU below the same voice in both channels of a stereo file.
    if (auto* st = ebur128_init ((unsigned int) numChannels, (unsigned long) juce::roundToInt (sampleRate),
                                 EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_S | EBUR128_MODE_M
                                     | EBUR128_MODE_SAMPLE_PEAK | (measureTruePeak ? EBUR128_MODE_TRUE_PEAK : 0)))
        state = std::make_unique<State> (st);
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    if (state == nullptr)
        return;
    // Split at the 100 ms steps, so that the curve is read at the same audio time whatever the
    // block size.
    while (numSamples > 0)
    {
        const int n = juce::jmin (numSamples, stepSamples - samplesIntoStep);
        addFrames (buffer, start, n);
        start += n;
        numSamples -= n;
        samplesIntoStep += n;
        if (samplesIntoStep == stepSamples)
        {
            samplesIntoStep = 0;
            double shortTermLufs = -HUGE_VAL, momentaryLufs = -HUGE_VAL;
            ebur128_loudness_shortterm (state->st, &shortTermLufs);
            ebur128_loudness_momentary (state->st, &momentaryLufs);
            shortTerm.push_back (finite (shortTermLufs));
            keepMax (maxShortTerm, finite (shortTermLufs));
            keepMax (maxMomentary, finite (momentaryLufs));
        }
    }
}

void LoudnessMeter::addFrames (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    interleaved.resize ((size_t) (numSamples * channels));
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* source = buffer.getReadPointer (ch, start);
        for (int i = 0; i < numSamples; ++i)
            interleaved[(size_t) (i * channels + ch)] = source[i];
    }
    ebur128_add_frames_float (state->st, interleaved.data(), (size_t) numSamples);
}

LoudnessFigures LoudnessMeter::figures() const
{
    LoudnessFigures f;
    if (state == nullptr)
        return f;

    double integrated = -HUGE_VAL, range = 0.0;
    ebur128_loudness_global (state->st, &integrated);
    if (ebur128_loudness_range (state->st, &range) == EBUR128_SUCCESS && std::isfinite (range))
        f.rangeLu = range;
    f.integratedLufs = finite (integrated);
    f.maxShortTermLufs = maxShortTerm;
    f.maxMomentaryLufs = maxMomentary;

    double samplePeak = 0.0, truePeak = 0.0;
    for (unsigned int ch = 0; ch < (unsigned int) channels; ++ch)
    {
        double value = 0.0;
        if (ebur128_sample_peak (state->st, ch, &value) == EBUR128_SUCCESS)
            samplePeak = std::max (samplePeak, value);
        if (ebur128_true_peak (state->st, ch, &value) == EBUR128_SUCCESS)
            truePeak = std::max (truePeak, value);
    }
    f.samplePeakDbfs = peakDb (samplePeak);
    // The true peak is never below the sample peak it contains.
    f.truePeakDbtp = peakDb (std::max (truePeak, samplePeak));
    return f;
}

TargetGain targetGain (double targetLufs, const LoudnessFigures& chain, double ceilingDbfs,
                       std::optional<double> truePeakLimitDbtp)
{
    if (! chain.integratedLufs)
        return { 0.0, false, "silence" };

    const double wanted = targetLufs - *chain.integratedLufs;
    double room = (double) ceilingDbfs - (double) chain.samplePeakDbfs;
    juce::String limit = "ceiling";
    // A hair under the limit, so that the rounding of the measurement never makes a gain aimed at
    // the limit read as over it.
    constexpr double truePeakMarginDb = 0.001;
    if (truePeakLimitDbtp && *truePeakLimitDbtp - chain.truePeakDbtp - truePeakMarginDb < room)
    {
        room = *truePeakLimitDbtp - chain.truePeakDbtp - truePeakMarginDb;
        limit = "true-peak limit";
    }

    if (wanted <= room)
        return { wanted, true, {} };
    // Negative when the chain's output is past the limit already (a bypassed chain can be): then
    // the gain lowers it to the limit, short of the target whichever way the target lies.
    return { room, false, limit };
}

} // namespace orlisk::render
