// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/StageRig.h"
#include "dsp/VoiceGateDSP.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace orlisk;
using namespace orlisk::test;

namespace
{
// The gate amount sits in the rig's settings, which run copies into the stage before each block,
// so prepare runs with the stage's own defaults and the gate applies from the first processed
// sample.
struct GateRig : StageRig<VoiceGateDSP>
{
    GateRig (double rate, float gate)
    {
        settings.gate = gate;
        // Prepared for up to 512 samples, the block size run uses by default.
        stage.prepare (orlisk::test::specOf (rate, 512));
    }
};

// A tone that steps through levels (dBFS peak), each held for its duration.
std::vector<float> steppedTone (double frequency, double rate, std::initializer_list<std::pair<float, double>> steps)
{
    std::vector<float> x;
    // Each step is its own sine call, appended in order and lasting seconds × rate cut to whole
    // samples: 0.3 s at 48 kHz gives 14400.
    for (const auto& [levelDb, seconds] : steps)
    {
        const auto part = sine (frequency, rate, (int) (seconds * rate), gainOf (levelDb));
        x.insert (x.end(), part.begin(), part.end());
    }
    return x;
}
} // namespace

TEST (VoiceGate, offLeavesEverySignalUntouched)
{
    // Zero, a small positive value and a negative value must all leave the gate off here.
    for (const float gate : { 0.0f, 0.05f, -3.0f })
        for (const float levelDb : { -90.0f, -45.0f, -3.0f })
        {
            SCOPED_TRACE (testing::Message() << "gate " << gate << ", " << levelDb << " dBFS");
            GateRig rig (48000.0, gate);
            const auto input =
                stereo (sine (1000.0, 48000.0, 24000, gainOf (levelDb)), noise (1, 24000, gainOf (levelDb)));
            auto buffer = input;
            rig.run (buffer);
            // Bit for bit: a gain other than exactly 1 on any sample fails.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 24000; ++i)
                    ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << i;
            EXPECT_EQ (rig.stage.reductionDb(), 0.0f);
        }
}

TEST (VoiceGate, closesOnAQuietToneByItsRangeWithTheClosingTimeConstant)
{
    // gate 100 puts the threshold at -25 dBFS; a -40 dBFS tone asks for 1.8 x 15 = 27 dB, capped at 24.
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        GateRig rig (rate, 100.0f);
        const int n = (int) (2.0 * rate);
        const auto tone = sine (1000.0, rate, n, gainOf (-40.0f));
        auto buffer = stereo (tone, tone);

        // After oneTimeConstant samples, an exponential approach to 24 dB stands at 24 × (1 -
        // e^-1) ≈ 15.17 dB; index oneTimeConstant - 1 is the last of those samples.
        const int oneTimeConstant = (int) (0.175 * rate);
        float atTimeConstant = 0.0f;
        rig.runWatching (buffer,
                         [&] (int i)
                         {
                             if (i == oneTimeConstant - 1)
                                 atTimeConstant = rig.stage.reductionDb();
                         });

        EXPECT_NEAR (atTimeConstant, 24.0f * (1.0f - std::exp (-1.0f)), 0.15f);
        // Two seconds is about 11.4 time constants of 0.175 s.
        EXPECT_NEAR (rig.stage.reductionDb(), 24.0f, 0.05f); // single-precision smoothing settles this close
        const int tail = (int) (0.1 * rate);
        // The last 100 ms of the right channel, cut by the full 24 dB, should peak at -64 dBFS.
        EXPECT_NEAR (dbOf (peak (buffer.getReadPointer (1, n - tail), tail)), -40.0f - 24.0f, 0.05f);
    }
}

