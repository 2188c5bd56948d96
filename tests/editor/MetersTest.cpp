// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/Meters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using orlisk::ui::OrliskMeter;

namespace
{
OrliskMeter levelMeter() { return { "INPUT", OrliskMeter::MeterMode::level, juce::Colours::green }; }

// Each call to updateLevels is one meter tick.
void feed (OrliskMeter& meter, float left, float right, int ticks)
{
    for (int i = 0; i < ticks; ++i)
        meter.updateLevels (left, right);
}
} // namespace

// An empty meter shows its −100 floor. Once settled at −6, the bar falls 1.5 dB per tick, and 36
// ticks take it down by 54 dB to −60.
TEST (LevelMeter, FallsAtOneAndAHalfDbPerTickToTheFloor)
{
    auto meter = levelMeter();
    EXPECT_EQ (meter.displayed (0), -100.0f);

    // Twenty ticks at −6 dBFS settle both the bar and the hold on −6.
    feed (meter, -6.0f, -6.0f, 20);
    EXPECT_EQ (meter.displayed (0), -6.0f);
    EXPECT_EQ (meter.hold (0), -6.0f);
    EXPECT_EQ (meter.hold (1), -6.0f);

    for (int tick = 1; tick <= 36; ++tick)
    {
        meter.updateLevels (-100.0f, -100.0f);
        EXPECT_FLOAT_EQ (meter.displayed (0), -6.0f - 1.5f * (float) tick) << tick;
    }
    // 36 ticks (about 1.2 s) take the bar from -6 dBFS to -60 dBFS, where it is empty.
    EXPECT_FLOAT_EQ (meter.displayed (1), -60.0f);

    // A further 100 silent ticks bring the bar all the way to the −100 floor.
    feed (meter, -100.0f, -100.0f, 100);
    EXPECT_EQ (meter.displayed (0), -100.0f);
}

// Channel 0 jumps straight up to −3. Channel 1's input of −50 is below its bar, so the bar only
// falls one step, from −40 to −41.5, and the hold stays at −40.
TEST (LevelMeter, ARiseShowsAtOnce)
{
    auto meter = levelMeter();
    feed (meter, -40.0f, -40.0f, 5);
    meter.updateLevels (-3.0f, -50.0f);
    EXPECT_EQ (meter.displayed (0), -3.0f);
    EXPECT_EQ (meter.hold (0), -3.0f);
    EXPECT_FLOAT_EQ (meter.displayed (1), -41.5f);
    EXPECT_EQ (meter.hold (1), -40.0f);
}

// The hold stays fixed through 44 lower ticks. On tick 45 it sags once by 0.8 dB to −6.8, and on
// the next tick it drops to the current peak of −30.
TEST (LevelMeter, HoldStaysAboutASecondAndAHalfThenSagsOnceAndFollows)
{
    auto meter = levelMeter();
    feed (meter, -6.0f, -6.0f, 10);

    for (int tick = 1; tick <= 44; ++tick)
    {
        meter.updateLevels (-30.0f, -30.0f);
        ASSERT_EQ (meter.hold (0), -6.0f) << tick;
    }
    meter.updateLevels (-30.0f, -30.0f); // tick 45: the hold expires and sags by 0.8 dB
    EXPECT_FLOAT_EQ (meter.hold (0), -6.8f);
    meter.updateLevels (-30.0f, -30.0f); // then the current peak replaces it
    EXPECT_EQ (meter.hold (0), -30.0f);
}

// −0.02 dBFS does not count as a clip, but 0.0 and −0.01 do. Each channel latches on its own, and
// 1000 silent ticks do not clear the latch.
TEST (LevelMeter, AClipLatchesForTheLifeOfTheMeterPerChannel)
{
    auto meter = levelMeter();
    meter.updateLevels (-0.02f, -0.5f);
    EXPECT_FALSE (meter.clipped (0));

    meter.updateLevels (0.0f, -0.5f);
    EXPECT_TRUE (meter.clipped (0));
    EXPECT_FALSE (meter.clipped (1));

    feed (meter, -100.0f, -100.0f, 1000);
    EXPECT_TRUE (meter.clipped (0));
    EXPECT_FALSE (meter.clipped (1));

    meter.updateLevels (-100.0f, -0.01f);
    EXPECT_TRUE (meter.clipped (1));
}

// The reduction bar rises instantly to 3 dB. It then falls 0.3 dB per tick, reaching 1.5 after
// five ticks, and it stops at 0 rather than going negative.
TEST (ReductionMeter, RisesAtOnceAndReleasesAtThreeTenthsOfADbPerTick)
{
    OrliskMeter meter ("VOICE GAIN REDUCTION", OrliskMeter::MeterMode::reduction, juce::Colours::orange);
    EXPECT_EQ (meter.displayed (0), 0.0f);

    meter.updateReduction (3.0f, 1.0f);
    EXPECT_EQ (meter.displayed (0), 3.0f);
    for (int tick = 1; tick <= 5; ++tick)
    {
        meter.updateReduction (0.0f, 1.0f);
        EXPECT_NEAR (meter.displayed (0), 3.0f - 0.3f * (float) tick, 1.0e-5f);
    }
    for (int tick = 0; tick < 20; ++tick)
        meter.updateReduction (0.0f, 1.0f);
    EXPECT_EQ (meter.displayed (0), 0.0f);
}

