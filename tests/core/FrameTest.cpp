// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orlisk::test;

namespace
{
constexpr double rate = 48000.0;

// A processor at neutral settings, prepared at 48 kHz with the given block size and oversampling
// quality. It keeps the latency it then reports, which the tests use to line output up with input.
struct Prepared
{
    explicit Prepared (int block = 512, int quality = 0)
    {
        setNeutral (processor);
        processor.setOversamplingQuality (quality);
        processor.prepareToPlay (rate, block);
        latency = processor.getLatencySamples();
    }

    HalvernOrliskAudioProcessor processor;
    int latency = 0;
};

// Converts gain to decibels with silence floored at -100 dB, the same value the meters are
// expected to show for silence.
float db (float gain) { return juce::Decibels::gainToDecibels (gain, -100.0f); }
} // namespace

TEST (Frame, outputDoesNotDependOnHowTheHostCutsBlocks)
{
    const int n = 48000;
    auto input = stereo (bursts (1, rate, n, 0.5f), bursts (2, rate, n, 0.5f));

    // Two identical instances: one gets whole 512-sample blocks and the other a pattern of sizes
    // from 1 to 512. Their outputs must agree within 1e-6.
    Prepared whole (512), ragged (512);
    auto a = input, b = input;
    processInBlocks (whole.processor, a, { 512 });
    processInBlocks (ragged.processor, b, { 1, 511, 7, 300, 512, 2, 64, 129 });

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1.0e-6f) << "channel " << ch << " sample " << i;
}

TEST (Frame, monoInputFeedsBothOutputChannels)
{
    HalvernOrliskAudioProcessor processor;
    // One input channel and two outputs, so buffer channel 1 is output only.
    ASSERT_TRUE (setLayout (processor, 1, 2));
    setNeutral (processor);
    processor.prepareToPlay (rate, 512);

    const auto voice = bursts (4, rate, 4096, 0.4f);
    // The processor must ignore this channel's contents and give both outputs the processed left
    // input.
    auto buffer = stereo (voice, noise (9, 4096, 0.9f)); // channel 1 holds whatever the host left there
    processInBlocks (processor, buffer, { 512 });

    // Both input meters must read the single input channel.
    EXPECT_EQ (processor.getMeters().inputLeftPeakDb, processor.getMeters().inputRightPeakDb);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << i;
    // Guards against both channels matching only because both came out silent.
    EXPECT_GT (peak (buffer.getReadPointer (0), 4096), 0.1f);
}

TEST (Frame, monoLayoutTouchesOnlyItsChannel)
{
    HalvernOrliskAudioProcessor processor;
    ASSERT_TRUE (setLayout (processor, 1, 1));
    setNeutral (processor);
    processor.prepareToPlay (rate, 256);

    juce::AudioBuffer<float> buffer (1, 4096);
    buffer.copyFrom (0, 0, sine (440.0, rate, 4096, 0.5f).data(), 4096);
    processInBlocks (processor, buffer, { 256 });
    // Measured after the first 2048 samples: the neutral chain passes the 0.5 sine at its level,
    // within 0.01.
    EXPECT_NEAR (peak (buffer.getReadPointer (0, 2048), 2048), 0.5f, 0.01f);
    // A single channel reads as fully correlated, as in the one-channel StereoMeasure case below.
    EXPECT_NEAR (processor.getMeters().outputCorrelation, 1.0f, 1.0e-6f);
}

