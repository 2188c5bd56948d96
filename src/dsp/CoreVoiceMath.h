// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/BiquadLanes.h"
#include "dsp/DspMath.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orlisk::dsp
{

// Exponential and logarithm of four float lanes at once, inline and branch-free, within a few ulp
// of std::exp and std::log: the core voice pass turns its levels into dB and its reductions back
// into gains on every sample, several values at a time, where a call into the maths library per
// value cost more than the filters. Plain SSE2 arithmetic (no rounding instruction, no FMA), so the
// result is the same on every x86-64 machine.
using IntLanes = std::int32_t __attribute__ ((vector_size (16)));
// Two floats: a sample of the left and of the right channel, for a BiquadPair.
using PairLanes = float __attribute__ ((vector_size (8)));

inline Lanes lanesOf (float value) noexcept { return Lanes { value, value, value, value }; }

// Per-lane maximum and minimum, as std::max (a, b) and std::min (a, b) give them: one instruction
// each where SSE is there.
inline Lanes maxLanes (Lanes a, Lanes b) noexcept
{
#if defined(__SSE2__)
    return _mm_max_ps (b, a);
#else
    return a < b ? b : a;
#endif
}
inline Lanes minLanes (Lanes a, Lanes b) noexcept
{
#if defined(__SSE2__)
    return _mm_min_ps (b, a);
#else
    return b < a ? b : a;
#endif
}
inline Lanes absLanes (Lanes x) noexcept
{
    IntLanes bits;
    std::memcpy (&bits, &x, sizeof bits);
    bits &= IntLanes { 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF };
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

// e^x per lane. x is held to [-87.3, 88.7], where e^x is a normal float; the range is split as
// x = n ln 2 + r, |r| <= ln 2 / 2 (ln 2 in two parts, so n ln 2 is exact), e^r is a degree-7
// Taylor polynomial (its last term is below half an ulp) and 2^n goes into the exponent bits.
inline Lanes expLanes (Lanes x) noexcept
{
    x = minLanes (maxLanes (x, lanesOf (-87.3f)), lanesOf (88.7f));

    // Round to nearest by the 1.5 x 2^23 trick: the sum's last bits hold n.
    const Lanes shifter = lanesOf (12582912.0f);
    const Lanes shifted = x * lanesOf (1.44269504f) + shifter;
    const Lanes n = shifted - shifter;
    const Lanes r = (x - n * lanesOf (0.693359375f)) - n * lanesOf (-2.12194440e-4f);

    Lanes p = lanesOf (1.0f / 5040.0f);
    p = p * r + lanesOf (1.0f / 720.0f);
    p = p * r + lanesOf (1.0f / 120.0f);
    p = p * r + lanesOf (1.0f / 24.0f);
    p = p * r + lanesOf (1.0f / 6.0f);
    p = p * r + lanesOf (0.5f);
    p = p * r + lanesOf (1.0f);
    p = p * r + lanesOf (1.0f);

    IntLanes bits, shiftedBits;
    std::memcpy (&bits, &p, sizeof bits);
    std::memcpy (&shiftedBits, &shifted, sizeof shiftedBits);
    const IntLanes exponent = (shiftedBits - IntLanes { 0x4B400000, 0x4B400000, 0x4B400000, 0x4B400000 }) << 23;
    bits += exponent;
    Lanes result;
    std::memcpy (&result, &bits, sizeof result);
    return result;
}

// ln x per lane for x > 0 (normal floats; callers floor their levels well above the subnormals).
// x = m 2^e with m in [sqrt(1/2), sqrt(2)); ln m from a minimax polynomial in m - 1 (Cephes' logf
// coefficients), e ln 2 added in two parts.
inline Lanes logLanes (Lanes x) noexcept
{
    IntLanes bits;
    std::memcpy (&bits, &x, sizeof bits);
    // Re-centre the mantissa on [sqrt(1/2), sqrt(2)): subtracting the bits of sqrt(1/2) first
    // moves the exponent boundary there.
    const IntLanes offset = { 0x3F3504F3, 0x3F3504F3, 0x3F3504F3, 0x3F3504F3 };
    const IntLanes e = (bits - offset) >> 23;
    const IntLanes mantissaBits = bits - (e << 23);
    Lanes m;
    std::memcpy (&m, &mantissaBits, sizeof m);
    const Lanes f = m - lanesOf (1.0f);
    const Lanes exponent = __builtin_convertvector (e, Lanes);

    const Lanes z = f * f;
    Lanes p = lanesOf (7.0376836292e-2f);
    p = p * f + lanesOf (-1.1514610310e-1f);
    p = p * f + lanesOf (1.1676998740e-1f);
    p = p * f + lanesOf (-1.2420140846e-1f);
    p = p * f + lanesOf (1.4249322787e-1f);
    p = p * f + lanesOf (-1.6668057665e-1f);
    p = p * f + lanesOf (2.0000714765e-1f);
    p = p * f + lanesOf (-2.4999993993e-1f);
    p = p * f + lanesOf (3.3333331174e-1f);
    Lanes y = p * f * z;
    y = y + exponent * lanesOf (-2.12194440e-4f);
    y = y - lanesOf (0.5f) * z;
    return (f + y) + exponent * lanesOf (0.693359375f);
}

// Gains of x dB per lane, 0 at or below the -100 dB floor, as gainFromDb gives them one at a time.
inline Lanes gainFromDbLanes (Lanes db) noexcept
{
    const Lanes gain = expLanes (db * lanesOf (0.115129255f));
    return db > lanesOf (-100.0f) ? gain : Lanes {};
}

// Levels in dB per lane, floored at -100 (exactly -100 for 0 or less), as dbFromGain gives them.
inline Lanes dbFromGainLanes (Lanes gain) noexcept
{
    // Below -101 dB the floor answers, so the logarithm never sees a subnormal, zero or less.
    const Lanes db = logLanes (maxLanes (gain, lanesOf (8.9e-6f))) * lanesOf (8.68588964f);
    return maxLanes (db, lanesOf (-100.0f));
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