TEST (VoiceGate, hysteresisKeepsItOpenJustUnderTheThreshold)
{
    // gate 50: opens at -47.5 dBFS, closes only below -51.5 dBFS.
    const double rate = 48000.0;
    GateRig rig (rate, 50.0f);
    // At 48 kHz the steps last 14400, 48000 and 72000 samples; -49.5 dBFS sits inside the
    // hysteresis band and -57 below it.
    const auto input = steppedTone (1000.0, rate, { { -40.0f, 0.3 }, { -49.5f, 1.0 }, { -57.0f, 1.5 } });
    const int n = (int) input.size();
    auto buffer = stereo (input, input);

    std::vector<float> reduction ((size_t) n);
    rig.runWatching (buffer, [&] (int i) { reduction[(size_t) i] = rig.stage.reductionDb(); });

    const int hoverStart = (int) (0.3 * rate), dropStart = (int) (1.3 * rate);
    // Taken over every logged sample of the hover step, not only at block ends.
    const float hoverMax = *std::max_element (reduction.begin() + hoverStart, reduction.begin() + dropStart);
    EXPECT_LT (hoverMax, 1.0e-3f) << "a level within the hysteresis closed the gate";
    EXPECT_NEAR (dbOf (rms (buffer.getReadPointer (0, dropStart - 4800), 4800)),
                 dbOf (rms (input.data() + dropStart - 4800, 4800)), 0.01f);

    // Below the close threshold it expands by 1.8 dB per dB short of the open threshold; the
    // detector reads a tone up to 1 dB under its peak.
    EXPECT_GE (reduction.back(), 1.8f * (57.0f - 47.5f));
    // After 1.5 s at -57 dBFS the reduction must lie between 1.8 × 9.5 = 17.1 dB and 1.8 × 10.5 =
    // 18.9 dB.
    EXPECT_LE (reduction.back(), 1.8f * (58.0f - 47.5f));
}

TEST (VoiceGate, holdsOpenFor70msAfterTheLevelLastReachedTheThreshold)
{
    // Each hold is 70 ms in whole samples: 0.07 × 44100 = 3087, 0.07 × 48000 = 3360, 0.07 × 96000
    // = 6720.
    const struct
    {
        double rate;
        int hold;
    } cases[] = { { 44100.0, 3087 }, { 48000.0, 3360 }, { 96000.0, 6720 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        GateRig rig (c.rate, 50.0f);
        auto phrase = sine (1000.0, c.rate, (int) (0.3 * c.rate), gainOf (-30.0f));
        // 0.3 s of tone, then 0.5 s of zeros in which the hold and the closing can show.
        phrase.resize ((size_t) (0.8 * c.rate), 0.0f); // the phrase ends in digital silence
        auto buffer = stereo (phrase, phrase);

        const float threshold = VoiceGateDSP::thresholdDb (50.0f);
        int lastAtThreshold = -1, closing = -1;
        float previous = 0.0f;
        rig.runWatching (buffer,
                         [&] (int i)
                         {
                             // Reads the stage's envelope member in dB, with -100 dB standing for
                             // zero.
                             if (juce::Decibels::gainToDecibels (rig.stage.envelope, -100.0f) >= threshold)
                                 lastAtThreshold = i;
                             const float r = rig.stage.reductionDb();
                             // The first sample after the envelope has left the threshold on which
                             // the reduction grows; lastAtThreshold > 0 skips the start, before
                             // the tone has lifted the envelope.
                             if (closing < 0 && lastAtThreshold > 0 && i > lastAtThreshold && r > previous)
                                 closing = i;
                             previous = r;
                         });

        ASSERT_GT (lastAtThreshold, (int) (0.3 * c.rate));
        // At 48 kHz the reduction first rises 3361 samples after the last sample at the threshold.
        EXPECT_EQ (closing - lastAtThreshold, c.hold + 1);
    }
}

TEST (VoiceGate, meterReturnsToExactlyZeroWhenTurnedOff)
{
    GateRig rig (48000.0, 100.0f);
    const auto hiss = noise (3, 48000, gainOf (-60.0f));
    auto closed = stereo (hiss, hiss);
    rig.run (closed);
    ASSERT_GT (rig.stage.reductionDb(), 20.0f);

    // Takes effect from the first block of the next run, since run copies rig.settings into the
    // stage for every block.
    rig.settings.gate = 0.0f;
    const auto input = stereo (hiss, hiss);
    auto reopened = input;
    rig.run (reopened);
    EXPECT_EQ (rig.stage.reductionDb(), 0.0f);
    // Only the second half is compared, leaving the first 24000 samples for the switch-off.
    for (int i = 24000; i < 48000; ++i)
        ASSERT_EQ (reopened.getSample (0, i), input.getSample (0, i)) << i;
}

TEST (VoiceGate, detectorIgnoresRumbleBelowTheVoice)
{
    // gate 60 opens at -43 dBFS. A -35 dBFS hum at 30 Hz reaches the detector 20 dB down.
    const struct
    {
        double frequency;
        bool closes;
    } cases[] = { { 30.0, true }, { 1000.0, false } };

    // Both tones enter 8 dB over the -43 dBFS open threshold, so only the detector's weighting
    // tells them apart.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frequency);
        GateRig rig (48000.0, 60.0f);
        const auto tone = sine (c.frequency, 48000.0, 96000, gainOf (-35.0f));
        auto buffer = stereo (tone, tone);
        rig.run (buffer);
        if (c.closes)
            EXPECT_GT (rig.stage.reductionDb(), 15.0f);
        else
            EXPECT_LT (rig.stage.reductionDb(), 1.0e-3f);
    }
}

