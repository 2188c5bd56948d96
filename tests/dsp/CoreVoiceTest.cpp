// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/CoreVoiceRig.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace orlisk;
using namespace orlisk::test;

namespace
{
// Highest magnitude of a 12 dB/oct Butterworth high-pass at f, in dB.
float highPassDb (double f, double corner)
{
    // r is (f / corner) squared, and r / sqrt(1 + r²) is the magnitude of a second-order
    // Butterworth high-pass. At the corner, r = 1 gives 1/√2, the -3.01 dB in the table. 30 Hz
    // against a 60 Hz corner gives r = 0.25, about -12.3 dB.
    const double r = (f / corner) * (f / corner);
    return (float) (20.0 * std::log10 (r / std::sqrt (1.0 + r * r)));
}

// Runs one second of a 0.25-amplitude sine through a fresh rig and compares the RMS of the last
// half of the output with that of the input. Both windows cover the same indices, which a steady
// sine allows despite the lookahead delay. At 48 kHz the window is samples 24000 to 47999.
float settledGainDb (double rate, const CoreVoiceDSP::Settings& params, double frequency)
{
    CoreRig rig (rate, params);
    const int n = (int) rate;
    const auto tone = sine (frequency, rate, n, 0.25f);
    auto buffer = stereo (tone, tone);
    rig.run (buffer);
    const int window = n / 2;
    return dbOf (rms (buffer.getReadPointer (0, n - window), window) / rms (tone.data() + n - window, window));
}
} // namespace

TEST (CoreVoice, restingStagesLeaveOnlyTheLookaheadDelay)
{
    // Each case turns off or zeroes what would act. Bursts on the left and noise on the right,
    // both near full scale, must come out as the input shifted by the lookahead, sample for
    // sample, with zeros before the shift.
    const struct
    {
        const char* name;
        CoreVoiceDSP::Settings params;
    } cases[] = {
        { "every stage at rest", restingVoice() },
        { "leveler off at full compress",
          with (restingVoice(), [] (auto& s) { s.compress = 100.0f; s.compressEnabled = false; }) },
        { "Magic EQ off with every amount up",
          with (restingVoice(), [] (auto& s) { s.presence = 100.0f; s.broadcastFit = 100.0f; s.eqEnabled = false; }) },
    };

    for (const auto& c : cases)
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE (testing::Message() << c.name << " at " << rate);
            CoreRig rig (rate, c.params);
            const int n = 24000, delay = CoreVoiceDSP::lookaheadSamples (rate);
            const auto input = stereo (bursts (1, rate, n, 0.95f), noise (2, n, 0.95f));
            auto buffer = input;
            rig.run (buffer);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (buffer.getSample (ch, i), i < delay ? 0.0f : input.getSample (ch, i - delay))
                        << "channel " << ch << " sample " << i;
            // The reported reduction must be exactly 0, not just small.
            EXPECT_EQ (rig.stage.reductionDb(), 0.0f);
        }
}

TEST (CoreVoice, lowCutIsA12dBPerOctaveHighPassAtTheChosenCorner)
{
    // Mode 0 is off, mode 1 a 60 Hz corner and mode 2 a 90 Hz corner. Each mode is checked below,
    // at and above its corner, within 0.1 dB at three rates.
    const struct
    {
        int mode;
        double frequency;
        float expectedDb;
    } cases[] = {
        { 0, 30.0, 0.0f },
        { 1, 30.0, highPassDb (30.0, 60.0) },
        { 1, 60.0, -3.01f },
        { 1, 1000.0, highPassDb (1000.0, 60.0) },
        { 2, 30.0, highPassDb (30.0, 90.0) },
        { 2, 90.0, -3.01f },
        { 2, 1000.0, highPassDb (1000.0, 90.0) },
    };

    for (const double rate : { 44100.0, 96000.0, 192000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "mode " << c.mode << " at " << c.frequency << " Hz, rate " << rate);
            const auto params = with (restingVoice(), [&] (auto& s) { s.lowCutMode = c.mode; });
            EXPECT_NEAR (settledGainDb (rate, params, c.frequency), c.expectedDb, 0.1f);
        }
}

