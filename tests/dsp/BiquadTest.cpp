// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/BiquadLanes.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using orlisk::dsp::Biquad;
using orlisk::dsp::BiquadLanes;
using orlisk::dsp::Lanes;
using namespace orlisk::test;

// The chain's low corners at the rates it runs at: a filter alone and as a lane of a bank must stay
// where exact arithmetic puts it. Kept in float, the state's rounding came out as low-frequency
// noise 48 dB below a hum-laden voice for a 60 Hz low cut at 192 kHz.
TEST (Biquad, lowCornersStayExactAtEveryRate)
{
    const struct
    {
        double rate;
        float cornerHz;
    } cases[] = { { 44100.0, 60.0f }, { 48000.0, 90.0f }, { 96000.0, 105.0f }, { 192000.0, 60.0f }, { 384000.0, 12.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.cornerHz << " Hz at " << c.rate << " Hz");
        const auto design = juce::dsp::IIR::Coefficients<float>::makeHighPass (c.rate, c.cornerHz);
        Biquad single;
        single.setCoefficients (*design);
        BiquadLanes bank;
        for (int lane = 0; lane < 4; ++lane)
            bank.setLane (lane, single);

        const int n = (int) c.rate;
        auto voice = voiceLike (3, c.rate, n, 0.4f);
        const auto hum = sine (40.0, c.rate, n, 0.4f);
        long double s1 = 0, s2 = 0, signal = 0, singleError = 0, bankError = 0;
        for (int i = 0; i < n; ++i)
        {
            const float x = voice[(size_t) i] + hum[(size_t) i];
            const long double y = single.b0 * (long double) x + s1;
            s1 = single.b1 * (long double) x - single.a1 * y + s2;
            s2 = single.b2 * (long double) x - single.a2 * y;

            const long double fromSingle = single.processSample (x);
            const long double fromBank = bank.process (Lanes { x, x, x, x })[3];
            signal += y * y;
            singleError += (fromSingle - y) * (fromSingle - y);
            bankError += (fromBank - y) * (fromBank - y);
        }
        EXPECT_GT (10.0 * std::log10 ((double) (signal / singleError)), 130.0);
        EXPECT_EQ (singleError, bankError); // a lane is the filter, step for step
    }
}