TEST (Frame, bypassCrossfadesLinearlyToTheAlignedDryInput)
{
    // The trim makes the processed path twice the dry one, so the crossfade is visible.
    const int n = 16384, switchAt = 8192;
    const auto left = bursts (5, rate, n, 0.3f), right = bursts (6, rate, n, 0.3f);

    Prepared reference, switched;
    setParameter (reference.processor, "inputGain", 6.0f);
    setParameter (switched.processor, "inputGain", 6.0f);

    auto wet = stereo (left, right);
    // The reference is never bypassed. It gives the wet signal that the switched output fades away
    // from.
    processInBlocks (reference.processor, wet, { 512 });

    auto out = stereo (left, right);
    juce::AudioBuffer<float> head (out.getArrayOfWritePointers(), 2, 0, switchAt);
    juce::AudioBuffer<float> tail (out.getArrayOfWritePointers(), 2, switchAt, n - switchAt);
    processInBlocks (switched.processor, head, { 512 });
    setParameter (switched.processor, "bypass", 1.0f);
    processInBlocks (switched.processor, tail, { 512 });

    // Once bypassed, every gain-reduction meter must read exactly zero.
    EXPECT_EQ (switched.processor.getMeters().levelerReductionDb, 0.0f);
    EXPECT_EQ (switched.processor.getMeters().gateReductionDb, 0.0f);
    EXPECT_EQ (switched.processor.getMeters().glueReductionDb, 0.0f);

    // 30 ms at 48 kHz: floor(0.03 * 48000) = 1440 samples.
    const int ramp = (int) std::floor (0.03 * rate);
    const int latency = switched.latency;
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& dry = ch == 0 ? left : right;
        for (int i = 0; i < switchAt; ++i)
            ASSERT_EQ (out.getSample (ch, i), wet.getSample (ch, i)) << i;
        for (int k = 0; k < n - switchAt; ++k)
        {
            const int i = switchAt + k;
            // m rises by 1/1440 per sample, from 1/1440 on the first bypassed sample to 1 at k =
            // 1439. The expected output is wet moved toward dry by m.
            const float m = std::min (1.0f, (float) (k + 1) / (float) ramp);
            // Dry is the input delayed by the reported latency, which is what lines it up with the
            // processed output.
            const float d = dry[(size_t) (i - latency)];
            const float w = wet.getSample (ch, i);
            ASSERT_NEAR (out.getSample (ch, i), w + (d - w) * m, 1.0e-5f) << "channel " << ch << " sample " << i;
            // From k = ramp on, the output must be the delayed dry input exactly, not just within
            // 1e-5.
            if (k >= ramp)
                ASSERT_EQ (out.getSample (ch, i), d) << "channel " << ch << " sample " << i;
        }
    }
}

TEST (Frame, blockLongerThanPreparedSoundsAsPreparedBlocksWould)
{
    // Each host block cut into pieces of at most the prepared 256 samples, as the reference.
    const struct
    {
        // preparedPieces are each host block cut at 256: 700 becomes 256 + 256 + 188, and 257
        // becomes 256 + 1.
        std::vector<int> hostBlocks, preparedPieces;
    } cases[] = {
        { { 1024 }, { 256 } },
        { { 700 }, { 256, 256, 188 } },
        { { 257, 256 }, { 256, 1, 256 } },
    };
    // n = 43176 samples of each input.
    const int n = 2 * 3 * 7 * 257 * 4;
    const auto input = stereo (bursts (1, rate, n, 0.9f), noise (2, n, 0.9f));
    for (const auto& c : cases)
    {
        Prepared host (256), reference (256);
        auto a = input, b = input;
        processInBlocks (host.processor, a, c.hostBlocks);
        processInBlocks (reference.processor, b, c.preparedPieces);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i))
                    << c.hostBlocks[0] << "-sample blocks, channel " << ch << " sample " << i;
        // Both runs could match by being silent; a left-channel RMS above 0.1 past the latency
        // shows signal came through.
        EXPECT_GT (rms (a.getReadPointer (0, host.latency), n - host.latency), 0.1);
    }

    // Not prepared at all, there is no chain to run: the block passes through untouched.
    HalvernOrliskAudioProcessor unprepared;
    auto early = stereo (noise (1, 257, 0.9f), noise (2, 257, 0.9f));
    const auto original = early;
    juce::MidiBuffer midi;
    // processBlock before any prepareToPlay: the output must equal the input, sample for sample.
    unprepared.processBlock (early, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 257; ++i)
            ASSERT_EQ (early.getSample (ch, i), original.getSample (ch, i));
}