TEST (CoreVoice, switchesCrossfadeBetweenPathsThatNeverStopRunning)
{
    // Each switch: a linear 50 ms blend from what the old setting gives to what the new one gives,
    // starting with the next block (heard one lookahead later when it acts before the delay line),
    // and afterwards exactly the new setting's output: the paths kept running, warmed up, while
    // they were not heard.
    const double rate = 48000.0;
    const int delay = CoreVoiceDSP::lookaheadSamples (rate);
    // heardAfter is the lookahead delay for the low cut, which acts ahead of the delay line, and 0
    // for the other switches.
    const struct
    {
        const char* name;
        CoreVoiceDSP::Settings before, after;
        int heardAfter;
    } cases[] = {
        { "low cut 60 to 90 Hz", with (restingVoice(), [] (auto& s) { s.lowCutMode = 1; }),
          with (restingVoice(), [] (auto& s) { s.lowCutMode = 2; }), delay },
        { "low cut off to 90 Hz", with (restingVoice(), [] (auto& s) { s.lowCutMode = 0; }),
          with (restingVoice(), [] (auto& s) { s.lowCutMode = 2; }), delay },
        { "Warm to Air", with (restingVoice(), [] (auto& s) { s.presence = 100.0f; s.eqMode = 0; }),
          with (restingVoice(), [] (auto& s) { s.presence = 100.0f; s.eqMode = 2; }), 0 },
        { "Magic EQ off", with (restingVoice(), [] (auto& s) { s.presence = 80.0f; s.eqMode = 1; }),
          with (restingVoice(), [] (auto& s) { s.presence = 80.0f; s.eqMode = 1; s.eqEnabled = false; }), 0 },
        { "Magic EQ on", with (restingVoice(), [] (auto& s) { s.presence = 80.0f; s.eqEnabled = false; }),
          with (restingVoice(), [] (auto& s) { s.presence = 80.0f; }), 0 },
        { "leveler off", with (restingVoice(), [] (auto& s) { s.compress = 100.0f; s.lowCutMode = 2; }),
          with (restingVoice(), [] (auto& s) { s.compress = 100.0f; s.lowCutMode = 2; s.compressEnabled = false; }),
          0 },
    };

    // switchAt is 19 blocks of 512, so the change lands on a block boundary. The ramp is 2400
    // samples at 48 kHz.
    const int n = 24000, switchAt = 9728, ramp = (int) (0.05 * rate);
    std::vector<float> signal = noise (4, n, 0.5f);
    const auto hum = sine (70.0, rate, n, 0.4f);
    // Loud noise for 6000 of every 9600 samples, and 0.05 of it for the rest, over a 0.4 hum at 70
    // Hz. This gives the two paths loud and quiet passages and low-frequency content to differ on.
    for (int i = 0; i < n; ++i)
        signal[(size_t) i] = signal[(size_t) i] * (i % 9600 < 6000 ? 1.0f : 0.05f) + hum[(size_t) i];

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Three rigs share one input: one uses the old settings throughout, one the new settings,
        // and one runs the old settings for switchAt samples and the new ones after.
        CoreRig before (rate, c.before), after (rate, c.after), switched (rate, c.before);
        auto a = stereo (signal, signal), b = a, s = a;
        before.run (a);
        after.run (b);
        switched.run (s, 2, 512, 0, switchAt);
        switched.settings = c.after;
        switched.run (s, 2, 512, switchAt, n - switchAt);

        const float* out = s.getReadPointer (0);
        const float* old = a.getReadPointer (0);
        const float* fresh = b.getReadPointer (0);
        const int heard = switchAt + c.heardAfter;
        // Until the switch is heard, the output must equal the old path exactly.
        for (int i = 0; i < heard; ++i)
            ASSERT_EQ (out[i], old[i]) << i;
        for (int k = 0; k < ramp; ++k)
        {
            // w runs from 1/2400 at the first ramp sample to 1 at the last, so the last blended
            // sample is already entirely the new path.
            const float w = (float) (k + 1) / (float) ramp;
            const int i = heard + k;
            // The ramps sum their steps in float, which leaves the weights up to 4e-5 off; a ramp one
            // sample early or late misses by 1 / 2400 of the difference, 2e-4 where it is 0.5.
            ASSERT_NEAR (out[i], old[i] + w * (fresh[i] - old[i]), 1.0e-4f) << i;
        }
        // After the ramp the output equals the new path exactly, which only holds if that path ran
        // the whole time.
        for (int i = heard + ramp; i < n; ++i)
            ASSERT_EQ (out[i], fresh[i]) << i;

        const float worstOwnStep = std::max (largestStep (old, n), largestStep (fresh, n));
        // The largest step over the blend, plus one sample on each side, may exceed the largest
        // step of either steady output by at most 1%, so the blend adds no click.
        EXPECT_LE (largestStep (out + heard - 1, ramp + 2), worstOwnStep * 1.01f);
    }
}