TEST (VoiceGate, oneDetectorServesBothChannels)
{
    // A loud left keeps the gate open for a quiet right, and a loud right for a quiet left.
    for (const int loud : { 0, 1 })
    {
        SCOPED_TRACE (loud);
        GateRig rig (48000.0, 50.0f);
        const auto strong = sine (1000.0, 48000.0, 48000, gainOf (-20.0f));
        const auto weak = sine (700.0, 48000.0, 48000, gainOf (-70.0f));
        const auto input = loud == 0 ? stereo (strong, weak) : stereo (weak, strong);
        auto buffer = input;
        rig.run (buffer);
        const int quiet = 1 - loud;
        // Within one part in a million of the input's RMS over the second half.
        EXPECT_NEAR (rms (buffer.getReadPointer (quiet, 24000), 24000),
                     rms (input.getReadPointer (quiet, 24000), 24000),
                     1.0e-6 * rms (input.getReadPointer (quiet, 24000), 24000));
    }
}

TEST (VoiceGate, monoBufferUsesAndTouchesChannelZeroOnly)
{
    GateRig rig (48000.0, 100.0f);
    const auto quiet = sine (1000.0, 48000.0, 96000, gainOf (-60.0f));
    const auto loud = noise (5, 96000, 0.8f); // would open the gate if the detector heard it
    auto buffer = stereo (quiet, loud);
    // channels = 1 tells the stage to process channel 0 only, though the buffer holds two.
    rig.run (buffer, 1);

    for (int i = 0; i < 96000; ++i)
        ASSERT_EQ (buffer.getSample (1, i), loud[(size_t) i]);
    // A full 24 dB on the -60 dBFS tone shows the loud noise on channel 1 never reached the
    // detector.
    EXPECT_NEAR (rig.stage.reductionDb(), 24.0f, 0.05f);
}

TEST (VoiceGate, staysFiniteWhenPreparedBelowTheVoiceRange)
{
    for (const double rate : { 1.0, 100.0, 8000.0 })
    {
        SCOPED_TRACE (rate);
        GateRig rig (rate, 40.0f);
        auto buffer = stereo (noise (1, 4096, 0.5f), noise (2, 4096, 0.001f));
        // Rates of 1 Hz and 100 Hz lie far under any voice band; the test asks only for finite
        // output no louder than the 0.5 input noise and a finite meter.
        rig.run (buffer);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LE (peak (buffer.getReadPointer (ch), 4096), 0.5f);
        EXPECT_TRUE (std::isfinite (rig.stage.reductionDb()));
    }
}