// Every rate a host may prepare at, one after another without a release, each with blocks of 0, 1
// and up to the prepared size: the chain keeps passing a tone, finite and under the ceiling.
TEST (Frame, keepsWorkingThroughEveryRateAndTinyBlocks)
{
    HalvernOrliskAudioProcessor processor;
    setNeutral (processor);
    // Neutral settings are expected to leave the limit at -0.1 dB.
    const float ceiling = juce::Decibels::decibelsToGain (-0.1f);
    for (const double r : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        // Re-prepared at each rate with no releaseResources in between, so one instance carries
        // over from rate to rate.
        processor.prepareToPlay (r, 512);
        // A quarter second at each rate, for example 11025 samples at 44.1 kHz.
        const int n = (int) r / 4;
        auto tone = stereo (sine (1000.0, r, n, 0.5f), sine (1000.0, r, n, 0.5f));
        // The sizes include empty blocks and blocks of a single sample.
        processInBlocks (processor, tone, { 0, 1, 511, 0, 512, 1, 1, 300 });
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (std::isfinite (tone.getSample (ch, i)) && std::abs (tone.getSample (ch, i)) <= ceiling)
                    << r << " Hz, sample " << i;
            // Measured on the second half only: the 1 kHz tone at 0.5 must come through within
            // 0.02.
            EXPECT_NEAR (peak (tone.getReadPointer (ch, n / 2), n / 2), 0.5f, 0.02f) << r << " Hz";
        }
    }
}

TEST (Frame, metersReadPeaksAndCorrelation)
{
    const auto s = sine (1000.0, rate, 1024, 0.5f);
    std::vector<float> inverted (s.size()), silent (s.size(), 0.0f);
    for (size_t i = 0; i < s.size(); ++i)
        inverted[i] = -s[i];

    const struct
    {
        const char* name;
        std::vector<float> left, right;
        float leftDb, rightDb, correlation;
    } cases[] = {
        { "identical", s, s, db (0.5f), db (0.5f), 1.0f },
        { "inverted", s, inverted, db (0.5f), db (0.5f), -1.0f },
        { "silence", silent, silent, -100.0f, -100.0f, 1.0f },
        { "left only", s, silent, db (0.5f), -100.0f, 1.0f },
    };

    // Where a side is silent, as in the silence and left-only cases, the correlation is expected
    // to be 1 rather than 0.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HalvernOrliskAudioProcessor::StereoMeasure m;
        m.add (stereo (c.left, c.right), true);
        EXPECT_NEAR (m.leftDb(), c.leftDb, 1.0e-3f);
        EXPECT_NEAR (m.rightDb(), c.rightDb, 1.0e-3f);
        EXPECT_NEAR (m.correlation(), c.correlation, 1.0e-5f);
    }

    // A one-channel buffer is measured as both sides, giving equal peaks and a correlation of
    // exactly 1.
    juce::AudioBuffer<float> mono (1, 1024);
    mono.copyFrom (0, 0, s.data(), 1024);
    HalvernOrliskAudioProcessor::StereoMeasure m;
    m.add (mono, true);
    EXPECT_EQ (m.leftDb(), m.rightDb());
    EXPECT_EQ (m.correlation(), 1.0f);

    HalvernOrliskAudioProcessor::StereoMeasure uncorrelated;
    // Two noise seeds over a full second must correlate near 0, within 0.03.
    uncorrelated.add (stereo (noise (1, 48000, 0.5f), noise (2, 48000, 0.5f)), true);
    EXPECT_NEAR (uncorrelated.correlation(), 0.0f, 0.03f);

    // Pieces add up to the whole: the inverted second half of a block cancels the first half's correlation.
    HalvernOrliskAudioProcessor::StereoMeasure pieces;
    pieces.add (stereo (s, s), true);
    pieces.add (stereo (s, inverted), true);
    EXPECT_NEAR (pieces.correlation(), 0.0f, 1.0e-5f);
    // The peak carries across add calls: still 0.5 after the second block.
    EXPECT_NEAR (pieces.leftDb(), db (0.5f), 1.0e-3f);
}

