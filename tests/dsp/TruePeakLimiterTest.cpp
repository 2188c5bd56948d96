// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/TruePeakLimiter.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>

using orlisk::dsp::TruePeakLimiter;
using namespace orlisk::test;

namespace
{
constexpr double rate = 48000.0;

// Runs a stereo signal through a limiter in blocks of the given size, then as many zeros as its
// latency, and returns the output with the latency taken off (lined up with the input), and the
// gain of every sample.
struct Limited
{
    juce::AudioBuffer<float> audio;
    std::vector<float> gains;
};

Limited limit (const juce::AudioBuffer<float>& input, float ceiling, int block)
{
    TruePeakLimiter limiter;
    limiter.prepare (input.getNumChannels(), rate, block);
    limiter.setCeiling (ceiling);
    const int latency = limiter.getLatencySamples(), length = input.getNumSamples();
    juce::AudioBuffer<float> padded (input.getNumChannels(), length + latency);
    padded.clear();
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        padded.copyFrom (ch, 0, input, ch, 0, length);
    std::vector<float> gains;
    for (int pos = 0; pos < padded.getNumSamples(); pos += block)
    {
        const int n = std::min (block, padded.getNumSamples() - pos);
        float* channels[2] = { padded.getWritePointer (0, pos),
                               padded.getWritePointer (std::min (1, input.getNumChannels() - 1), pos) };
        limiter.process (channels, n);
        gains.insert (gains.end(), limiter.lastGains(), limiter.lastGains() + n);
    }
    Limited out { juce::AudioBuffer<float> (input.getNumChannels(), length), {} };
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        out.audio.copyFrom (ch, 0, padded, ch, latency, length);
    out.gains.assign (gains.begin() + latency, gains.end());
    return out;
}

// The true peak as libebur128 reads it (its own 4x interpolation), in dBTP.
double truePeakDb (const juce::AudioBuffer<float>& audio)
{
    const auto channels = (unsigned int) audio.getNumChannels();
    auto* st = ebur128_init (channels, (unsigned long) rate, EBUR128_MODE_TRUE_PEAK);
    std::vector<float> frames ((size_t) audio.getNumSamples() * channels);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (unsigned int ch = 0; ch < channels; ++ch)
            frames[(size_t) i * channels + ch] = audio.getSample ((int) ch, i);
    // In steps of 100 ms, as a player feeds it.
    const auto step = (size_t) (rate / 10.0);
    for (size_t done = 0; done < (size_t) audio.getNumSamples(); done += step)
        ebur128_add_frames_float (st, frames.data() + done * channels, std::min (step, (size_t) audio.getNumSamples() - done));
    double peak = 0.0;
    for (unsigned int ch = 0; ch < channels; ++ch)
    {
        double p = 0.0;
        ebur128_true_peak (st, ch, &p);
        peak = std::max (peak, p);
    }
    ebur128_destroy (&st);
    return 20.0 * std::log10 (std::max (peak, 1.0e-10));
}

// A sine at a quarter of the rate, an eighth of a turn off the sample grid: its samples stand at
// 0.707 of the crest, so the true peak lies 3 dB over every sample.
std::vector<float> betweenSamples (int numSamples, float crest)
{
    std::vector<float> x ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = crest * (float) std::sin (juce::MathConstants<double>::halfPi * i + juce::MathConstants<double>::pi / 4.0);
    return x;
}

// A voice-like signal with short loud knocks (plosives): peaks far over its body.
std::vector<float> withPlosives (unsigned seed, int numSamples)
{
    auto x = voiceLike (seed, rate, numSamples, 0.25f);
    juce::Random random ((juce::int64) seed);
    for (int start = 4000; start + 600 < numSamples; start += 9000 + random.nextInt (6000))
        for (int i = 0; i < 600; ++i)
        {
            const double t = i / rate;
            x[(size_t) (start + i)] += (float) (2.0 * std::exp (-t / 0.01) * std::sin (juce::MathConstants<double>::twoPi * 90.0 * t)
                                                + 0.3 * std::exp (-t / 0.001) * (random.nextFloat() * 2.0f - 1.0f));
        }
    return x;
}
juce::AudioBuffer<float> mono (const std::vector<float>& x)
{
    juce::AudioBuffer<float> buffer (1, (int) x.size());
    buffer.copyFrom (0, 0, x.data(), (int) x.size());
    return buffer;
}
} // namespace