TEST (CoreVoice, levelerReductionNeverPassesItsLimits)
{
    // A loud sustained voice drives the slow reduction into its limit; short loud bursts over a
    // quiet floor drive the crest path into its own.
    const struct
    {
        float compress, maxSlowDb, maxCrestDb;
    } cases[] = { { 45.0f, 3.24f, 0.315f }, { 75.0f, 5.647f, 0.556f }, { 100.0f, 8.0f, 0.8f } };

    const double rate = 48000.0;
    const int n = 48000;
    const auto loud = noise (7, n, 0.95f);
    auto spiky = noise (8, n, 0.005f);
    const auto hits = noise (9, n, 0.9f);
    // In every 2400 samples (50 ms at 48 kHz), the first 96 take the 0.9 noise over the 0.005
    // floor.
    for (int i = 0; i < n; ++i)
        if (i % 2400 < 96)
            spiky[(size_t) i] = hits[(size_t) i];

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.compress);
        const auto params = with (restingVoice(), [&] (auto& s) { s.compress = c.compress; });
        float slowMax = 0.0f, crestMax = 0.0f;
        for (const auto* signal : std::initializer_list<const std::vector<float>*> { &loud, &spiky })
        {
            CoreRig rig (rate, params);
            auto buffer = stereo (*signal, *signal);
            // The callback runs with each sample's index, so both limits are checked throughout,
            // with 1e-4 dB of slack.
            rig.runWatching (buffer,
                             [&] (int)
                             {
                                 slowMax = std::max (slowMax, rig.stage.levelGainReductionDb);
                                 crestMax = std::max (crestMax, rig.stage.crestGainReductionDb);
                                 ASSERT_LE (rig.stage.levelGainReductionDb, c.maxSlowDb + 1.0e-4f);
                                 ASSERT_LE (rig.stage.crestGainReductionDb, c.maxCrestDb + 1.0e-4f);
                             });
        }
        // Each limit must also be reached: the slow one within 0.05 dB, the crest one within 10%.
        EXPECT_GT (slowMax, c.maxSlowDb - 0.05f);
        EXPECT_GT (crestMax, c.maxCrestDb * 0.9f);
    }
}

TEST (CoreVoice, levelerIsAlreadyReducingWhenAnOnsetReachesTheOutput)
{
    // The detector hears the onset 2 ms before the delayed audio carries it out.
    const double rate = 48000.0;
    const int onset = 4800, delay = CoreVoiceDSP::lookaheadSamples (rate);
    auto input = noise (11, 9600, 0.9f);
    // Silence up to the onset, then a single 0.9 sample followed by loud noise, so the gain on the
    // onset sample can be read exactly.
    std::fill (input.begin(), input.begin() + onset, 0.0f);
    input[(size_t) onset] = 0.9f;

    CoreRig rig (rate, with (restingVoice(), [] (auto& s) { s.compress = 100.0f; }));
    auto buffer = stereo (input, input);
    rig.run (buffer);
    // The onset sample leaves after the lookahead delay. Dividing it by its input gives the gain
    // applied there, which must already be more than 1 dB down.
    const float gainAtOnset = buffer.getSample (0, onset + delay) / input[(size_t) onset];
    EXPECT_LT (dbOf (gainAtOnset), -1.0f);
}

