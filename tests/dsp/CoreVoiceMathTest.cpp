// SPDX-License-Identifier: GPL-3.0-or-later
// The core voice pass's dB conversions and long one-pole coefficients against the scalar helpers.

#include "dsp/CoreVoiceMath.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using namespace orlisk;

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
