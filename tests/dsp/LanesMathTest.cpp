// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/LanesMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace orlisk::dsp;

// Each curve against the library's double result over its whole useful range, densely, both signs:
// at most a few float ulp of the true value, so a shaper built on it sounds as the library's would.
TEST (LanesMath, curvesStayWithinAFewUlpOfTheLibrary)
{
    const struct
    {
        const char* name;
        std::function<Lanes (Lanes)> lanes;
        double (*exact) (double);
        float from, to;
    } cases[] = {
        { "expm1", expm1Lanes, std::expm1, -30.0f, 88.0f },
        { "exp", expLanes, std::exp, -80.0f, 88.0f },
        { "log", logLanes, std::log, 1.0e-3f, 100.0f },
        { "tanh", tanhLanes, std::tanh, -12.0f, 12.0f },
        { "atan", atanLanes, std::atan, -50.0f, 50.0f },
        { "sin pi", sinPiLanes, [] (double x) { return std::sin (juce::MathConstants<double>::pi * x); }, 0.0f, 0.999f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        double worstUlp = 0.0;
        float worstAt = 0.0f;
        const int steps = 400000;
        for (int i = 0; i <= steps; i += 4)
        {
            Lanes x;
            for (int lane = 0; lane < 4; ++lane)
                x[lane] = std::min (c.to, c.from + (c.to - c.from) * (float) (i + lane) / (float) steps);
            const Lanes y = c.lanes (x);
            for (int lane = 0; lane < 4; ++lane)
            {
                const double exact = c.exact ((double) x[lane]);
                const double ulp = std::max ((double) std::numeric_limits<float>::denorm_min(),
                                             (double) std::nextafter ((float) std::abs (exact), INFINITY) - std::abs ((float) exact));
                const double error = std::abs ((double) y[lane] - exact) / ulp;
                if (error > worstUlp)
                    worstUlp = error, worstAt = x[lane];
            }
        }
        EXPECT_LT (worstUlp, 4.0) << "at " << worstAt;
    }

    // Logarithms across the whole range of the envelopes they measure.
    for (float x = 1.0e-30f; x < 1.0e30f; x *= 1.37f)
        EXPECT_NEAR (logLanes (Lanes {} + x)[0], std::log ((double) x), 4.0e-7 * std::abs (std::log ((double) x)) + 1.0e-7) << x;

    // Tiny arguments keep their relative accuracy, and the ends are reached exactly.
    const Lanes tiny { 1.0e-30f, -3.0e-8f, 1.0e-4f, 0.0f };
    for (const auto& [curve, exact] : { std::pair { tanhLanes, tanhf }, std::pair { atanLanes, atanf }, std::pair { expm1Lanes, expm1f } })
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_NEAR (curve (tiny)[lane], exact (tiny[lane]), 2.0e-7f * std::abs (tiny[lane]));
    const Lanes limited = clampLanes (Lanes { -5.0f, 5.0f, 0.5f, NAN }, -4.0f, 4.0f);
    EXPECT_EQ (limited[0], -4.0f);
    EXPECT_EQ (limited[1], 4.0f);
    EXPECT_EQ (limited[2], 0.5f);
    EXPECT_TRUE (std::isnan (limited[3])); // a fault upstream stays visible to the checks after it
    const Lanes ends = tanhLanes (Lanes { 30.0f, -30.0f, 1.0e30f, -INFINITY });
    EXPECT_EQ (ends[0], 1.0f);
    EXPECT_EQ (ends[1], -1.0f);
    EXPECT_EQ (ends[2], 1.0f);
    EXPECT_EQ (ends[3], -1.0f);
}
