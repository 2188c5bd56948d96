// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/BiquadLanes.h"
#include "dsp/SimdDispatch.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace orlisk::dsp
{

// Curves for four lanes at once, each within a few ulp of the C library's float function, so a
// stage runs both channels, several bands or a few samples in one go instead of a library call per
// value. Plain SSE arithmetic (no rounding instruction, no FMA): the same result on every x86-64
// machine. The templates (expOf, logOf, tanhOf, atanOf ...) also take eight lanes inside an AVX2
// entry (SimdDispatch.h), lane for lane the same arithmetic, so the same bits.

using IntLanes = std::int32_t __attribute__ ((vector_size (16)));
// Two floats: a sample of the left and of the right channel, for a BiquadPair.
using PairLanes = float __attribute__ ((vector_size (8)));

inline Lanes lanesOf (float value) noexcept { return Lanes { value, value, value, value }; }

// The floats a target's lane-wise loops take at once: four on the baseline, eight on AVX2. Such a
// loop changes how many samples a step takes, never a result.
template <simd::Target target>
using FloatLanesOf = std::conditional_t<target == simd::Target::avx2, EightLanes, Lanes>;

// Lanes from and to floats anywhere in memory.
template <typename V>
inline V loadFloats (const float* x) noexcept
{
    V v;
    std::memcpy (&v, x, sizeof (v));
    return v;
}
template <typename V>
inline void storeFloats (float* x, V v) noexcept
{
    std::memcpy (x, &v, sizeof (v));
}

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
// What the shapes need: a constant in every lane, min and max, the bits as integers. This form is
// the eight lanes of an AVX2 entry (a template, so it is compiled only where one uses it);
// maximum and minimum as maxLanes and minLanes give them: the same operand wins on a tie (+0 and
// -0) and on a NaN.
template <typename V>
struct MathOf
{
    using Int = decltype (V {} < V {}); // 32-bit integers, lane for lane
    static V all (float c) noexcept { return V {} + c; }
    static Int allInt (std::int32_t c) noexcept { return Int {} + c; }
    static V max (V a, V b) noexcept { return a < b ? b : a; }
    static V min (V a, V b) noexcept { return b < a ? b : a; }
    static V toFloat (Int i) noexcept { return __builtin_convertvector (i, V); }
    static Int toExponentBits (Int i) noexcept { return i << 23; }
};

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

// Lane by lane, std::max (a, b) and std::min (a, b) (which operand wins on a tie or a NaN included).
template <typename V>
inline V maxOf (V a, V b) noexcept
{
    return detail::MathOf<V>::max (a, b);
}
template <typename V>
inline V minOf (V a, V b) noexcept
{
    return detail::MathOf<V>::min (a, b);
}

// x limited to low .. high; a NaN stays a NaN.
template <typename V>
inline V clampOf (V x, float low, float high) noexcept
{
    using M = detail::MathOf<V>;
    return M::min (M::max (x, M::all (low)), M::all (high));
}
inline Lanes clampLanes (Lanes x, float low, float high) noexcept { return clampOf (x, low, high); }

template <typename V>
inline V absOf (V x) noexcept
{
    using M = detail::MathOf<V>;
    using Int = typename M::Int;
    return detail::bitsAs<V> (detail::bitsAs<Int> (x) & M::allInt (0x7FFFFFFF));
}

// x with the sign of `sign`, for x >= 0.
template <typename V>
inline V withSignOf (V x, V sign) noexcept
{
    using M = detail::MathOf<V>;
    using Int = typename M::Int;
    return detail::bitsAs<V> (detail::bitsAs<Int> (x) | (detail::bitsAs<Int> (sign) & M::allInt (INT32_MIN)));
}

// e^x - 1 for x within +-88 (beyond, the ends): x = n ln 2 + r with |r| <= ln 2 / 2, then
// 2^n (e^r - 1) + (2^n - 1), so small x keep their relative accuracy (which e^x - 1 would not).
template <typename V>
inline V expm1Of (V x) noexcept
{
    using M = detail::MathOf<V>;
    using Int = typename M::Int;
    x = clampOf (x, -88.0f, 88.0f);
    const V shifter = M::all (12582912.0f); // 1.5 x 2^23: adding it rounds to an integer
    const V n = (x * 1.44269504f + shifter) - shifter;
    // ln 2 in two parts; the first has few enough bits that n times it is exact.
    const V r = (x - n * 0.693359375f) + n * 2.12194440e-4f;

    V q = M::all (1.0f / 40320.0f);
    q = q * r + 1.0f / 5040.0f;
    q = q * r + 1.0f / 720.0f;
    q = q * r + 1.0f / 120.0f;
    q = q * r + 1.0f / 24.0f;
    q = q * r + 1.0f / 6.0f;
    q = q * r + 0.5f;
    const V minusOne = r + r * r * q; // e^r - 1

    const V scale = detail::bitsAs<V> ((__builtin_convertvector (n, Int) + 127) << 23); // 2^n, 0 for n = -127
    return scale * minusOne + (scale - 1.0f);
}
inline Lanes expm1Lanes (Lanes x) noexcept { return expm1Of (x); }

// tanh x = e / (e + 2) with e = e^(2|x|) - 1, signed.
template <typename V>
inline V tanhOf (V x) noexcept
{
    const V e = expm1Of (clampOf (absOf (x), 0.0f, 20.0f) * 2.0f);
    return withSignOf (e / (e + 2.0f), x);
}
inline Lanes tanhLanes (Lanes x) noexcept { return tanhOf (x); }

// atan x: the argument brought within tan(pi / 8) by atan x = pi/2 + atan(-1/x) or
// pi/4 + atan((x - 1) / (x + 1)), then an odd polynomial.
template <typename V>
inline V atanOf (V x) noexcept
{
    const V a = absOf (x);
    const auto beyond = a > 2.414213562f; // tan(3 pi / 8)
    const auto middle = a > 0.414213562f; // tan(pi / 8)
    const V t = beyond ? -1.0f / a : middle ? (a - 1.0f) / (a + 1.0f) : a;
    const V base = beyond ? V {} + 1.57079632679f : middle ? V {} + 0.78539816340f : V {};
    const V z = t * t;
    V q = V {} + 8.05374449538e-2f;
    q = q * z - 1.38776856032e-1f;
    q = q * z + 1.99777106478e-1f;
    q = q * z - 3.33329491539e-1f;
    return withSignOf (base + (q * z * t + t), x);
}
inline Lanes atanLanes (Lanes x) noexcept { return atanOf (x); }

// sin(pi x) for x within 0 .. 1 (a phase): folded onto 0 .. 1/2, then an odd polynomial.
inline Lanes sinPiLanes (Lanes x) noexcept
{
    const Lanes t = x > 0.5f ? 1.0f - x : x;
    const Lanes z = t * t;
    // Taylor coefficients of sin(pi t): (-1)^k pi^(2k+1) / (2k+1)!
    Lanes q = Lanes {} + 0.0004663028058f; // pi^13 / 13!
    q = q * z - 0.007370430946f;
    q = q * z + 0.08214588661f;
    q = q * z - 0.5992645293f;
    q = q * z + 2.550164040f;
    q = q * z - 5.167712780f;
    q = q * z + 3.141592654f;
    return q * t;
}

} // namespace orlisk::dsp
