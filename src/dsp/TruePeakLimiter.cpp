// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/TruePeakLimiter.h"

#include "dsp/TruePeakTaps.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace orlisk::dsp
{

void TruePeakLimiter::RunningMean::prepare (int length)
{
    ring.assign ((size_t) std::max (1, length), 1.0f);
    reset();
}

void TruePeakLimiter::RunningMean::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 1.0f);
    pos = 0;
    unusual = 0;
    sum = (double) ring.size();
}

float TruePeakLimiter::RunningMean::push (float value) noexcept
{
    const float old = ring[(size_t) pos];
    ring[(size_t) pos] = value;
    if (++pos == (int) ring.size())
        pos = 0;
    unusual += (value < 1.0f ? 1 : 0) - (old < 1.0f ? 1 : 0);
    if (unusual == 0)
    {
        sum = (double) ring.size(); // no drift survives a return to unity
        return 1.0f;
    }
    sum += (double) value - (double) old;
    return (float) (sum / (double) ring.size());
}

void TruePeakLimiter::prepare (int channels, double sampleRate, int maxBlockSize, double lookaheadMs, double releaseMs)
{
    numChannels = juce::jlimit (1, 2, channels);
    maxBlock = std::max (1, maxBlockSize);

    // The standard's interpolator at 4x: the phase on the samples is the sample itself.
    for (int j = 0; j < truePeakTaps; ++j)
        if (j % 4 != 0)
            phaseTaps[j % 4 - 1][j / 4] = truePeakTap (4, j);
    tapSumBound = 1.0f;
    for (const auto& phase : phaseTaps)
    {
        float sum = 0.0f;
        for (const auto c : phase)
            sum += std::abs (c);
        tapSumBound = std::max (tapSumBound, sum);
    }
    tapSumBound *= 1.001f; // float rounding must never let the bound skip a block that crosses

    for (auto& w : work)
        w.assign ((size_t) (history + maxBlock), 0.0f);
    interpolated.assign ((size_t) maxBlock, 0.0f);
    peaks.assign ((size_t) maxBlock, 0.0f);
    gains.assign ((size_t) maxBlock, 1.0f);

    // The ramp down spans both means; the hold covers it and the pair of samples around each
    // interpolated peak.
    const int half = std::max (1, (int) std::lround (lookaheadMs * 0.001 * sampleRate / 2.0));
    firstMean.prepare (half);
    secondMean.prepare (half);
    holdLength = 2 * half;
    holdSlot.assign ((size_t) holdLength + 1, 0);
    holdGain.assign ((size_t) holdLength + 1, 1.0f);
    latency = 2 * half - 2 + detectionDelay;
    for (auto& d : delay)
        d.assign ((size_t) latency, 0.0f);

    releaseCoeff = (float) (1.0 - std::exp (-1.0 / std::max (1.0, releaseMs * 0.001 * sampleRate)));
    reset();
}

void TruePeakLimiter::reset() noexcept
{
    for (auto& w : work)
        std::fill (w.begin(), w.end(), 0.0f);
    for (auto& d : delay)
        std::fill (d.begin(), d.end(), 0.0f);
    delayPos = 0;
    holdFront = 0;
    holdSize = 0;
    slot = 0;
    released = 1.0f;
    firstMean.reset();
    secondMean.reset();
    std::fill (gains.begin(), gains.end(), 1.0f);
}

void TruePeakLimiter::detectPeaks (float* const* channels, int numSamples) noexcept
{
    juce::FloatVectorOperations::clear (peaks.data(), numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* w = work[ch].data();
        juce::FloatVectorOperations::copy (w + history, channels[ch], numSamples);
        const auto range = juce::FloatVectorOperations::findMinAndMax (w, history + numSamples);
        const float loudest = std::max (-range.getStart(), range.getEnd());
        // No sample and nothing between samples can reach the ceiling: no need to look closer.
        if (loudest * tapSumBound > ceiling)
        {
            float* acc = interpolated.data();
            juce::FloatVectorOperations::abs (acc, w + history - detectionDelay, numSamples);
            juce::FloatVectorOperations::max (peaks.data(), peaks.data(), acc, numSamples);
            for (const auto& phase : phaseTaps)
            {
                juce::FloatVectorOperations::clear (acc, numSamples);
                for (int k = 0; k <= history; ++k)
                    if (phase[k] != 0.0f)
                        addScaled (acc, w + history - k, phase[k], numSamples);
                juce::FloatVectorOperations::abs (acc, acc, numSamples);
                juce::FloatVectorOperations::max (peaks.data(), peaks.data(), acc, numSamples);
            }
        }
        std::copy (w + numSamples, w + numSamples + history, w);
    }
}

float TruePeakLimiter::nextGain (float required) noexcept
{
    // The least gain any slot of the last holdLength asks for.
    const int capacity = (int) holdGain.size();
    ++slot;
    while (holdSize > 0 && holdGain[(size_t) ((holdFront + holdSize - 1) % capacity)] >= required)
        --holdSize;
    const int back = (holdFront + holdSize) % capacity;
    holdSlot[(size_t) back] = slot;
    holdGain[(size_t) back] = required;
    ++holdSize;
    if (holdSlot[(size_t) holdFront] <= slot - holdLength)
    {
        holdFront = (holdFront + 1) % capacity;
        --holdSize;
    }
    const float held = holdGain[(size_t) holdFront];

    // Down at once (the means make the ramp), back up exponentially.
    if (held <= released)
        released = held;
    else
    {
        released += (held - released) * releaseCoeff;
        // The last thousandth of a dB is snapped, so that the output is the input again.
        if (held == 1.0f && released > 0.9999f)
            released = 1.0f;
    }
    return secondMean.push (firstMean.push (released));
}

void TruePeakLimiter::process (float* const* channels, int numSamples) noexcept
{
    ORLISK_SIMD_CALL (processOn, (channels, numSamples));
}

[[gnu::always_inline]] inline void TruePeakLimiter::processBody (float* const* channels, int numSamples) noexcept
{
    // Runs longer than a prepared block go in pieces (lastGains then holds the last piece's).
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (maxBlock, numSamples - done);
        float* block[2] = { channels[0] + done, numChannels > 1 ? channels[1] + done : nullptr };
        detectPeaks (block, n);

        const bool settled = released == 1.0f && holdGain[(size_t) holdFront] == 1.0f && firstMean.unusual == 0
                             && secondMean.unusual == 0;
        const auto loudest = juce::FloatVectorOperations::findMaximum (peaks.data(), n);
        if (settled && loudest <= ceiling)
        {
            // Nothing to do: unity throughout, and the queue keeps only the latest slot.
            slot += n;
            holdFront = 0;
            holdSize = 1;
            holdSlot[0] = slot;
            holdGain[0] = 1.0f;
            std::fill (gains.begin(), gains.begin() + n, 1.0f);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const float p = peaks[(size_t) i];
                gains[(size_t) i] = nextGain (p > ceiling ? ceiling / p : 1.0f);
            }
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* x = block[ch];
            float* line = delay[ch].data();
            int pos = delayPos;
            for (int i = 0; i < n; ++i)
            {
                const float late = line[pos];
                line[pos] = x[i];
                x[i] = late * gains[(size_t) i];
                if (++pos == latency)
                    pos = 0;
            }
        }
        delayPos = (delayPos + n) % latency;
        done += n;
    }
}

ORLISK_SIMD_DEFINE (TruePeakLimiter, processOn, processBody, (float* const* channels, int numSamples),
                    (channels, numSamples))

} // namespace orlisk::dsp