// A host block longer than announced runs through the chain in pieces; the meters show the whole
// block, not its last piece.
TEST (Frame, metersOfAnOverlongBlockHoldEveryPiece)
{
    HalvernOrliskAudioProcessor processor;
    // 256 samples are announced, and the block below is 1024, four times that.
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    juce::MidiBuffer midi;

    // A burst in the first piece, silence in the three after it.
    juce::AudioBuffer<float> block (2, 1024);
    block.clear();
    // A 0.5 sine over samples 0..199, entirely inside the first 256-sample piece.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 200; ++i)
            block.setSample (ch, i, 0.5f * std::sin (0.05f * (float) i));
    processor.processBlock (block, midi);

    const auto meters = processor.getMeters();
    // 0.5 is about -6 dB, so a reading above -7 dB shows the meters kept the first piece, not just
    // the silent last one.
    EXPECT_GT (meters.inputLeftPeakDb, -7.0f);
    EXPECT_GT (meters.inputRightPeakDb, -7.0f);
    EXPECT_GT (meters.outputLeftPeakDb, -30.0f);
}

TEST (Frame, publishesInputAfterTrimAndOutputAfterTheChain)
{
    Prepared prepared;
    auto& processor = prepared.processor;
    // The input meter reads after the trim, so a 0.8 peak should read near db(0.8) - 6.
    setParameter (processor, "inputGain", -6.0f);

    auto buffer = stereo (sine (500.0, rate, 9600, 0.8f), sine (500.0, rate, 9600, 0.4f));
    processInBlocks (processor, buffer, { 480 });
    EXPECT_NEAR (processor.getMeters().inputLeftPeakDb, db (0.8f) - 6.0f, 0.05f);
    EXPECT_NEAR (processor.getMeters().inputRightPeakDb, db (0.4f) - 6.0f, 0.05f);
    // The neutral chain's output peak should match the trimmed input within 0.1 dB.
    EXPECT_NEAR (processor.getMeters().outputLeftPeakDb, db (0.8f) - 6.0f, 0.1f);
    EXPECT_NEAR (processor.getMeters().outputCorrelation, 1.0f, 1.0e-4f);

    // After 20 silent 480-sample blocks (200 ms), the meters must be at the -100 dB floor and the
    // correlation back at 1.
    for (int i = 0; i < 20; ++i)
    {
        auto silence = stereo (std::vector<float> (480), std::vector<float> (480));
        processInBlocks (processor, silence, { 480 });
    }
    EXPECT_EQ (processor.getMeters().inputLeftPeakDb, -100.0f);
    EXPECT_EQ (processor.getMeters().outputLeftPeakDb, -100.0f);
    EXPECT_EQ (processor.getMeters().outputCorrelation, 1.0f);
}

TEST (Frame, ceilingHoldsEvenWithSoftClipOff)
{
    // Both qualities at three ceilings, with the soft clipper off and +18 dB of trim into
    // full-scale noise and sine. Only the ceiling is left to hold the peak.
    for (const int quality : { 0, 1 })
        for (const float ceilingDb : { -6.0f, -3.0f, -0.1f })
        {
            Prepared prepared (512, quality);
            setParameters (prepared.processor, { { "ceiling", ceilingDb }, { "softClip", 0 }, { "inputGain", 18 } });
            auto buffer = stereo (noise (1, 24000, 1.0f), sine (3000.0, rate, 24000, 1.0f));
            processInBlocks (prepared.processor, buffer, { 512 });
            const float limit = juce::Decibels::decibelsToGain (ceilingDb);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_LE (peak (buffer.getReadPointer (ch), 24000), limit) << ceilingDb << " dB at quality " << quality;
        }
}

