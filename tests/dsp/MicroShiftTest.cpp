// SPDX-License-Identifier: GPL-3.0-or-later
#include "WidthSpaceFixture.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <complex>

using namespace orlisk;
using namespace orlisk::test;

namespace
{
constexpr double rate = 48000.0;

// The offset in Hz of a tone near f0, from how fast its phase turns against f0. Windows of ten
// periods of f0 cancel the image at 2 f0.
double frequencyOffset (const std::vector<float>& x, double f0)
{
    const int window = 10 * (int) std::lround (rate / f0);
    std::complex<double> previous;
    double turn = 0.0;
    int windows = 0;
    for (int start = 0; start + window <= (int) x.size(); start += window)
    {
        std::complex<double> z;
        for (int i = start; i < start + window; ++i)
            z += (double) x[(size_t) i] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f0 * i / rate);
        if (windows++ > 0)
            turn += std::arg (z / previous);
        previous = z;
    }
    return turn / (2.0 * juce::MathConstants<double>::pi * (windows - 1) * window / rate);
}

double centsToHz (double f0, float cents) { return f0 * (std::exp2 (cents / 1200.0) - 1.0); }
} // namespace

// Off, or at no spread, the stage adds nothing at all, also once a switch-off ramp has ended;
// the heads keep running underneath so that switching on fades in a running shifter.
TEST (MicroShift, addsNothingWhenOffOrAtNoSpread)
{
    struct Case
    {
        const char* name;
        WidthSpaceDSP::Settings prepared, running;
    };
    const auto switchedOff = [] (WidthSpaceDSP::Settings& s) { s.microShift = false; };
    const Case cases[] = {
        { "no spread", microShiftAt (2, 0.0f), microShiftAt (2, 0.0f) },
        { "switched off", with (microShiftAt (2), switchedOff), with (microShiftAt (2), switchedOff) },
        { "switched off while running", microShiftAt (1), with (microShiftAt (1), switchedOff) },
        { "spread turned down while running", microShiftAt (0), microShiftAt (0, 0.0f) },
    };

    const int n = 48000;
    const int switchAt = 12000;
    const int ramp = (int) (0.05 * rate); // 50 ms
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = stereo (voiceLike (3, rate, n, 0.5f), voiceLike (4, rate, n, 0.5f));
        auto buffer = input;
        Section section (c.prepared);
        section.run (buffer, 0, switchAt, c.prepared);
        section.run (buffer, switchAt, n - switchAt, c.running);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = switchAt + ramp; i < n; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << "channel " << ch << " sample " << i;
        EXPECT_GT (section.dsp.microShiftPhase[0], 0.0f);
        EXPECT_NE (section.dsp.microShiftPhase[1], 0.5f);
    }
}

// A steady tone: the left copy comes out the mode's cents lower, the right copy as many cents
// higher, each at the mode's wet gain; a mono buffer gets the left copy.
struct ModeCase
{
    int mode;
    int numChannels;
};

class MicroShiftModes : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P (MicroShiftModes, shiftEachSideByTheModesCentsAtItsWetGain)
{
    const auto [mode, numChannels] = GetParam();
    const auto& definition = widthModeDefinitions[(size_t) mode];
    const double f0 = 1000.0;
    const float amplitude = 0.5f;
    const int n = (int) (3.0 * rate);
    const int settle = (int) (0.5 * rate);

    const auto input = channels (sine (f0, rate, n, amplitude), numChannels);
    auto buffer = input;
    Section section (microShiftAt (mode));
    section.run (buffer, 0, n, microShiftAt (mode));

    const float cents[] = { definition.leftCents, definition.rightCents };
    for (int ch = 0; ch < numChannels; ++ch)
    {
        SCOPED_TRACE (ch == 0 ? "left" : "right");
        const auto wet = wetOf (buffer, input, ch, settle);
        EXPECT_NEAR (frequencyOffset (wet, f0), centsToHz (f0, cents[ch]), 0.1);

        const double expectedRms = amplitude / std::sqrt (2.0) * 0.32 * definition.wetGain;
        EXPECT_NEAR (dbOf (rmsOf (wet)), dbOf (expectedRms), 0.2);
    }
}

std::string modeCaseName (const ::testing::TestParamInfo<ModeCase>& param)
{
    const char* modes[] = { "Tight", "Classic", "Wide" };
    return std::string (modes[param.param.mode]) + (param.param.numChannels == 1 ? "Mono" : "Stereo");
}

