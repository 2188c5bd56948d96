// SPDX-License-Identifier: GPL-3.0-or-later
// The vector exponential and logarithm of the core voice pass against the maths library.

#include "dsp/CoreVoiceMath.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using namespace orlisk;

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
        dsp::Lanes x;
        for (int k = 0; k < 4; ++k)
            x[k] = (float) (r.from + (r.to - r.from) * (i + k) / (steps - 1));
        const dsp::Lanes y = vector (x);
        for (int k = 0; k < 4; ++k)
            worst = std::max (worst, ulpsFrom (y[k], exact ((double) x[k])));
    }
    return worst;
}

// The one-value form, lane by lane, so both forms meet the same table.
template <typename Function>
dsp::Lanes eachLane (dsp::Lanes x, Function function)
{
    for (int k = 0; k < 4; ++k)
        x[k] = function (x[k]);
    return x;
}
} // namespace

TEST (CoreVoiceMath, exponentialIsWithinAFewUlpsOverTheFloatRange)
{
    const Range ranges[] = {
        { "gains of the core voice pass", -12.0, 12.0, 2.0 },
        { "near zero", -0.01, 0.01, 1.0 },
        { "whole normal range", -87.0, 88.5, 3.0 },
    };
    const auto exact = [] (double x) { return std::exp (x); };
    const auto oneByOne = [] (dsp::Lanes x) { return eachLane (x, dsp::expOf<float>); };
    for (const auto& r : ranges)
    {
        EXPECT_LE (worstUlps (r, dsp::expLanes, exact), r.maxUlps) << r.what;
        EXPECT_LE (worstUlps (r, oneByOne, exact), r.maxUlps) << r.what << ", one value";
    }

    // Held at the ends of the range rather than wrapped into garbage.
    const dsp::Lanes ends = dsp::expLanes (dsp::Lanes { -200.0f, -1000.0f, 200.0f, 1000.0f });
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

TEST (CoreVoiceMath, logarithmIsWithinAFewUlpsFromTheFloorUp)
{
    const Range ranges[] = {
        { "levels from -100 dB to 0 dB", 1.0e-5, 1.0, 2.0 },
        { "around 1, where the result is small", 0.7, 1.4, 2.0 },
        { "above full scale", 1.0, 1.0e6, 2.0 },
        { "the lowest octave above the floor", 8.9e-6, 1.8e-5, 2.0 },
    };
    const auto exact = [] (double x) { return std::log (x); };
    const auto oneByOne = [] (dsp::Lanes x) { return eachLane (x, dsp::logOf<float>); };
    for (const auto& r : ranges)
    {
        EXPECT_LE (worstUlps (r, dsp::logLanes, exact), r.maxUlps) << r.what;
        EXPECT_LE (worstUlps (r, oneByOne, exact), r.maxUlps) << r.what << ", one value";
    }
}

TEST (CoreVoiceMath, decibelConversionsKeepTheFloorsOfTheScalarHelpers)
{
    // gainFromDb and dbFromGain one at a time against four at once, floors included.
    const float levels[] = { 0.0f, -0.0f, -1.0f, 1.0e-30f, 5.0e-6f, 1.0e-5f, 1.2e-5f, 0.001f, 0.5f, 1.0f, 4.0f };
    for (const float gain : levels)
    {
        for (const float db : { dsp::dbFromGainLanes (dsp::lanesOf (gain))[0], dsp::dbFromGainInline (gain) })
        {
            EXPECT_NEAR (db, dsp::dbFromGain (gain), 2.0e-5f) << gain;
            EXPECT_GE (db, -100.0f) << gain;
            if (gain <= 9.0e-6f)
                EXPECT_EQ (db, -100.0f) << gain;
        }
    }

    const float decibels[] = { -1000.0f, -100.0f, -99.9f, -60.0f, -6.0f, 0.0f, 3.5f, 24.0f };
    for (const float db : decibels)
    {
        for (const float gain : { dsp::gainFromDbLanes (dsp::lanesOf (db))[0], dsp::gainFromDbInline (db) })
        {
            EXPECT_NEAR (gain, dsp::gainFromDb (db), 4.0f * FLT_EPSILON * dsp::gainFromDb (db)) << db;
            if (db <= -100.0f)
                EXPECT_EQ (gain, 0.0f) << db;
        }
    }
}

TEST (CoreVoiceMath, longOnePoleCoefficientMatchesTheExponential)
{
    // The leveler's release, 115 to 360 ms, at every rate a voice runs at, and a short time
    // constant at a low rate that takes the exponential itself.
    const double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };
    const double taus[] = { 0.115, 0.2, 0.36 };
    for (const double rate : rates)
        for (const double tau : taus)
            EXPECT_EQ (dsp::longOnePoleCoefficient (tau, rate), dsp::onePoleCoefficient (tau, rate))
                << tau << " s at " << rate;
    EXPECT_EQ (dsp::longOnePoleCoefficient (0.115, 50.0), dsp::onePoleCoefficient (0.115, 50.0));
}
