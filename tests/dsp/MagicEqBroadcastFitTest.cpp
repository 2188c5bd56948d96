// SPDX-License-Identifier: GPL-3.0-or-later
// Magic EQ and Broadcast Fit, each measured with the rest of the core voice pass at rest.

#include "dsp/CoreVoiceRig.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <random>

using namespace orlisk;
using namespace orlisk::test;

namespace
{
// Settled gain in dB of the pass at DC (a constant input) or at Nyquist (alternating samples).
float edgeGainDb (double rate, const CoreVoiceDSP::Settings& params, bool atNyquist)
{
    CoreRig rig (rate, params);
    const int n = (int) (0.5 * rate);
    const auto input = atNyquist ? nyquist (n, 0.1f) : std::vector<float> ((size_t) n, 0.1f);
    auto buffer = stereo (input, input);
    rig.run (buffer);
    return dbOf (peak (buffer.getReadPointer (0, n - 1000), 1000) / 0.1);
}

float wetGainDb (float curveDb, float wet) { return dbOf (1.0 + wet * (gainOf (curveDb) - 1.0)); }

// Equal energy per octave, so the five constant-Q bands hear about the same level.
std::vector<float> pinkNoise (unsigned seed, int numSamples, float amplitude)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    std::vector<float> x ((size_t) numSamples);
    float b0 = 0, b1 = 0, b2 = 0;
    for (auto& v : x)
    {
        const float w = white (rng);
        b0 = 0.99765f * b0 + w * 0.0990460f;
        b1 = 0.96300f * b1 + w * 0.2965164f;
        b2 = 0.57000f * b2 + w * 1.0526913f;
        v = (b0 + b1 + b2 + w * 0.1848f) * amplitude * 0.2f;
    }
    return x;
}

CoreVoiceDSP::Settings fitAt (float amount, int profile)
{
    auto s = restingVoice();
    s.broadcastFit = amount;
    s.broadcastFitProfile = profile;
    return s;
}

// The response the five parallel bands give at f: each adds 0.82 x (G - 1) of its band-passed
// signal, G the gain of (0.58 x correction + the profile's enhancement) x F dB. Computed from the
// band-pass responses (Q 0.62, corners warped as the bilinear designs warp them).
float fitResponseDb (int profile, float scale, const std::array<float, 5>& correctionsDb, double f, double rate)
{
    const float enhancerDb[2][5] = { { 0.9f, -2.15f, 0.25f, 2.85f, 1.15f }, { -0.25f, -1.65f, 0.4f, 2.55f, 1.75f } };
    const double bandHz[5] = { 160.0, 400.0, 1000.0, 2800.0, 6500.0 };
    std::complex<double> h = 1.0;
    for (size_t k = 0; k < 5; ++k)
    {
        const double x = std::tan (juce::MathConstants<double>::pi * f / rate)
                         / std::tan (juce::MathConstants<double>::pi * bandHz[k] / rate);
        const std::complex<double> jxq (0.0, x / 0.62);
        const float bandDb = (0.58f * correctionsDb[k] + enhancerDb[profile][k]) * scale;
        h += 0.82 * (gainOf (bandDb) - 1.0) * jxq / (1.0 - x * x + jxq);
    }
    return dbOf (std::abs (h));
}

float settledGainDb (const juce::AudioBuffer<float>& output, const std::vector<float>& input, int window)
{
    const int n = (int) input.size();
    return dbOf (rms (output.getReadPointer (0, n - window), window) / rms (input.data() + n - window, window));
}
} // namespace

TEST (MagicEq, curvesReachTheirShelfAndBellGainsAtTheBandEdges)
{
    // At DC only a low shelf acts and at Nyquist only a high shelf (the bells are at unity there);
    // presence 100 applies each curve's difference one and a half times.
    const struct
    {
        int mode;
        bool atNyquist;
        float curveDb;
    } cases[] = {
        { 0, false, 3.0f }, { 0, true, 1.0f }, // "Warm"
        { 1, false, 0.0f }, { 1, true, 2.5f }, // "Open"
        { 2, false, 0.0f }, { 2, true, 5.0f }, // "Air": about +6.7 dB at the top
    };

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message()
                          << "mode " << c.mode << (c.atNyquist ? " at Nyquist" : " at DC") << ", " << rate);
            const auto params = with (restingVoice(), [&] (auto& s) { s.eqMode = c.mode; s.presence = 100.0f; });
            EXPECT_NEAR (edgeGainDb (rate, params, c.atNyquist), wetGainDb (c.curveDb, 1.5f), 0.05f);
        }
    EXPECT_NEAR (wetGainDb (5.0f, 1.5f), 6.7f, 0.05f);
}

TEST (MagicEq, presenceIsTheWetAmountUpTo55PercentAndRisesFasterAbove)
{
    const struct
    {
        float presence, wet;
    } cases[] = { { 0, 0 }, { 20, 0.2f }, { 35, 0.35f }, { 55, 0.55f }, { 75, 0.917f }, { 100, 1.5f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.presence);
        const auto params = with (restingVoice(), [&] (auto& s) { s.eqMode = 2; s.presence = c.presence; });
        const float gain = gainOf (edgeGainDb (48000.0, params, true));
        EXPECT_NEAR ((gain - 1.0f) / (gainOf (5.0f) - 1.0f), c.wet, 0.002f);
    }
}