INSTANTIATE_TEST_SUITE_P (WidthModes, MicroShiftModes,
                          ::testing::Values (ModeCase { 0, 2 }, ModeCase { 1, 2 }, ModeCase { 2, 2 },
                                             ModeCase { 0, 1 }, ModeCase { 1, 1 }, ModeCase { 2, 1 }),
                          modeCaseName);

// The wet falls away below 220 Hz at 12 dB per octave, so the lows stay mono.
TEST (MicroShift, wetFallsAwayBelow220HzSoTheLowsStayMono)
{
    const int n = (int) (2.0 * rate);
    const int settle = (int) (0.5 * rate);
    auto wetRmsAt = [&] (double frequency)
    {
        const auto input = channels (sine (frequency, rate, n, 0.5f), 2);
        auto buffer = input;
        Section section (microShiftAt (1));
        section.run (buffer, 0, n, microShiftAt (1));
        return (rmsOf (wetOf (buffer, input, 0, settle)) + rmsOf (wetOf (buffer, input, 1, settle))) * 0.5;
    };

    const double reference = wetRmsAt (1000.0);
    EXPECT_NEAR (dbOf (wetRmsAt (200.0) / reference), -3.9, 0.3);
    EXPECT_NEAR (dbOf (wetRmsAt (100.0) / reference), -13.9, 0.3);
}

// "Tight" to "Wide" glides the delays, cents and wet gain over 80 ms: the wet bends no more
// sharply while it glides than it does in "Wide" itself (a jump of the read position would),
// and afterwards it is the wet of "Wide".
TEST (MicroShift, modeChangeGlidesWithoutAJump)
{
    const int n = (int) rate;
    const int switchAt = n / 2;
    const int window = (int) (0.1 * rate);
    const auto input = channels (sine (300.0, rate, n, 0.5f), 2);
    auto buffer = input;
    Section section (microShiftAt (0));
    section.run (buffer, 0, switchAt, microShiftAt (0));
    section.run (buffer, switchAt, n - switchAt, microShiftAt (2));

    auto wide = input;
    Section reference (microShiftAt (2));
    reference.run (wide, 0, n, microShiftAt (2));

    // The largest second difference: a smooth tone bends by amplitude times the squared step of
    // its phase; a jump bends by the size of the jump.
    auto largestBend = [] (const std::vector<float>& x, int start, int length)
    {
        float largest = 0.0f;
        for (int i = start + 1; i < start + length - 1; ++i)
            largest = std::max (largest, std::abs (x[(size_t) i + 1] - 2.0f * x[(size_t) i] + x[(size_t) i - 1]));
        return largest;
    };

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        const auto wet = wetOf (buffer, input, ch);
        const float settled = largestBend (wet, switchAt + 2 * window, window);
        EXPECT_LT (largestBend (wet, switchAt - 16, window), 1.5f * settled);

        const int after = switchAt + window;
        EXPECT_NEAR (dbOf (rmsOf (wetOf (buffer, input, ch, after))), dbOf (rmsOf (wetOf (wide, input, ch, after))),
                     0.1);
    }
}

// The tilt shapes the wet only, redesigned block by block as it moves: at +9 dB the lows of the
// wet lose 2.25 dB and its highs gain 6.75 dB; at -9 dB the reverse.
TEST (MicroShift, tiltShelvesTheWet)
{
    struct Case
    {
        float tilt;
        double frequency;
        double expectedDb;
    };
    const Case cases[] = { { 9.0f, 100.0, -2.25 }, { 9.0f, 12000.0, 6.75 }, { -9.0f, 100.0, 2.25 },
                           { -9.0f, 12000.0, -6.75 } };

    const int n = (int) rate;
    const int settle = (int) (0.5 * rate);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "tilt " << c.tilt << " at " << c.frequency << " Hz");
        const auto input = channels (sine (c.frequency, rate, n, 0.5f), 2);
        auto flat = input, tilted = input;
        Section reference (microShiftAt (1)), section (microShiftAt (1));
        reference.run (flat, 0, n, microShiftAt (1));
        section.run (tilted, 0, n, microShiftAt (1, 100.0f, c.tilt));

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (dbOf (rmsOf (wetOf (tilted, input, ch, settle)) / rmsOf (wetOf (flat, input, ch, settle))),
                         c.expectedDb, 0.2);
    }
}