TEST (Frame, nonFiniteInputDoesNotPoisonTheChain)
{
    // Besides NaN and infinities, finite samples that the input trim at its +18 dB top, or the
    // chain's squares, would turn into infinities: each must come out as a silent sample would.
    const float largest = std::numeric_limits<float>::max();
    const struct
    {
        float value, trimDb;
    } cases[] = {
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { std::numeric_limits<float>::infinity(), 0.0f },
        { -std::numeric_limits<float>::infinity(), 0.0f },
        { largest, 18.0f },
        { -largest / 4.0f, 18.0f },
        { largest / 7.9f, 18.0f },
        { largest, 0.0f },
        { 1.0e20f, 0.0f },
        { -2.0e8f, 18.0f },
    };
    for (const auto& c : cases)
    {
        const int n = 8192;
        auto clean = stereo (sine (700.0, rate, n, 0.3f), sine (700.0, rate, n, 0.3f));
        auto poisoned = clean;
        // Channel 0 is poisoned at sample 1000 and channel 1 at 1001. The clean copy has zeros
        // there, so the two runs must agree bit for bit.
        poisoned.setSample (0, 1000, c.value);
        poisoned.setSample (1, 1001, c.value);
        clean.setSample (0, 1000, 0.0f);
        clean.setSample (1, 1001, 0.0f);

        Prepared a, b;
        // Both instances get the same trim, so the case's value meets the same gain in each run.
        setParameter (a.processor, "inputGain", c.trimDb);
        setParameter (b.processor, "inputGain", c.trimDb);
        processInBlocks (a.processor, clean, { 512 });
        processInBlocks (b.processor, poisoned, { 512 });
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (poisoned.getSample (ch, i), clean.getSample (ch, i))
                    << c.value << " at " << c.trimDb << " dB, sample " << i;
    }
}

TEST (Frame, bypassReturnsExactlyWhatTheHostGave)
{
    Prepared prepared;
    setParameter (prepared.processor, "bypass", 1.0f);
    prepared.processor.prepareToPlay (rate, 512); // snaps the bypass: fully dry from the first sample

    const int n = 4096;
    auto input = stereo (noise (1, n, 0.9f), noise (2, n, 0.9f));
    input.setSample (0, 100, std::numeric_limits<float>::infinity());
    auto buffer = input;
    processInBlocks (prepared.processor, buffer, { 512 });
    // Every sample as it came, but the one that is no audio: that is silence, bypassed or not, so
    // that what leaves the plug-in (and what its meters show) stays finite.
    input.setSample (0, 100, 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = prepared.latency; i < n; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i - prepared.latency)) << i;
}

TEST (Frame, makeupReturnsToUnityWhenTheLevelerIsOff)
{
    Prepared prepared (480);
    setParameters (prepared.processor, { { "makeup", 9.0f }, { "compressEnabled", 1 } });
    // Prepared again after the change, the makeup smoother starts at the +9 dB gain rather than
    // gliding up to it.
    prepared.processor.prepareToPlay (rate, 480);
    const auto& makeup = prepared.processor.getOutputStage().makeupSmoother;
    EXPECT_NEAR (makeup.getCurrentValue(), juce::Decibels::decibelsToGain (9.0f), 1.0e-6f);

    // Turning the leveler off sends makeup toward unity gain.
    setParameter (prepared.processor, "compressEnabled", 0.0f);
    auto buffer = stereo (std::vector<float> (480, 0.1f), std::vector<float> (480, 0.1f));
    processInBlocks (prepared.processor, buffer, { 480 }); // 10 ms: still gliding
    EXPECT_TRUE (makeup.isSmoothing());
    EXPECT_GT (makeup.getCurrentValue(), 1.0f);
    // Two more 10 ms blocks, 30 ms in all: the glide must have ended exactly on 1.0.
    for (int i = 0; i < 2; ++i)
        processInBlocks (prepared.processor, buffer, { 480 });
    EXPECT_FALSE (makeup.isSmoothing());
    EXPECT_EQ (makeup.getCurrentValue(), 1.0f);
}
