// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/OutputStage.h"
#include "dsp/StageSetup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using orlisk::OutputStage;

namespace
{
// Oversampling is two times and each block is 10 ms at either rate, so a count of blocks reads
// directly as time: 100 blocks make one second.
constexpr double hostRate = 48000.0, overRate = 96000.0;
constexpr int hostBlock = 480, overBlock = 960;

// Makeup is pinned at zero so that each test varies only the ceiling, the clip mode, the auto
// level and the output gain.
OutputStage::Settings settings (float ceilingDb, bool softClip, bool autoLevel = false, float outputGainDb = 0.0f)
{
    OutputStage::Settings s;
    s.ceiling = ceilingDb;
    s.softClip = softClip;
    s.autoLevel = autoLevel;
    s.outputGain = outputGainDb;
    s.makeup = 0.0f;
    return s;
}

// One oversampled block of a constant value through a prepared stage; returns the last sample.
float steadyOutput (OutputStage& stage, float value, const OutputStage::Settings& params, float rawInputRms = 0.0f)
{
    // Both channels get the same constant, so the block's RMS equals the value itself, which the
    // auto-level tests use as the output level.
    juce::AudioBuffer<float> block (2, overBlock);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), value, overBlock);
    orlisk::test::processOutput (stage, block, 2, overBlock, rawInputRms, params);
    return block.getSample (0, overBlock - 1);
}
} // namespace

TEST (OutputStage, ceilingIsReachedByAHardClampOrAWideSoftKnee)
{
    // A -0.3 dB ceiling is a gain of 0.9661. The hard cases clamp 1.0 and 2.0 to it and pass 0.8
    // untouched, while the soft cases already bend 0.8 to 0.7946 and bring 2.0 only to 0.9654,
    // mirrored for -2.0. Inputs below each knee, such as 0.4217 under a -6 dB ceiling, come out
    // unchanged.
    const struct
    {
        float ceilingDb;
        bool soft;
        float in, out;
    } cases[] = {
        { -0.3f, true, 0.5f, 0.5f },      { -0.3f, true, 0.8f, 0.7946f },  { -0.3f, true, 1.0f, 0.8981f },
        { -0.3f, true, 2.0f, 0.9654f },   { -0.3f, true, -2.0f, -0.9654f }, { -0.3f, false, 0.8f, 0.8f },
        { -0.3f, false, 1.0f, 0.9661f },  { -0.3f, false, 2.0f, 0.9661f },  { -6.0f, true, 0.4217f, 0.4217f },
        { -6.0f, true, 5.0f, 0.5012f },   { -0.1f, true, 0.7499f, 0.7499f }, { -0.1f, false, 3.0f, 0.9886f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.ceilingDb << " dB, soft " << c.soft << ", in " << c.in);
        OutputStage stage;
        const auto params = settings (c.ceilingDb, c.soft);
        orlisk::test::prepareOutput (stage, hostRate, overRate, params);
        EXPECT_NEAR (steadyOutput (stage, c.in, params), c.out, 1.0e-4f);
    }
}

TEST (OutputStage, switchingSoftClipBlendsTheCurvesOver30ms)
{
    OutputStage stage;
    orlisk::test::prepareOutput (stage, hostRate, overRate, settings (-0.3f, false));
    const auto on = settings (-0.3f, true);
    juce::AudioBuffer<float> block (1, 2880); // 30 ms at the oversampled rate
    juce::FloatVectorOperations::fill (block.getWritePointer (0), 1.0f, 2880);
    orlisk::test::processOutput (stage, block, 1, 2880, 0.0f, on);
    // The stage was prepared with the hard clamp, so the first sample still has the clamped
    // 0.9661. The midpoint is the average of the two curves and the end is the soft value for 1.0,
    // so the 2880-sample blend is linear.
    EXPECT_NEAR (block.getSample (0, 0), 0.9661f, 1.0e-3f);
    EXPECT_NEAR (block.getSample (0, 1439), 0.5f * (0.9661f + 0.8981f), 1.0e-3f);
    EXPECT_NEAR (block.getSample (0, 2879), 0.8981f, 1.0e-4f);
}

