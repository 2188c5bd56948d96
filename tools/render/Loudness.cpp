// SPDX-License-Identifier: GPL-3.0-or-later
#include "Loudness.h"

#include "dsp/KWeighting.h"
#include "dsp/LanesMath.h"
#include "dsp/TruePeakTaps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace orlisk::render
{
namespace
{
constexpr double absoluteGateEnergy = 1.1724653045822963e-7; // -70 LUFS
constexpr double relativeGate = 0.1;                          // -10 LU, for the integrated loudness
constexpr double rangeGate = 0.01;                            // -20 LU, for the loudness range
constexpr int momentarySteps = 4, shortTermSteps = 30;
// The loudness range takes a short-term value every second (the first after 3 s).
constexpr int rangeHopSteps = 10;

double loudnessOf (double energy)
{
    return 10.0 * std::log10 (energy) - 0.691;
}

// Silence has no loudness (minus infinity).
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

// Channels as the standard weighs them: left, right, centre, a low-frequency channel that does not
// count, then the surrounds a little heavier. A mono file is one channel at the left position: a
// voice in one channel reads 3 LU below the same voice in both channels of a stereo file.
double channelWeight (int channel, int channels)
{
    if (channels == 4)
        return channel < 2 ? 1.0 : 1.41;
    if (channels == 5)
        return channel < 3 ? 1.0 : 1.41;
    switch (channel)
    {
        case 0: case 1: case 2: return 1.0;
        case 4: case 5: return 1.41;
        default: return 0.0;
    }
}
} // namespace

float peakDb (double linearPeak)
{
    return linearPeak > 0.0 ? (float) juce::jmax (-100.0, 20.0 * std::log10 (linearPeak)) : -100.0f;
}

LoudnessMeter::LoudnessMeter (int numChannels, double sampleRate, bool measureTruePeak)
    : stepSamples (juce::jmax (1, juce::roundToInt (sampleRate * stepSeconds)))
{
    valid = numChannels > 0 && numChannels <= 64 && sampleRate >= 16.0 && sampleRate <= 2822400.0;
    if (! valid)
        return;

    // K-weighting, as the plug-in's meter has it.
    {
        const auto k = dsp::KWeighting::design (sampleRate);
        std::copy (std::begin (k.shelfB), std::end (k.shelfB), shelfB);
        std::copy (std::begin (k.shelfA), std::end (k.shelfA), shelfA);
        std::copy (std::begin (k.highPassA), std::end (k.highPassA), highPassA);
    }

    // The interpolator for the true peak: a 49-tap Hann-windowed sinc, 4x under 96 kHz, 2x under
    // 192 kHz, none above (there the samples are the peak).
    const int factor = ! measureTruePeak ? 1 : sampleRate < 96000.0 ? 4 : sampleRate < 192000.0 ? 2 : 1;
    // The phase on the input samples passes them through; the sample peak stands for it.
    auto phases = dsp::TruePeakPhases::design (factor);
    phaseTaps = std::move (phases.taps);
    history = phases.history;
    tapSumBound = phases.bound;

    channelStates.resize ((size_t) numChannels);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        channelStates[(size_t) ch].weight = channelWeight (ch, numChannels);
        channelStates[(size_t) ch].recent.assign ((size_t) history, 0.0f);
    }
}

void LoudnessMeter::add (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    if (! valid)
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
            endStep();
        }
    }
}

void LoudnessMeter::addFrames (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    if (! phaseTaps.empty())
    {
        work.resize ((size_t) (history + numSamples));
        interpolated.resize ((size_t) numSamples);
    }
    ORLISK_SIMD_CALL (addFramesOn, (buffer, start, numSamples));
}

template <dsp::simd::Target target>
[[gnu::always_inline]] inline void LoudnessMeter::addFramesBody (const juce::AudioBuffer<float>& buffer, int start,
                                                                 int numSamples) noexcept
{
    // A stereo signal's two channels weighted at once (dsp::addSquaresOfPair: the same sums as one by one).
    double pairEnergy[2] {};
    const bool pair = channelStates.size() == 2;
    if (pair)
    {
        dsp::KWeighting k;
        std::copy (std::begin (shelfB), std::end (shelfB), k.shelfB);
        std::copy (std::begin (shelfA), std::end (shelfA), k.shelfA);
        std::copy (std::begin (highPassA), std::end (highPassA), k.highPassA);
        dsp::KWeightingState left { channelStates[0].shelf[0], channelStates[0].shelf[1], channelStates[0].highPass[0],
                                    channelStates[0].highPass[1] };
        dsp::KWeightingState right { channelStates[1].shelf[0], channelStates[1].shelf[1],
                                     channelStates[1].highPass[0], channelStates[1].highPass[1] };
        dsp::addSquaresOfPair<target == dsp::simd::Target::avx2> (k, left, right, buffer.getReadPointer (0, start),
                                                                   buffer.getReadPointer (1, start), numSamples,
                                                                   pairEnergy[0], pairEnergy[1]);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const auto& state = ch == 0 ? left : right;
            channelStates[ch].shelf[0] = state.s0;
            channelStates[ch].shelf[1] = state.s1;
            channelStates[ch].highPass[0] = state.p0;
            channelStates[ch].highPass[1] = state.p1;
        }
    }

    const double b0 = shelfB[0], b1 = shelfB[1], b2 = shelfB[2];
    const double a1 = shelfA[1], a2 = shelfA[2], h1 = highPassA[1], h2 = highPassA[2];
    using V = dsp::FloatLanesOf<target>;
    constexpr int width = (int) (sizeof (V) / sizeof (float));
    for (size_t ch = 0; ch < channelStates.size(); ++ch)
    {
        auto& c = channelStates[ch];
        const float* x = buffer.getReadPointer ((int) ch, start);
        double energy = pairEnergy[ch < 2 ? ch : 0];
        if (! pair)
        {
            double s0 = c.shelf[0], s1 = c.shelf[1], p0 = c.highPass[0], p1 = c.highPass[1];
            for (int i = 0; i < numSamples; ++i)
            {
                const double in = x[i];
                const double shelved = b0 * in + s0;
                s0 = b1 * in - a1 * shelved + s1;
                s1 = b2 * in - a2 * shelved;
                const double weighted = shelved + p0;
                p0 = -2.0 * shelved - h1 * weighted + p1;
                p1 = shelved - h2 * weighted;
                energy += weighted * weighted;
            }
            c.shelf[0] = s0;
            c.shelf[1] = s1;
            c.highPass[0] = p0;
            c.highPass[1] = p1;
        }
        // The largest magnitude, several lanes at a time (a maximum is the same in any order).
        V peaks {};
        int i = 0;
        for (; i + width <= numSamples; i += width)
            peaks = dsp::maxOf (peaks, dsp::absOf (dsp::loadFloats<V> (x + i)));
        float peak = 0.0f;
        for (int j = 0; j < width; ++j)
            peak = std::max (peak, peaks[j]);
        for (; i < numSamples; ++i)
            peak = std::max (peak, std::abs (x[i]));
        c.energy += energy;
        c.peak = std::max (c.peak, peak);
        truePeak = std::max (truePeak, peak);
        if (! phaseTaps.empty())
            addTruePeak (c, x, numSamples, peak);
    }
}

