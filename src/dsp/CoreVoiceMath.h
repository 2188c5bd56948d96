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

// Exponential and logarithm inline and branch-free, within a few ulp of std::exp and std::log, for
// one float or four lanes at once: the core voice pass turns its levels into dB and its reductions
// back into gains on every sample, where a call into the maths library (and the registers the loop
// must save around it) cost more than the arithmetic. Plain SSE2 arithmetic (no rounding
// instruction, no FMA), so the result is the same on every x86-64 machine.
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

namespace detail
{
// What the two shapes need: a constant in every lane, min and max, the bits as integers.
template <typename V>
struct MathOf;

template <>
struct MathOf<float>
{
    using Int = std::int32_t;
    static float all (float c) noexcept { return c; }
    static Int allInt (std::int32_t c) noexcept { return c; }
    static float max (float a, float b) noexcept { return std::max (a, b); }
    static float min (float a, float b) noexcept { return std::min (a, b); }
    static float toFloat (Int i) noexcept { return static_cast<float> (i); }
    // An exponent into its bits: |i| <= 128 here, so the product fits (a left shift of a
    // negative int would not be defined).
    static Int toExponentBits (Int i) noexcept { return i * (1 << 23); }
};

template <>
struct MathOf<Lanes>
{
    using Int = IntLanes;
    static Lanes all (float c) noexcept { return lanesOf (c); }
    static Int allInt (std::int32_t c) noexcept { return IntLanes { c, c, c, c }; }
    static Lanes max (Lanes a, Lanes b) noexcept { return maxLanes (a, b); }
    static Lanes min (Lanes a, Lanes b) noexcept { return minLanes (a, b); }
    static Lanes toFloat (Int i) noexcept { return __builtin_convertvector (i, Lanes); }
    static Int toExponentBits (Int i) noexcept { return i << 23; }
};

template <typename To, typename From>
To bitsAs (From from) noexcept
{
    static_assert (sizeof (To) == sizeof (From));
    To to;
    std::memcpy (&to, &from, sizeof to);
    return to;
}
} // namespace detail

// e^x. x is held to [-87.3, 88.7], where e^x is a normal float; the range is split as
// x = n ln 2 + r, |r| <= ln 2 / 2 (ln 2 in two parts, so n ln 2 is exact), e^r is a degree-7
// Taylor polynomial (its last term is below half an ulp) and 2^n goes into the exponent bits.
template <typename V>
inline V expOf (V x) noexcept
{
    using M = detail::MathOf<V>;
    using Int = typename M::Int;
    x = M::min (M::max (x, M::all (-87.3f)), M::all (88.7f));

    // Round to nearest by the 1.5 x 2^23 trick: the sum's last bits hold n.
    const V shifter = M::all (12582912.0f);
    const V shifted = x * M::all (1.44269504f) + shifter;
    const V n = shifted - shifter;
    const V r = (x - n * M::all (0.693359375f)) - n * M::all (-2.12194440e-4f);

    V p = M::all (1.0f / 5040.0f);
    p = p * r + M::all (1.0f / 720.0f);
    p = p * r + M::all (1.0f / 120.0f);
    p = p * r + M::all (1.0f / 24.0f);
    p = p * r + M::all (1.0f / 6.0f);
    p = p * r + M::all (0.5f);
    p = p * r + M::all (1.0f);
    p = p * r + M::all (1.0f);

    const Int exponent = M::toExponentBits (detail::bitsAs<Int> (shifted) - M::allInt (0x4B400000));
    return detail::bitsAs<V> (detail::bitsAs<Int> (p) + exponent);
}

// ln x for x > 0 (normal floats; callers floor their levels well above the subnormals).
// x = m 2^e with m in [sqrt(1/2), sqrt(2)); ln m from a minimax polynomial in m - 1 (Cephes' logf
// coefficients), e ln 2 added in two parts.
template <typename V>
inline V logOf (V x) noexcept
{
    using M = detail::MathOf<V>;
    using Int = typename M::Int;
    const Int bits = detail::bitsAs<Int> (x);
    // Subtracting the bits of sqrt(1/2) first moves the exponent boundary there.
    const Int e = (bits - M::allInt (0x3F3504F3)) >> 23;
    const V f = detail::bitsAs<V> (bits - M::toExponentBits (e)) - M::all (1.0f);
    const V exponent = M::toFloat (e);

    const V z = f * f;
    V p = M::all (7.0376836292e-2f);
    p = p * f + M::all (-1.1514610310e-1f);
    p = p * f + M::all (1.1676998740e-1f);
    p = p * f + M::all (-1.2420140846e-1f);
    p = p * f + M::all (1.4249322787e-1f);
    p = p * f + M::all (-1.6668057665e-1f);
    p = p * f + M::all (2.0000714765e-1f);
    p = p * f + M::all (-2.4999993993e-1f);
    p = p * f + M::all (3.3333331174e-1f);
    V y = p * f * z;
    y = y + exponent * M::all (-2.12194440e-4f);
    y = y - M::all (0.5f) * z;
    return (f + y) + exponent * M::all (0.693359375f);
}

inline Lanes expLanes (Lanes x) noexcept { return expOf (x); }
inline Lanes logLanes (Lanes x) noexcept { return logOf (x); }

// Gains of x dB, 0 at or below the -100 dB floor, as gainFromDb gives them.
inline float gainFromDbInline (float db) noexcept
{
    return db > -100.0f ? expOf (db * 0.115129255f) : 0.0f;
}
inline Lanes gainFromDbLanes (Lanes db) noexcept
{
    const Lanes gain = expOf (db * lanesOf (0.115129255f));
    return db > lanesOf (-100.0f) ? gain : Lanes {};
}

// Levels in dB, floored at -100 (exactly -100 for 0 or less), as dbFromGain gives them. Below
// -101 dB the floor answers, so the logarithm never sees a subnormal, zero or less.
template <typename V>
inline V dbFromGainOf (V gain) noexcept
{
    using M = detail::MathOf<V>;
    return M::max (logOf (M::max (gain, M::all (8.9e-6f))) * M::all (8.68588964f), M::all (-100.0f));
}
inline float dbFromGainInline (float gain) noexcept { return dbFromGainOf (gain); }
inline Lanes dbFromGainLanes (Lanes gain) noexcept { return dbFromGainOf (gain); }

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