TEST (OutputStage, autoLevelSteersTowardsTheInputWithinNineDecibels)
{
    const struct
    {
        float inputDb, outputDb, correctionDb;
    } cases[] = { { -20, -14, -6 }, { -20, -26, 6 }, { -20, -5, -9 }, { -30, -45, 9 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.inputDb << " in, " << c.outputDb << " out");
        OutputStage stage;
        const auto params = settings (-0.1f, false, true);
        orlisk::test::prepareOutput (stage, hostRate, overRate, params);
        // A steady level as its own RMS; 20 s lets the 0.8 s references and the 1 s glide settle.
        for (int i = 0; i < 2000; ++i)
            steadyOutput (stage, juce::Decibels::decibelsToGain (c.outputDb), params, juce::Decibels::decibelsToGain (c.inputDb));
        EXPECT_NEAR (juce::Decibels::gainToDecibels (stage.autoLevelSmoother.getTargetValue()), c.correctionDb, 0.01f);
        // The target must be exact to 0.01 dB, while the current value, which glides towards it,
        // is allowed 0.05 dB.
        EXPECT_NEAR (juce::Decibels::gainToDecibels (stage.autoLevelSmoother.getCurrentValue()), c.correctionDb, 0.05f);
    }
}

TEST (OutputStage, autoLevelHoldsThroughPausesAndReturnsToUnityWhenOff)
{
    OutputStage stage;
    const auto on = settings (-0.1f, false, true);
    orlisk::test::prepareOutput (stage, hostRate, overRate, on);
    for (int i = 0; i < 2000; ++i)
        steadyOutput (stage, 0.2f, on, 0.1f);
    // An input of 0.1 and an output of 0.2 settle the correction near -6 dB before the pause.
    const float held = stage.autoLevelSmoother.getTargetValue();

    for (int i = 0; i < 200; ++i) // a pause: the input is below -55 dBFS
        steadyOutput (stage, 0.0001f, on, 0.0001f);
    EXPECT_EQ (stage.autoLevelSmoother.getTargetValue(), held);

    const auto off = settings (-0.1f, false, false);
    // After switching off, 99 blocks make 0.99 s, just short of the 1 s glide back, so it must
    // still be moving; the hundredth block lands it exactly on unity.
    for (int i = 0; i < 99; ++i) // 0.99 s
        steadyOutput (stage, 0.2f, off, 0.1f);
    EXPECT_TRUE (stage.autoLevelSmoother.isSmoothing());
    steadyOutput (stage, 0.2f, off, 0.1f);
    EXPECT_EQ (stage.autoLevelSmoother.getCurrentValue(), 1.0f);
}

TEST (OutputStage, lowerOutputGainRaisesTheAutoLevel)
{
    OutputStage stage;
    orlisk::test::prepareOutput (stage, hostRate, overRate, settings (-0.1f, false, true, 0.0f));
    const auto quieter = settings (-0.1f, false, true, -6.0f);
    for (int i = 0; i < 2000; ++i)
        steadyOutput (stage, 0.1f, quieter, 0.1f);
    // Input and output both sit at 0.1, which alone would need no correction, yet with the output
    // gain at -6 dB the correction settles at +6 dB.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (stage.autoLevelSmoother.getCurrentValue()), 6.0f, 0.05f);
}

TEST (OutputStage, monoBlockTouchesOnlyItsChannel)
{
    OutputStage stage;
    const auto params = settings (-6.0f, false);
    orlisk::test::prepareOutput (stage, hostRate, overRate, params);
    juce::AudioBuffer<float> block (2, overBlock);
    juce::FloatVectorOperations::fill (block.getWritePointer (0), 0.9f, overBlock);
    juce::FloatVectorOperations::fill (block.getWritePointer (1), 0.9f, overBlock);
    orlisk::test::processOutput (stage, block, 1, overBlock, 0.0f, params);
    // The hard -6 dB ceiling clamps 0.9 to 0.5012 on channel 0, while channel 1, outside the
    // single processed channel, keeps its 0.9 exactly.
    EXPECT_NEAR (block.getSample (0, 10), 0.5012f, 1.0e-4f);
    EXPECT_EQ (block.getSample (1, 10), 0.9f);
}
