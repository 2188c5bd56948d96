// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/BiquadLanes.h"
#include "dsp/Decibels.h"
#include "dsp/DspMath.h"
#include "dsp/LanesMath.h"


namespace orlisk::dsp
{


// Takes the coefficients of `design` into one lane of a bank that runs in float (designs made in
// float, so nothing is lost); keeps the state.
template <typename State>
inline void setFloatLane (BiquadLanesOf<State>& bank, int lane, const Biquad& design) noexcept
{
    bank.b0[lane] = static_cast<float> (design.b0);
    bank.b1[lane] = static_cast<float> (design.b1);
    bank.b2[lane] = static_cast<float> (design.b2);
    bank.a1[lane] = static_cast<float> (design.a1);
    bank.a2[lane] = static_cast<float> (design.a2);
}

// A one-pole follower's step: s <- a s + (1 - a) x.
inline void follow (float& state, float input, float coefficient) noexcept
{
    state = coefficient * state + (1.0f - coefficient) * input;
}

// One step of a filter bank on samples that stay in the bank's own precision (a cascade in double,
// say), in place; the arithmetic is that of BiquadLanesOf::process.
template <typename State>
inline void processInPlace (BiquadLanesOf<State>& bank, State& samples) noexcept
{
    const State x = samples;
    samples = bank.b0 * x + bank.s1;
    bank.s1 = bank.b1 * x - bank.a1 * samples + bank.s2;
    bank.s2 = bank.b2 * x - bank.a2 * samples;
}

// onePoleCoefficient for a time constant of more than 100 samples, without a call to exp: with
// x = -1 / (tau fs) in [-0.01, 0), e^x to the x^4 term is exact to 1e-12, far below a float's ulp.
// Shorter time constants take the exponential itself.
inline float longOnePoleCoefficient (double tauSeconds, double sampleRate) noexcept
{
    const double x = -1.0 / (tauSeconds * sampleRate);
    if (! (x >= -0.01))
        return onePoleCoefficient (tauSeconds, sampleRate);
    return static_cast<float> (1.0 + x * (1.0 + x * (0.5 + x * (1.0 / 6.0 + x * (1.0 / 24.0)))));
}

} // namespace orlisk::dsp
