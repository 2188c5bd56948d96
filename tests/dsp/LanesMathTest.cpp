// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/LanesMath.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>

using namespace orlisk::dsp;

namespace
{
// Distance in units of the float spacing at the exact value (the ulp of that value).
double ulpsFrom (float got, double exact)
{
    const double spacing = std::ldexp (1.0, std::ilogb (std::max (std::abs (exact), (double) FLT_MIN)) - 23);
    return std::abs ((double) got - exact) / spacing;
}

struct Range
{
    const char* what;
    double from, to;
    double maxUlps;
};

// The worst error over a range, four values a call.
template <typename Vector, typename Exact>
double worstUlps (const Range& r, Vector vector, Exact exact)
{
    constexpr int steps = 200000;
    double worst = 0.0;
    for (int i = 0; i < steps; i += 4)
    {
        orlisk::dsp::Lanes x;
        for (int k = 0; k < 4; ++k)
            x[k] = (float) (r.from + (r.to - r.from) * (i + k) / (steps - 1));
        const orlisk::dsp::Lanes y = vector (x);
        for (int k = 0; k < 4; ++k)
            worst = std::max (worst, ulpsFrom (y[k], exact ((double) x[k])));
    }
    return worst;
}

// The one-value form, lane by lane, so both forms meet the same table.
template <typename Function>
orlisk::dsp::Lanes eachLane (orlisk::dsp::Lanes x, Function function)
{
    for (int k = 0; k < 4; ++k)
        x[k] = function (x[k]);
    return x;
}
} // namespace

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

    // Tiny arguments keep their relative accuracy, and the ends are reached exactly.
    const Lanes tiny { 1.0e-30f, -3.0e-8f, 1.0e-4f, 0.0f };
    using Curve = Lanes (*) (Lanes) noexcept;
    using Exact = float (*) (float);
    const std::pair<Curve, Exact> smallArguments[] = { { tanhLanes, tanhf }, { atanLanes, atanf }, { expm1Lanes, expm1f } };
    for (const auto& [curve, exact] : smallArguments)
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

TEST (LanesMath, exponentialIsWithinAFewUlpsOverTheFloatRange)
{
    const Range ranges[] = {
        { "gains of the core voice pass", -12.0, 12.0, 2.0 },
        { "near zero", -0.01, 0.01, 1.0 },
        { "whole normal range", -87.0, 88.5, 3.0 },
    };
    const auto exact = [] (double x) { return std::exp (x); };
    const auto oneByOne = [] (orlisk::dsp::Lanes x) { return eachLane (x, orlisk::dsp::expOf<float>); };
    for (const auto& r : ranges)
    {
        EXPECT_LE (worstUlps (r, orlisk::dsp::expLanes, exact), r.maxUlps) << r.what;
        EXPECT_LE (worstUlps (r, oneByOne, exact), r.maxUlps) << r.what << ", one value";
    }

    // Held at the ends of the range rather than wrapped into garbage.
    const orlisk::dsp::Lanes ends = orlisk::dsp::expLanes (orlisk::dsp::Lanes { -200.0f, -1000.0f, 200.0f, 1000.0f });
    for (int k = 0; k < 2; ++k)
    {
        EXPECT_GT (ends[k], 0.0f);
        EXPECT_LT (ends[k], 1.0e-37f);
    }
    for (int k = 2; k < 4; ++k)
    {
        EXPECT_TRUE (std::isfinite (ends[k]));
        EXPECT_GT (ends[k], 1.0e38f);
    }
}

TEST (LanesMath, logarithmIsWithinAFewUlpsFromTheFloorUp)
{
    const Range ranges[] = {
        { "levels from -100 dB to 0 dB", 1.0e-5, 1.0, 2.0 },
        { "around 1, where the result is small", 0.7, 1.4, 2.0 },
        { "above full scale", 1.0, 1.0e6, 2.0 },
        { "the lowest octave above the floor", 8.9e-6, 1.8e-5, 2.0 },
    };
    const auto exact = [] (double x) { return std::log (x); };
    const auto oneByOne = [] (orlisk::dsp::Lanes x) { return eachLane (x, orlisk::dsp::logOf<float>); };
    for (const auto& r : ranges)
    {
        EXPECT_LE (worstUlps (r, orlisk::dsp::logLanes, exact), r.maxUlps) << r.what;
        EXPECT_LE (worstUlps (r, oneByOne, exact), r.maxUlps) << r.what << ", one value";
    }
}