ORLISK_SIMD_DEFINE_PER_TARGET (LoudnessMeter, addFramesOn, addFramesBody,
                               (const juce::AudioBuffer<float>& buffer, int start, int numSamples),
                               (buffer, start, numSamples))

void LoudnessMeter::addTruePeak (Channel& c, const float* samples, int numSamples, float blockPeak)
{
    // work and interpolated were sized by addFrames.
    dsp::addTruePeak (phaseTaps, history, tapSumBound, c.recent, samples, numSamples, blockPeak, work.data(),
                      interpolated.data(), truePeak);
}

void LoudnessMeter::endStep()
{
    double energy = 0.0;
    for (auto& c : channelStates)
    {
        energy += c.weight * c.energy;
        c.energy = 0.0;
        // Let silence after sound become exact silence instead of ever smaller denormals.
        for (auto* state : { &c.shelf[0], &c.shelf[1], &c.highPass[0], &c.highPass[1] })
            if (std::abs (*state) < std::numeric_limits<double>::min())
                *state = 0.0;
    }
    stepEnergies.push_back (energy);

    const auto steps = (int) stepEnergies.size();
    const double momentary = windowEnergy (momentarySteps), shortTermEnergy = windowEnergy (shortTermSteps);
    if (steps >= momentarySteps && momentary >= absoluteGateEnergy)
        gatingBlocks.push_back (momentary);
    if (steps >= shortTermSteps && (steps - shortTermSteps) % rangeHopSteps == 0
        && shortTermEnergy >= absoluteGateEnergy)
        rangeBlocks.push_back (shortTermEnergy);

    const auto shortTermLufs = finite (loudnessOf (shortTermEnergy));
    shortTerm.push_back (shortTermLufs);
    keepMax (maxShortTerm, shortTermLufs);
    keepMax (maxMomentary, finite (loudnessOf (momentary)));
}

double LoudnessMeter::windowEnergy (int steps) const
{
    const auto available = (std::ptrdiff_t) std::min<size_t> ((size_t) steps, stepEnergies.size());
    const double sum = std::accumulate (stepEnergies.end() - available, stepEnergies.end(), 0.0);
    return sum / ((double) steps * stepSamples);
}

LoudnessFigures LoudnessMeter::figures() const
{
    LoudnessFigures f;
    if (! valid)
        return f;

    // Integrated: the mean of the 400 ms blocks over the absolute gate, then of those no more than
    // 10 LU under that mean.
    if (! gatingBlocks.empty())
    {
        const double threshold =
            relativeGate * std::accumulate (gatingBlocks.begin(), gatingBlocks.end(), 0.0) / (double) gatingBlocks.size();
        double sum = 0.0;
        int count = 0;
        for (const auto e : gatingBlocks)
            if (e >= threshold)
            {
                sum += e;
                ++count;
            }
        if (count > 0)
            f.integratedLufs = finite (loudnessOf (sum / count));
    }

    // Range: from the 10th to the 95th percentile of the short-term values no more than 20 LU
    // under their mean.
    if (! rangeBlocks.empty())
    {
        auto sorted = rangeBlocks;
        std::sort (sorted.begin(), sorted.end());
        const double threshold =
            rangeGate * std::accumulate (sorted.begin(), sorted.end(), 0.0) / (double) sorted.size();
        const auto first = std::lower_bound (sorted.begin(), sorted.end(), threshold);
        const auto n = (size_t) (sorted.end() - first);
        if (n > 0)
        {
            const double high = first[(std::ptrdiff_t) ((double) (n - 1) * 0.95 + 0.5)];
            const double low = first[(std::ptrdiff_t) ((double) (n - 1) * 0.1 + 0.5)];
            f.rangeLu = loudnessOf (high) - loudnessOf (low);
        }
    }
    f.maxShortTermLufs = maxShortTerm;
    f.maxMomentaryLufs = maxMomentary;

    float samplePeak = 0.0f;
    for (const auto& c : channelStates)
        samplePeak = std::max (samplePeak, c.peak);
    f.samplePeakDbfs = peakDb (samplePeak);
    // Without the interpolation the true peak is the sample peak.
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