TEST (BroadcastFit, correctionsStayWithinThreeAndAHalfDecibelsAndApplyAt58Percent)
{
    // A lone 2.8 kHz tone makes that band far too loud and the others far too quiet.
    const double rate = 48000.0;
    CoreRig rig (rate, fitAt (100, 0));
    const auto tone = sine (2800.0, rate, (int) (4.0 * rate), gainOf (-20.0f));
    auto buffer = stereo (tone, tone);
    rig.run (buffer);
    EXPECT_NEAR (settledGainDb (buffer, tone, 4800), fitResponseDb (0, 1.3f, rig.stage.fitCurrentDb, 2800.0, rate),
                 0.02f);

    const auto& targets = rig.stage.fitTargetsDb;
    EXPECT_EQ (targets[3], -3.5f);
    for (const float t : targets)
    {
        EXPECT_GE (t, -3.5f);
        EXPECT_LE (t, 3.5f);
    }
    EXPECT_NEAR (rig.stage.fitCurrentDb[3], -3.5f, 0.01f); // 520 ms smoothing, 4 s in
}

TEST (BroadcastFit, tooQuietToMeasureGlidesBackToFlat)
{
    const struct
    {
        float levelDb;
        bool measured;
    } cases[] = { { -48.0f, true }, { -56.0f, false } };

    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.levelDb);
        CoreRig rig (rate, fitAt (100, 0));
        auto loud = sine (2800.0, rate, (int) rate, gainOf (-20.0f));
        auto buffer = stereo (loud, loud);
        rig.run (buffer);
        ASSERT_EQ (rig.stage.fitTargetsDb[3], -3.5f);

        auto quiet = sine (2800.0, rate, (int) (2.0 * rate), gainOf (c.levelDb));
        buffer = stereo (quiet, quiet);
        rig.run (buffer);
        if (c.measured)
        {
            EXPECT_EQ (rig.stage.fitTargetsDb[3], -3.5f);
        }
        else
        {
            for (const float t : rig.stage.fitTargetsDb)
                EXPECT_EQ (t, 0.0f);
            for (const float current : rig.stage.fitCurrentDb)
                EXPECT_LT (std::abs (current), 0.5f);
        }
    }
}

TEST (BroadcastFit, profileSetsTheBalanceItAimsFor)
{
    // The same voice measured against both profiles: wherever neither target is clamped they
    // differ by exactly the difference between the two profiles.
    const float male[] = { 3.2f, 0.8f, 0.0f, 1.2f, -1.8f }, female[] = { -0.6f, 1.0f, 0.8f, 1.6f, -1.0f };
    const double rate = 48000.0;
    const auto voice = pinkNoise (3, (int) (3.0 * rate), 0.5f);

    CoreRig asMale (rate, fitAt (60, 0)), asFemale (rate, fitAt (60, 1));
    auto a = stereo (voice, voice), b = a;
    asMale.run (a);
    asFemale.run (b);

    int compared = 0;
    for (int k = 0; k < CoreVoiceDSP::numFitBands; ++k)
    {
        const float m = asMale.stage.fitTargetsDb[(size_t) k], f = asFemale.stage.fitTargetsDb[(size_t) k];
        if (std::abs (m) < 3.5f && std::abs (f) < 3.5f)
        {
            EXPECT_NEAR (m - f, male[k] - female[k], 1.0e-4f) << "band " << k;
            ++compared;
        }
    }
    EXPECT_GE (compared, 3);
}

TEST (BroadcastFit, quietVoiceGetsOnlyTheProfilesFixedEnhancement)
{
    // Below -52 dBFS nothing is measured: no corrections, only the enhancement times the amount.
    const double rate = 48000.0;
    const struct
    {
        int profile;
        float amount, scale; // F at this amount: 0.23 at 10 %, 0.64 at 50 %, 1.3 at 100 %
        double frequency;
    } cases[] = {
        { 0, 100, 1.3f, 2800.0 },
        { 0, 100, 1.3f, 400.0 },
        { 0, 100, 1.3f, 160.0 },
        { 1, 100, 1.3f, 160.0 },
        { 1, 100, 1.3f, 6500.0 },
        { 0, 50, std::pow (0.5f, 0.64f), 2800.0 },
        { 1, 10, std::pow (0.1f, 0.64f), 400.0 },
        { 0, 75, std::pow (0.75f, 0.64f) * 1.15f, 2800.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.profile == 0 ? "Male" : "Female") << " at " << c.amount << " %, "
                                         << c.frequency << " Hz");
        CoreRig rig (rate, fitAt (c.amount, c.profile));
        const int n = 48000;
        const auto tone = sine (c.frequency, rate, n, gainOf (-60.0f));
        auto buffer = stereo (tone, tone);
        rig.run (buffer);
        EXPECT_NEAR (settledGainDb (buffer, tone, n / 2), fitResponseDb (c.profile, c.scale, {}, c.frequency, rate),
                     0.02f);
    }
}

TEST (BroadcastFit, reAimsEvery64SamplesOfTheContinuousStream)
{
    // Analysis runs on the 64th, 128th, ... sample whatever the blocks, and nowhere else.
    const double rate = 48000.0;
    CoreRig rig (rate, fitAt (50, 1));
    auto buffer = stereo (pinkNoise (5, 9600, 0.5f), pinkNoise (6, 9600, 0.5f));

    auto previous = rig.stage.fitTargetsDb;
    int changes = 0;
    rig.runWatching (buffer,
                     [&] (int i)
                     {
                         if (rig.stage.fitTargetsDb != previous)
                         {
                             ASSERT_EQ ((i + 1) % 64, 0) << i;
                             ++changes;
                         }
                         previous = rig.stage.fitTargetsDb;
                     });
    EXPECT_GT (changes, 100);
}