TEST (CoreVoice, levelerAndDeEsserActOnBothChannelsAlike)
{
    // A loud left and a quiet right get one gain per sample: the image stays where it is.
    const double rate = 48000.0;
    const int n = 48000, delay = CoreVoiceDSP::lookaheadSamples (rate);
    const auto left = noise (12, n, 0.9f);
    const auto right = sine (440.0, rate, n, 0.01f);

    CoreRig rig (rate, with (restingVoice(), [] (auto& s) { s.compress = 100.0f; }));
    auto buffer = stereo (left, right);
    rig.run (buffer);
    // Without real reduction the equality below would hold trivially, so at least 3 dB of
    // reduction must be reached.
    ASSERT_GT (rig.stage.reductionDb(), 3.0f);
    for (int i = delay; i < n; ++i)
    {
        const float l = left[(size_t) (i - delay)], r = right[(size_t) (i - delay)];
        // Samples where either input is near zero are skipped, since dividing by them would
        // magnify rounding.
        if (std::abs (l) > 0.01f && std::abs (r) > 0.001f)
            ASSERT_NEAR (buffer.getSample (1, i) / r, buffer.getSample (0, i) / l, 1.0e-4f) << i;
    }
}

TEST (CoreVoice, deEsserReductionFollowsItsThresholdAndStopsAtItsCeiling)
{
    // A 6.5 kHz tone sits at the band's centre, where the band-pass is at unity.
    const struct
    {
        // Each row gives the de-esser amount, the tone level in dBFS, the expected reduction and
        // its tolerance. At 100% and -30 dBFS, the tone is 6 dB over -36, and 0.65 dB per dB gives
        // 3.9 dB.
        float amount, toneDb, expectedDb, tolerance;
    } cases[] = {
        { 100.0f, -14.0f, 10.0f, 0.01f }, // ceiling 10 dB
        { 60.0f, -3.0f, 6.0f, 0.01f }, // ceiling 6 dB
        { 30.0f, -3.0f, 3.0f, 0.01f }, // ceiling 3 dB at the default
        { 100.0f, -30.0f, 0.65f * (-30.0f + 36.0f), 0.4f }, // 0.65 dB per dB over -36 dB, under the ceiling
        { 30.0f, -30.0f, 0.0f, 0.0f }, // under the -19.2 dB threshold
    };

    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.amount << " % on a " << c.toneDb << " dBFS tone");
        CoreRig rig (rate, with (restingVoice(), [&] (auto& s) { s.deEsser = c.amount; }));
        const int n = 24000;
        const auto tone = sine (6500.0, rate, n, gainOf (c.toneDb));
        auto buffer = stereo (tone, tone);
        rig.run (buffer);
        EXPECT_NEAR (rig.stage.deEssGainReductionDb, c.expectedDb, c.tolerance);
        // The measured loss of level over the second half must match the reported reduction, with
        // 0.05 dB more slack.
        EXPECT_NEAR (dbOf (rms (buffer.getReadPointer (0, n / 2), n / 2) / rms (tone.data() + n / 2, n / 2)),
                     -c.expectedDb, c.tolerance + 0.05f);
    }
}

TEST (CoreVoice, deEsserTurnsDownOnlyTheSibilanceBand)
{
    // The same loud tone level: at 6.5 kHz it loses the full 10 dB, at 1 kHz it keeps its level
    // although the band detector hears it too.
    const struct
    {
        double frequency;
        // At 6.5 kHz the loss must be 9.95 to 10.05 dB; at 1 kHz at most 0.5 dB, and at 200 Hz at
        // most 0.1 dB. No case may gain level.
        float lowestDb, highestDb;
    } cases[] = { { 6500.0, -10.05f, -9.95f }, { 1000.0, -0.5f, 0.0f }, { 200.0, -0.1f, 0.0f } };

    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frequency);
        const auto params = with (restingVoice(), [] (auto& s) { s.deEsser = 100.0f; });
        const float gainDb = settledGainDb (rate, params, c.frequency);
        EXPECT_GE (gainDb, c.lowestDb);
        EXPECT_LE (gainDb, c.highestDb);
    }
}