TEST (TruePeakLimiter, underTheCeilingTheOutputIsTheInputSampleForSample)
{
    // A voice whose true peak stays under the ceiling, also right after a peak the limiter had to
    // take down (the gain must come back to exactly 1, not to a hair under it).
    auto voice = voiceLike (5, rate, 4 * 48000, 0.5f);
    for (int i = 0; i < 200; ++i)
        voice[(size_t) (2000 + i)] += 0.9f * (float) std::sin (i * 0.2);
    const auto input = stereo (voice, voiceLike (6, rate, 4 * 48000, 0.5f));
    const auto inputPeak = std::pow (10.0, truePeakDb (input) / 20.0);
    ASSERT_LT (inputPeak, 1.5);

    for (const int block : { 1, 64, 512, 4096 })
    {
        SCOPED_TRACE (block);
        const auto out = limit (input, 0.9f, block);
        // Lined up, every sample after the early peak's release is the input's own.
        const int from = 2000 + 48000; // a second after it
        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < input.getNumSamples(); ++i)
                ASSERT_EQ (out.audio.getSample (ch, i), input.getSample (ch, i)) << ch << " " << i;
        const auto quiet = limit (input, 2.0f, block); // nothing crosses at all
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (quiet.audio.getSample (ch, i), input.getSample (ch, i)) << ch << " " << i;
    }
}

TEST (TruePeakLimiter, holdsTheCeilingOnPeaksBetweenSamples)
{
    const int length = 3 * 48000;
    const struct
    {
        const char* what;
        juce::AudioBuffer<float> input;
        float ceilingDb;
    } cases[] = {
        // Every sample under the ceiling, the peaks between them 2 dB over it: a sample-peak
        // limiter would let it through.
        { "a tone with peaks between its samples", stereo (betweenSamples (length, 0.5f), betweenSamples (length, 0.5f)),
          -8.0f },
        { "a voice 12 dB over the ceiling", stereo (voiceLike (1, rate, length, 2.0f), voiceLike (2, rate, length, 2.0f)),
          -1.0f },
        { "plosives", stereo (withPlosives (3, length), withPlosives (4, length)), -2.0f },
        { "loud noise in one channel", stereo (noise (7, length, 1.5f), std::vector<float> ((size_t) length, 0.0f)),
          -1.0f },
        { "a mono voice", mono (voiceLike (8, rate, length, 1.5f)), -3.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_GT (truePeakDb (c.input), c.ceilingDb + 1.0);
        for (const int block : { 37, 512 })
        {
            const auto out = limit (c.input, juce::Decibels::decibelsToGain (c.ceilingDb), block);
            EXPECT_LE (truePeakDb (out.audio), c.ceilingDb + 0.02) << block;
            // It takes the peaks down, not the whole signal.
            EXPECT_GT (truePeakDb (out.audio), c.ceilingDb - 0.5) << block;
        }
    }
}

TEST (TruePeakLimiter, theGainMovesSmoothlyAndOnlyAroundThePeaks)
{
    // One loud plosive in a quiet voice: the gain ramps down before it in an S over the look-ahead
    // (no sudden step), is back to unity a while after, and never touches the voice around it.
    const int length = 2 * 48000, at = 48000;
    auto voice = voiceLike (9, rate, length, 0.2f);
    for (int i = 0; i < 300; ++i)
        voice[(size_t) (at + i)] += (float) (3.0 * std::exp (-i / 100.0) * std::sin (i * 0.05));
    const auto input = stereo (voice, voice);
    const auto out = limit (input, juce::Decibels::decibelsToGain (-1.0f), 256);

    const auto least = *std::min_element (out.gains.begin(), out.gains.end());
    EXPECT_LT (least, 0.5f);
    // The ramp spans 3 ms: no step of the gain is more than a few times the even share of the fall.
    const int ramp = (int) (0.003 * rate);
    float largest = 0.0f;
    for (size_t i = 1; i < out.gains.size(); ++i)
        largest = std::max (largest, std::abs (out.gains[i] - out.gains[i - 1]));
    EXPECT_LT (largest, 2.5f * (1.0f - least) / (float) ramp);
    // The gain is 1 up to the look-ahead before the plosive and again 0.8 s after it.
    for (int i = 0; i < length; ++i)
        if (i < at - ramp - 16 || i > at + (int) (0.8 * rate))
            ASSERT_EQ (out.gains[(size_t) i], 1.0f) << i;
    // No click: the output's steps stay within those of the input.
    EXPECT_LE (largestStep (out.audio.getReadPointer (0), length), largestStep (input.getReadPointer (0), length));
}

TEST (TruePeakLimiter, processesWithoutAllocating)
{
    TruePeakLimiter limiter;
    limiter.prepare (2, rate, 512);
    limiter.setCeiling (0.5f);
    auto input = stereo (noise (1, 512, 1.0f), noise (2, 512, 1.0f));
    ScopedAllocationCounter counter;
    for (int i = 0; i < 20; ++i)
        limiter.process (input.getArrayOfWritePointers(), 512);
    EXPECT_EQ (counter.count(), 0);
}
