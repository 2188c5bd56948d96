// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/DensityDSP.h"
#include "dsp/StageSetup.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using orlisk::DensityDSP;
using namespace orlisk::test;

namespace
{
constexpr double rate = 96000.0; // 48 kHz oversampled twice
constexpr int block = 960;

DensityDSP::Settings settings (float color, float glue, int type = 0, bool enabled = true)
{
    return { color, type, glue, enabled };
}

// Runs `signal` through the stage in blocks, in place, on `channels` channels of a stereo buffer.
void run (DensityDSP& stage, juce::AudioBuffer<float>& buffer, const DensityDSP::Settings& params, int channels = 2)
{
    for (int pos = 0; pos < buffer.getNumSamples(); pos += block)
    {
        const int n = std::min (block, buffer.getNumSamples() - pos);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), pos, n);
        orlisk::test::processStage (stage, view, channels, n, params);
    }
}

float db (double gain) { return juce::Decibels::gainToDecibels ((float) gain, -100.0f); }
} // namespace

TEST (Density, noColourAndNoGlueLeaveTheSignalExactly)
{
    DensityDSP stage;
    const auto params = settings (0, 0, 4);
    orlisk::test::prepareStage (stage, rate, block, params);
    auto buffer = stereo (voiceLike (1, rate, 19200, 0.8f), noise (2, 19200, 0.9f));
    const auto input = buffer;
    run (stage, buffer, params);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << i;
    EXPECT_EQ (stage.meterDb(), 0.0f);
}

TEST (Density, switchedOffItFadesToTheUntouchedInputAndKeepsWorking)
{
    DensityDSP stage;
    orlisk::test::prepareStage (stage, rate, block, settings (100, 100, 7));
    auto buffer = stereo (voiceLike (3, rate, 48000, 0.9f), voiceLike (4, rate, 48000, 0.9f));
    const auto input = buffer;
    run (stage, buffer, settings (100, 100, 7, false));

    const int ramp = (int) (0.05 * rate);
    EXPECT_NE (buffer.getSample (0, 10), input.getSample (0, 10));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = ramp; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << i;
    EXPECT_EQ (stage.meterDb(), 0.0f);
    EXPECT_GT (stage.glueGainReductionDb, 0.0f); // the glue still follows the signal
}

TEST (Density, glueFollowsItsCurveAndCap)
{
    // A steady level with no colour: the detector sits at the level itself.
    const struct
    {
        float glue, levelDb, reductionDb;
    } cases[] = {
        { 100, -12, 4.0f },            // 0.5 x 12 dB would be 6 dB: capped at 4
        { 50, -12, 5.0f * (1.0f - 1.0f / 1.65f) }, // threshold -17 dB, ratio 1.65:1, under its 2 dB cap
        { 100, -24, 0.5f * 9.0f / 12.0f }, // on the threshold: the middle of the 6 dB knee
        { 100, -30, 0.0f },            // below the knee
        { 0, -3, 0.0f },               // no glue, no reduction
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "glue " << c.glue << " at " << c.levelDb << " dB");
        DensityDSP stage;
        const auto params = settings (0, c.glue);
        orlisk::test::prepareStage (stage, rate, block, params);
        const float level = juce::Decibels::decibelsToGain (c.levelDb);
        auto buffer = stereo (std::vector<float> (96000, level), std::vector<float> (96000, -level));
        run (stage, buffer, params);
        EXPECT_NEAR (stage.meterDb(), c.reductionDb, 1.0e-3f);
        EXPECT_NEAR (db (buffer.getSample (0, 95999)), c.levelDb - c.reductionDb, 1.0e-3f);
        EXPECT_NEAR (buffer.getSample (1, 95999), -buffer.getSample (0, 95999), 1.0e-7f); // one gain for both
    }
}

TEST (Density, everyProfileIsLinearWhenQuietAndSaturatesWhenLoud)
{
    // Unit slope at zero: quiet signals see only the tone filter and trim, whatever their level;
    // near full scale the shaper gives less than that.
    auto gainAt = [] (int type, float amplitude) {
        DensityDSP stage;
        const auto params = settings (100, 0, type);
        orlisk::test::prepareStage (stage, rate, block, params);
        auto buffer = stereo (sine (1000.0, rate, 48000, amplitude), sine (1000.0, rate, 48000, amplitude));
        run (stage, buffer, params);
        return db (rms (buffer.getReadPointer (0, 24000), 24000) / (amplitude / std::sqrt (2.0)));
    };

    for (int type = 0; type < DensityDSP::numProfiles; ++type)
    {
        SCOPED_TRACE (type);
        const float quiet = gainAt (type, 0.001f), quieter = gainAt (type, 0.0001f);
        EXPECT_NEAR (quiet, quieter, 0.01f);
        EXPECT_LT (std::abs (quiet), 4.0f); // tone and trim are a few dB at most, even blended by 1.8
        EXPECT_LT (gainAt (type, 1.0f), quiet - 0.5f);
    }
}