TEST (CoreVoice, deEsserLetsGoWhenTheSibilanceStops)
{
    const double rate = 48000.0;
    CoreRig rig (rate, with (restingVoice(), [] (auto& s) { s.deEsser = 100.0f; }));
    // 12000 samples of a -6 dBFS tone, a quarter second, followed by 36000 samples of silence.
    auto tone = sine (6500.0, rate, 12000, gainOf (-6.0f));
    tone.resize (48000, 0.0f);
    auto buffer = stereo (tone, tone);

    std::vector<float> reduction (tone.size());
    rig.runWatching (buffer, [&] (int i) { reduction[(size_t) i] = rig.stage.deEssGainReductionDb; });
    // The reduction is full at the last tone sample, still above 5 dB 2400 samples (50 ms) after
    // the tone ends, and gone by the end.
    EXPECT_NEAR (reduction[11999], 10.0f, 0.01f);
    EXPECT_GT (reduction[12000 + 2400], 5.0f) << "released faster than 75 ms";
    EXPECT_LT (reduction.back(), 0.01f);
    // Once the tone stops, the reduction never rises again.
    for (size_t i = 12001; i < reduction.size(); ++i)
        ASSERT_LE (reduction[i], reduction[i - 1]) << i;
}

TEST (CoreVoice, outputDoesNotDependOnHowTheHostCutsBlocksWhileEveryControlMoves)
{
    const double rate = 48000.0;
    // changeAt is 32 blocks of 512, so both ways of cutting reach it on a block boundary.
    const int n = 48000, changeAt = 16384;
    const auto start = with (CoreVoiceDSP::Settings {}, [] (auto& s) { s.broadcastFit = 20.0f; });
    const auto moved = with (start,
                             [] (auto& s)
                             {
                                 s.lowCutMode = 2;
                                 s.compress = 90.0f;
                                 s.deEsser = 80.0f;
                                 s.presence = 85.0f;
                                 s.eqMode = 2;
                                 s.broadcastFit = 75.0f;
                                 s.broadcastFitProfile = 1;
                             });
    const auto input = stereo (voiceLike (1, rate, n, 0.7f), voiceLike (2, rate, n, 0.6f));

    auto runCut = [&] (std::initializer_list<int> blocks)
    {
        CoreRig rig (rate, start, 512);
        auto buffer = input;
        int pos = 0;
        size_t next = 0;
        const std::vector<int> sizes (blocks);
        while (pos < n)
        {
            if (pos == changeAt)
                rig.settings = moved;
            // A block never crosses changeAt, so the new settings start at the same sample however
            // the blocks are cut.
            const int end = pos < changeAt ? changeAt : n;
            // Sizes cycle through the list and are cut short at changeAt and at the end of the
            // input.
            const int size = std::min (sizes[next++ % sizes.size()], end - pos);
            rig.run (buffer, 2, size, pos, size);
            pos += size;
        }
        return buffer;
    };

    const auto whole = runCut ({ 512 });
    const auto ragged = runCut ({ 1, 511, 7, 300, 512, 2, 64, 129 });
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (whole.getSample (ch, i), ragged.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

TEST (CoreVoice, aSettledBlockSoundsAsTheRampingPathWouldForEveryControl)
{
    // Once every ramp has arrived the pass skips the ramp work. A ramp missing from that check would
    // be skipped while it still moves: its control would jump, or never arrive. One control at a
    // time, since ramps that move together would hide each other.
    const double rate = 48000.0;
    const int n = 36000, changeAt = 12000;
    const auto start = with (CoreVoiceDSP::Settings {}, [] (auto& s) { s.broadcastFit = 20.0f; });
    using Change = void (*) (CoreVoiceDSP::Settings&);
    const std::pair<const char*, Change> changes[] = {
        { "low cut to 90 Hz", [] (auto& s) { s.lowCutMode = 2; } },
        { "compress to 90", [] (auto& s) { s.compress = 90.0f; } },
        { "leveler off", [] (auto& s) { s.compressEnabled = false; } },
        { "de-esser to 80", [] (auto& s) { s.deEsser = 80.0f; } },
        { "presence to 85", [] (auto& s) { s.presence = 85.0f; } },
        { "Magic EQ to Air", [] (auto& s) { s.eqMode = 2; } },
        { "Magic EQ off", [] (auto& s) { s.eqEnabled = false; } },
        { "Broadcast Fit to 75", [] (auto& s) { s.broadcastFit = 75.0f; } },
        { "Broadcast Fit profile Female", [] (auto& s) { s.broadcastFitProfile = 1; } },
    };
    const auto input = stereo (voiceLike (3, rate, n, 0.7f), voiceLike (4, rate, n, 0.6f));

    auto unchanged = input;
    {
        CoreRig rig (rate, start, 512);
        rig.run (unchanged);
    }

    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE (name);
        auto runWith = [&] (bool everySampleRamps)
        {
            CoreRig rig (rate, start, 512);
            // everySampleRamps forces the ramp work on every block. This gives the reference that
            // the settled shortcut must match bit for bit.
            rig.stage.everySampleRamps = everySampleRamps;
            auto buffer = input;
            rig.run (buffer, 2, 512, 0, changeAt);
            rig.settings = with (start, change);
            rig.run (buffer, 2, 512, changeAt, n - changeAt);
            return buffer;
        };
        const auto settled = runWith (false);
        const auto ramping = runWith (true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (settled.getSample (ch, i), ramping.getSample (ch, i)) << "channel " << ch << " sample " << i;
        // The change must also reach the output after changeAt, or a control that did nothing
        // would pass.
        bool differs = false;
        for (int i = changeAt; i < n && ! differs; ++i)
            differs = settled.getSample (0, i) != unchanged.getSample (0, i);
        EXPECT_TRUE (differs); // the control did something
    }
}

TEST (CoreVoice, monoBufferUsesAndTouchesChannelZeroOnly)
{
    // With every stage working, a mono buffer gives what a stereo one with two identical
    // channels gives on its left, and its second channel is left alone.
    const double rate = 48000.0;
    const int n = 24000;
    const auto params = with (CoreVoiceDSP::Settings {}, [] (auto& s) { s.broadcastFit = 80.0f; s.compress = 90.0f; });
    const auto voice = voiceLike (5, rate, n, 0.8f);
    const auto other = noise (6, n, 0.9f);

    CoreRig mono (rate, params), both (rate, params);
    auto m = stereo (voice, other), s = stereo (voice, voice);
    // The mono rig gets one channel of a stereo buffer, so its second channel can be checked for
    // being left alone.
    mono.run (m, 1);
    both.run (s, 2);
    for (int i = 0; i < n; ++i)
    {
        ASSERT_EQ (m.getSample (0, i), s.getSample (0, i)) << i;
        // Channel 1 of the mono buffer must still hold the noise it was given.
        ASSERT_EQ (m.getSample (1, i), other[(size_t) i]) << i;
    }
}

TEST (CoreVoice, preparingAgainIsAFreshStartAtTheNewRate)
{
    const auto params = with (CoreVoiceDSP::Settings {}, [] (auto& s) { s.broadcastFit = 60.0f; });
    const int n = 19200;
    const auto input = stereo (voiceLike (7, 96000.0, n, 0.7f), voiceLike (8, 96000.0, n, 0.7f));

    CoreRig reused (44100.0, params);
    auto warmup = stereo (noise (1, 8000, 0.9f), noise (2, 8000, 0.9f));
    reused.run (warmup);
    // The reused rig ran on noise at 44.1 kHz and is then prepared again at 96 kHz with 256-sample
    // blocks. Nothing from the first run may survive, so it must match a rig made at 96 kHz,
    // sample for sample.
    orlisk::test::prepareStage (reused.stage, 96000.0, 256, params);
    CoreRig fresh (96000.0, params, 256);

    auto a = input, b = input;
    reused.run (a, 2, 256);
    fresh.run (b, 2, 256);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << i;
}

TEST (CoreVoice, staysFiniteWhenPreparedBelowTheVoiceRange)
{
    // Corners above Nyquist would make unstable filters; the designs stay below it instead.
    const auto params =
        with (CoreVoiceDSP::Settings {}, [] (auto& s) { s.broadcastFit = 100.0f; s.presence = 100.0f; });
    // At rates down to 1 Hz, with broadcast fit and presence at 100, the peak of half-amplitude
    // noise must stay under 4.
    for (const double rate : { 1.0, 100.0, 8000.0, 16000.0 })
    {
        SCOPED_TRACE (rate);
        CoreRig rig (rate, params);
        auto buffer = stereo (noise (1, 16000, 0.5f), noise (2, 16000, 0.5f));
        rig.run (buffer);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT (peak (buffer.getReadPointer (ch), 16000), 4.0f);
    }
}