// Channel 1 holds the correlation, smoothed by one fifth of the gap on each tick: 0 + 0.2 × 1 =
// 0.2, then 0.2 + 0.2 × 0.8 = 0.36. An input of −7 is clamped, so the value settles on −1.
TEST (ReductionMeter, CorrelationIsSmoothedAndClamped)
{
    OrliskMeter meter ("VOICE GAIN REDUCTION", OrliskMeter::MeterMode::reduction, juce::Colours::orange);
    EXPECT_EQ (meter.displayed (1), 0.0f);

    meter.updateReduction (0.0f, 1.0f);
    EXPECT_FLOAT_EQ (meter.displayed (1), 0.2f);
    meter.updateReduction (0.0f, 1.0f);
    EXPECT_FLOAT_EQ (meter.displayed (1), 0.36f);

    for (int i = 0; i < 100; ++i)
        meter.updateReduction (0.0f, -7.0f);
    EXPECT_NEAR (meter.displayed (1), -1.0f, 1.0e-6f);
}

// The boundary between zero and one lit lamp lies between 0.2 and 0.3 dB. One lamp stays lit up to
// 1.0 dB, and four is the cap from 3.1 dB up. Negative values and NaN light nothing.
TEST (GlueMeter, EachLampStandsForOneDbAndTheLastForFourOrMore)
{
    const std::pair<float, int> cases[] {
        { 0.0f, 0 }, { 0.2f, 0 }, { 0.3f, 1 },  { 1.0f, 1 },  { 1.01f, 2 },
        { 2.5f, 3 }, { 3.1f, 4 }, { 12.0f, 4 }, { -2.0f, 0 }, { std::numeric_limits<float>::quiet_NaN(), 0 }
    };
    for (const auto& [db, lit] : cases)
        EXPECT_EQ (orlisk::ui::glueSegmentsLit (db), lit) << db;
}

// The glow alpha is 0 up to 0.25 dB, jumps to 37 just above, is 66 at 6 dB and stays at 0x61 from
// 12 dB upward. The lamp's isActive uses the same 0.25 dB threshold.
TEST (GateIndicator, DarkUntilAQuarterDbThenGlowsUpToTwelve)
{
    const std::pair<float, int> cases[] { { 0.0f, 0 },  { 0.25f, 0 },    { 0.26f, 37 },
                                          { 6.0f, 66 }, { 12.0f, 0x61 }, { 24.0f, 0x61 } };
    for (const auto& [db, alpha] : cases)
        EXPECT_EQ (orlisk::ui::gateGlowAlpha (db), alpha) << db;

    orlisk::ui::OrliskGateIndicator lamp;
    lamp.setReductionDb (0.25f);
    EXPECT_FALSE (lamp.isActive());
    lamp.setReductionDb (0.3f);
    EXPECT_TRUE (lamp.isActive());
}

TEST (TiltDisplay, PositiveTiltLowersTheLeftEndAndRaisesTheRightEndMore)
{
    using orlisk::ui::OrliskTiltDisplay;
    // For a 24 px tall display the flat line sits at 5.5 + 13 / 2 = 12.
    const float centre = 5.5f + (24.0f - 11.0f) / 2.0f;

    const auto [flatLeft, flatRight] = OrliskTiltDisplay::curveEnds (78.0f, 24.0f, 0.0f, 9.0f);
    EXPECT_FLOAT_EQ (flatLeft.y, centre);
    EXPECT_FLOAT_EQ (flatRight.y, centre);

    // At full tilt (9 of 9 dB) the left end drops 2.2 px and the right end rises 5 px, at x = 70.5
    // in a 78 px display. A negative tilt mirrors both ends.
    const auto [left, right] = OrliskTiltDisplay::curveEnds (78.0f, 24.0f, 9.0f, 9.0f);
    EXPECT_FLOAT_EQ (left.y, centre + 2.2f);
    EXPECT_FLOAT_EQ (right.y, centre - 5.0f);
    EXPECT_FLOAT_EQ (right.x, 7.5f + 63.0f);

    const auto [darkLeft, darkRight] = OrliskTiltDisplay::curveEnds (78.0f, 24.0f, -9.0f, 9.0f);
    EXPECT_FLOAT_EQ (darkLeft.y, centre - 2.2f);
    EXPECT_FLOAT_EQ (darkRight.y, centre + 5.0f);
}

// Every meter draws at any size, including none, without tripping over negative sizes.
TEST (MeterDrawing, AnySizeDraws)
{
    OrliskMeter input ("INPUT", OrliskMeter::MeterMode::level, juce::Colours::green);
    OrliskMeter reduction ("VOICE GAIN REDUCTION", OrliskMeter::MeterMode::reduction, juce::Colours::orange);
    orlisk::ui::OrliskGlueMeter glue;
    orlisk::ui::OrliskGateIndicator gate;
    orlisk::ui::OrliskTiltDisplay tilt (juce::Colours::teal, 9.0f);
    input.updateLevels (0.0f, -3.0f);
    reduction.updateReduction (20.0f, -0.5f);
    glue.setReductionDb (3.0f);
    gate.setReductionDb (12.0f);
    tilt.setTiltDb (9.0f);

    // Each meter is drawn at 0 × 0, at 3 × 2 and at 441 × 82 after being given non-trivial
    // readings, so that its lit parts are drawn too.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &input, &reduction, &glue, &gate, &tilt })
        for (const auto& size : { juce::Point<int> (0, 0), juce::Point<int> (3, 2), juce::Point<int> (441, 82) })
        {
            c->setSize (size.x, size.y);
            juce::Image image (juce::Image::ARGB, std::max (1, size.x), std::max (1, size.y), true);
            juce::Graphics g (image);
            c->paintEntireComponent (g, false);
        }
}
