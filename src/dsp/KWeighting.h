// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/BiquadLanes.h"

#include <cmath>
#include <initializer_list>

namespace orlisk::dsp
{

// The loudness standard's K-weighting at one sample rate: a high shelf (+4 dB over about 1.7 kHz)
// and a high pass at about 38 Hz, made from their analogue prototypes, so that every rate weighs a
// signal alike. The meter in the plug-in, Auto Level's voice measurement and orlisk-render's report
// share these figures, which is why they agree on the same signal.
struct KWeighting
{
    double shelfB[3] {}, shelfA[3] {}, highPassA[3] {};

    static KWeighting design (double sampleRate) noexcept
    {
        constexpr double pi = 3.14159265358979323846;
        KWeighting k;
        {
            const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
            const double t = std::tan (pi * f0 / sampleRate);
            const double vh = std::pow (10.0, gainDb / 20.0), vb = std::pow (vh, 0.4996667741545416);
            const double a0 = 1.0 + t / q + t * t;
            k.shelfB[0] = (vh + vb * t / q + t * t) / a0;
            k.shelfB[1] = 2.0 * (t * t - vh) / a0;
            k.shelfB[2] = (vh - vb * t / q + t * t) / a0;
            k.shelfA[1] = 2.0 * (t * t - 1.0) / a0;
            k.shelfA[2] = (1.0 - t / q + t * t) / a0;
        }
        {
            const double f0 = 38.13547087602444, q = 0.5003270373238773;
            const double t = std::tan (pi * f0 / sampleRate);
            const double a0 = 1.0 + t / q + t * t;
            k.highPassA[1] = 2.0 * (t * t - 1.0) / a0;
            k.highPassA[2] = (1.0 - t / q + t * t) / a0;
        }
        return k;
    }
};

// One channel's K-weighting filters (transposed direct form II, in double), as a state a block loop
// loads into locals and stores back.
struct KWeightingState
{
    double s0 = 0.0, s1 = 0.0, p0 = 0.0, p1 = 0.0;

    // Sum of the squares of the weighted samples x[0 .. n - 1], each multiplied by stride first
    // (a decimated reading of an oversampled block takes every stride-th sample).
    double addSquares (const KWeighting& k, const float* x, int n, int stride = 1) noexcept
    {
        const double b0 = k.shelfB[0], b1 = k.shelfB[1], b2 = k.shelfB[2];
        const double a1 = k.shelfA[1], a2 = k.shelfA[2], h1 = k.highPassA[1], h2 = k.highPassA[2];
        double a = s0, b = s1, c = p0, d = p1, energy = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double in = x[i * stride];
            const double shelved = b0 * in + a;
            a = b1 * in - a1 * shelved + b;
            b = b2 * in - a2 * shelved;
            const double weighted = shelved + c;
            c = -2.0 * shelved - h1 * weighted + d;
            d = shelved - h2 * weighted;
            energy += weighted * weighted;
        }
        s0 = a;
        s1 = b;
        p0 = c;
        p1 = d;
        return energy;
    }

    // Silence after sound becomes exact silence instead of ever smaller denormals.
    void flushTiny() noexcept
    {
        for (auto* v : { &s0, &s1, &p0, &p1 })
            if (std::abs (*v) < 1.0e-300)
                *v = 0.0;
    }
};

// Two channels' addSquares at once, a channel per lane: the shelf and the high pass as sections of
// BiquadPairs, whose steps are those of addSquares term for term (the high pass's 1, -2, 1
// multiply exactly), and each lane sums its squares in order, so each sum and state is the one
// addSquares gives. `wide` runs both filters in one bank of four doubles (runInSeries), for AVX2.
template <bool wide>
inline void addSquaresOfPair (const KWeighting& k, KWeightingState& left, KWeightingState& right, const float* xLeft,
                              const float* xRight, int n, double& energyLeft, double& energyRight,
                              int stride = 1) noexcept
{
    const auto both = [] (double v) { return DoubleLanes { v, v }; };
    BiquadPair shelf, highPass;
    shelf.b0 = both (k.shelfB[0]);
    shelf.b1 = both (k.shelfB[1]);
    shelf.b2 = both (k.shelfB[2]);
    shelf.a1 = both (k.shelfA[1]);
    shelf.a2 = both (k.shelfA[2]);
    highPass.b0 = both (1.0);
    highPass.b1 = both (-2.0);
    highPass.b2 = both (1.0);
    highPass.a1 = both (k.highPassA[1]);
    highPass.a2 = both (k.highPassA[2]);
    shelf.s1 = DoubleLanes { left.s0, right.s0 };
    shelf.s2 = DoubleLanes { left.s1, right.s1 };
    highPass.s1 = DoubleLanes { left.p0, right.p0 };
    highPass.s2 = DoubleLanes { left.p1, right.p1 };

    DoubleLanes energy {};
    const auto in = [=] (int i) { return DoubleLanes { xLeft[i * stride], xRight[i * stride] }; };
    const auto add = [&energy] (int, DoubleLanes weighted) { energy += weighted * weighted; };
    if constexpr (wide)
        runInSeries (shelf, highPass, n, in, add);
    else
        for (int i = 0; i < n; ++i)
            add (i, highPass.process (shelf.process (in (i))));

    left = { shelf.s1[0], shelf.s2[0], highPass.s1[0], highPass.s2[0] };
    right = { shelf.s1[1], shelf.s2[1], highPass.s1[1], highPass.s2[1] };
    energyLeft = energy[0];
    energyRight = energy[1];
}

// Loudness (LUFS) of a mean weighted energy (the sum over channels of their mean squares).
inline double loudnessOfEnergy (double energy) noexcept { return 10.0 * std::log10 (energy) - 0.691; }

} // namespace orlisk::dsp
