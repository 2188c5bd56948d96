// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/BiquadLanes.h"

#if defined(__SSE__)
    #include <xmmintrin.h>
#endif

namespace orlisk::dsp
{

// Saturation curves for four lanes at once, each within a few ulp of the C library's float
// function: the shapers of a stage run both channels in one go instead of two library calls each.

using LaneInts = int __attribute__ ((vector_size (16)));

// x limited to low .. high; a NaN stays a NaN.
inline Lanes clampLanes (Lanes x, float low, float high) noexcept
{
#if defined(__SSE__)
    // minps and maxps return their second operand when either is a NaN.
    return (Lanes) _mm_min_ps (_mm_set1_ps (high), _mm_max_ps (_mm_set1_ps (low), (__m128) x));
#else
    x = x < low ? Lanes {} + low : x;
    return x > high ? Lanes {} + high : x;
#endif
}

inline Lanes absLanes (Lanes x) noexcept { return (Lanes) ((LaneInts) x & 0x7fffffff); }

// x with the sign of `sign`, for x >= 0.
inline Lanes withSignOf (Lanes x, Lanes sign) noexcept
{
    return (Lanes) ((LaneInts) x | ((LaneInts) sign & (int) 0x80000000));
}

// x = n ln 2 + r with |r| <= ln 2 / 2: 2^n and e^r - 1, for x within +-88 (beyond, the ends).
struct ExpParts
{
    Lanes scale, minusOne;
};

inline ExpParts expParts (Lanes x) noexcept
{
    x = clampLanes (x, -88.0f, 88.0f);
    const Lanes shifter = Lanes {} + 12582912.0f; // 1.5 x 2^23: adding it rounds to an integer
    const Lanes n = (x * 1.44269504f + shifter) - shifter;
    // ln 2 in two parts; the first has few enough bits that n times it is exact.
    const Lanes r = (x - n * 0.693359375f) + n * 2.12194440e-4f;

    Lanes q = Lanes {} + 1.0f / 40320.0f;
    q = q * r + 1.0f / 5040.0f;
    q = q * r + 1.0f / 720.0f;
    q = q * r + 1.0f / 120.0f;
    q = q * r + 1.0f / 24.0f;
    q = q * r + 1.0f / 6.0f;
    q = q * r + 0.5f;

    const LaneInts exponent = (__builtin_convertvector (n, LaneInts) + 127) << 23;
    return { (Lanes) exponent /* 2^n, 0 for n = -127 */, r + r * r * q };
}

// e^x - 1 as 2^n (e^r - 1) + (2^n - 1), so small x keep their relative accuracy.
inline Lanes expm1Lanes (Lanes x) noexcept
{
    const auto [scale, minusOne] = expParts (x);
    return scale * minusOne + (scale - 1.0f);
}

inline Lanes expLanes (Lanes x) noexcept
{
    const auto [scale, minusOne] = expParts (x);
    return scale * minusOne + scale;
}

// Natural logarithm of positive, normal x: x = m 2^e with m within sqrt(1/2) .. sqrt(2), then
// ln m = 2 atanh(s) with s = (m - 1) / (m + 1), an odd series in |s| <= 0.172.
inline Lanes logLanes (Lanes x) noexcept
{
    const LaneInts bits = (LaneInts) x;
    LaneInts e = ((bits >> 23) & 0xff) - 127;
    Lanes m = (Lanes) ((bits & 0x007fffff) | 0x3f800000); // 1 .. 2
    const auto above = m > 1.41421356f;
    m = above ? m * 0.5f : m;
    e = above ? e + 1 : e;

    const Lanes f = m - 1.0f;
    const Lanes s = f / (m + 1.0f);
    const Lanes z = s * s;
    Lanes q = Lanes {} + 1.0f / 9.0f;
    q = q * z + 1.0f / 7.0f;
    q = q * z + 1.0f / 5.0f;
    q = q * z + 1.0f / 3.0f;
    const Lanes lnM = f - s * (f - 2.0f * z * q); // 2s (1 + z q) written so that f leads
    const Lanes n = __builtin_convertvector (e, Lanes);
    return (n * 0.693359375f + lnM) - n * 2.12194440e-4f;
}

// tanh x = e / (e + 2) with e = e^(2|x|) - 1, signed.
inline Lanes tanhLanes (Lanes x) noexcept
{
    const Lanes e = expm1Lanes (clampLanes (absLanes (x), 0.0f, 20.0f) * 2.0f);
    return withSignOf (e / (e + 2.0f), x);
}

// atan x: the argument brought within tan(pi / 8) by atan x = pi/2 + atan(-1/x) or
// pi/4 + atan((x - 1) / (x + 1)), then an odd polynomial.
inline Lanes atanLanes (Lanes x) noexcept
{
    const Lanes a = absLanes (x);
    const auto beyond = a > 2.414213562f; // tan(3 pi / 8)
    const auto middle = a > 0.414213562f; // tan(pi / 8)
    const Lanes t = beyond ? -1.0f / a : middle ? (a - 1.0f) / (a + 1.0f) : a;
    const Lanes base = beyond ? Lanes {} + 1.57079632679f : middle ? Lanes {} + 0.78539816340f : Lanes {};
    const Lanes z = t * t;
    Lanes q = Lanes {} + 8.05374449538e-2f;
    q = q * z - 1.38776856032e-1f;
    q = q * z + 1.99777106478e-1f;
    q = q * z - 3.33329491539e-1f;
    return withSignOf (base + (q * z * t + t), x);
}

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