TEST (Density, profileChangesCrossfadeOneAtATime)
{
    DensityDSP stage;
    orlisk::test::prepareStage (stage, rate, block, settings (80, 30, 0));
    const int fade = (int) std::floor (0.05 * rate);
    auto signal = sine (220.0, rate, 96000, 0.5f);
    auto buffer = stereo (signal, signal);
    juce::AudioBuffer<float> first (buffer.getArrayOfWritePointers(), 2, 0, block);
    orlisk::test::processStage (stage, first, 2, block, settings (80, 30, 4)); // Clean -> Tube
    EXPECT_EQ (stage.previousProfile, 0);
    EXPECT_EQ (stage.currentProfile, 4);

    // "VHS" asked for during the fade waits for it to end.
    int pos = block;
    for (; pos < fade; pos += block)
    {
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, pos, block);
        orlisk::test::processStage (stage, view, 2, block, settings (80, 30, 7));
        if (pos + block < fade)
            ASSERT_EQ (stage.currentProfile, 4) << pos;
    }
    EXPECT_EQ (stage.previousProfile, 4);
    EXPECT_EQ (stage.currentProfile, 7);
    juce::AudioBuffer<float> rest (buffer.getArrayOfWritePointers(), 2, pos, 96000 - pos);
    run (stage, rest, settings (80, 30, 7));
    EXPECT_EQ (stage.previousProfile, 7);

    // No step beyond what a 220 Hz tone at this level does by itself.
    const float ownStep = largestStep (signal.data(), 96000);
    EXPECT_LT (largestStep (buffer.getReadPointer (0), 96000), 2.0f * ownStep);
}

TEST (Density, monoBlockLeavesTheSecondChannelAlone)
{
    DensityDSP stage;
    const auto params = settings (100, 100, 5);
    orlisk::test::prepareStage (stage, rate, block, params);
    auto buffer = stereo (voiceLike (5, rate, 9600, 0.9f), voiceLike (6, rate, 9600, 0.9f));
    const auto input = buffer;
    run (stage, buffer, params, 1);
    EXPECT_NE (buffer.getSample (0, 5000), input.getSample (0, 5000));
    for (int i = 0; i < 9600; ++i)
        ASSERT_EQ (buffer.getSample (1, i), input.getSample (1, i));
}

namespace
{
// One of the profile's filters with the stage's own design, its state in long double: the chain as
// exact arithmetic would run it.
struct ExactSection
{
    long double b0, b1, b2, a1, a2, s1 = 0, s2 = 0;

    explicit ExactSection (const juce::dsp::IIR::Coefficients<double>::Ptr& design)
    {
        const auto* c = design->coefficients.begin();
        b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
    }

    long double run (long double x)
    {
        const long double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

long double exactShape (const DensityDSP::Profile& p, long double u)
{
    const long double d = p.drive, b = p.bias;
    switch (p.shape)
    {
        case 1: return (std::tanh (d * u + b) - std::tanh (b)) / (d * (1 - std::tanh (b) * std::tanh (b)));
        case 2: return std::atan (d * u) / d;
        case 3:
        {
            const long double v = std::tanh (d * u) / d;
            return v - 0.035L * v * v * v;
        }
        default: return std::tanh (d * u) / d;
    }
}
} // namespace

TEST (Density, everyProfileStaysExactAtEveryOversampledRate)
{
    // Speech over a strong 40 Hz hum, blended at full colour with no glue. Poles this near 1 turn
    // float rounding in a filter's state into low-frequency noise: at 192 kHz it came out only
    // 25 dB below the signal.
    using Design = juce::dsp::IIR::Coefficients<double>;
    for (const double oversampledRate : { 88200.0, 96000.0, 192000.0, 384000.0 })
    {
        const int n = (int) oversampledRate; // 1 s
        auto hum = sine (40.0, oversampledRate, n, 0.4f);
        auto voice = voiceLike (7, oversampledRate, n, 0.4f);
        for (int i = 0; i < n; ++i)
            voice[(size_t) i] += hum[(size_t) i];

        for (int type = 0; type < DensityDSP::numProfiles; ++type)
        {
            SCOPED_TRACE (testing::Message() << "profile " << type << " at " << oversampledRate << " Hz");
            const auto& p = orlisk::densityProfiles[(size_t) type];
            ExactSection highPass (Design::makeHighPass (oversampledRate, p.highPassHz));
            const double toneGain = juce::Decibels::decibelsToGain ((double) p.toneDb);
            ExactSection tone (p.toneIsLowShelf ? Design::makeLowShelf (oversampledRate, p.toneHz, p.toneQ, toneGain)
                                                : Design::makePeakFilter (oversampledRate, p.toneHz, p.toneQ, toneGain));
            ExactSection dcBlock (Design::makeHighPass (oversampledRate, 12.0));
            ExactSection lowPass (Design::makeLowPass (oversampledRate, std::min (0.45 * oversampledRate, (double) p.lowPassHz)));

            DensityDSP stage;
            const auto params = settings (100, 0, type);
            orlisk::test::prepareStage (stage, oversampledRate, block, params);
            auto buffer = stereo (voice, voice);
            run (stage, buffer, params);

            double signal = 0, error = 0;
            for (int i = 0; i < n; ++i)
            {
                const long double x = voice[(size_t) i];
                long double y = tone.run (highPass.run (x));
                y = lowPass.run (dcBlock.run (exactShape (p, std::clamp (y, -4.0L, 4.0L))));
                const long double expected = x + (y * p.trim - x) * 1.8L;
                signal += (double) (expected * expected);
                error += (double) ((buffer.getSample (0, i) - expected) * (buffer.getSample (0, i) - expected));
            }
            EXPECT_GT (10.0 * std::log10 (signal / error), 100.0);
        }
    }
}

TEST (Density, digitalSilenceStaysDigitalSilenceInEveryProfile)
{
    // The biased shapers subtract their value at zero; the two must cancel to the bit.
    for (int type = 0; type < DensityDSP::numProfiles; ++type)
    {
        SCOPED_TRACE (type);
        DensityDSP stage;
        const auto params = settings (100, 100, type);
        orlisk::test::prepareStage (stage, rate, block, params);
        juce::AudioBuffer<float> buffer (2, 9600);
        buffer.clear();
        run (stage, buffer, params);
        EXPECT_EQ (buffer.getMagnitude (0, 9600), 0.0f);
    }
}
