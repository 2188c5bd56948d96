// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/Biquad.h"

namespace orlisk::dsp
{

// Four values processed together; the compiler maps it to one SIMD register where there is one.
using Lanes = float __attribute__ ((vector_size (16)));
// Two doubles together, for filters whose float rounding would be heard (poles very near 1).
using DoubleLanes = double __attribute__ ((vector_size (16)));

// Four independent second-order sections, one per lane: parallel filters (several bands, or the
// two channels) in one step. Each lane's arithmetic is that of Biquad, operation for operation, so
// each lane gives the samples its own Biquad would.
template <typename Vector, typename Sample>
struct BiquadLanesOf
{
    using Filter = BiquadOf<Sample>;
    Vector b0 {}, b1 {}, b2 {}, a1 {}, a2 {};
    Vector s1 {}, s2 {};

    // Takes the coefficients of `design` into one lane; keeps the state.
    void setLane (int lane, const Filter& design) noexcept
    {
        b0[lane] = design.b0;
        b1[lane] = design.b1;
        b2[lane] = design.b2;
        a1[lane] = design.a1;
        a2[lane] = design.a2;
    }

    // A lane that passes its input unchanged (b0 = 1), for lanes a bank does not use.
    void setIdentityLane (int lane) noexcept { setLane (lane, Filter {}); }

    void reset() noexcept { s1 = s2 = Vector {}; }
    void resetLane (int lane) noexcept { s1[lane] = s2[lane] = 0; }

    // The two channels' filters of a stage as lanes 0 and 1, for one block: coefficients and state
    // in, then the state back out after the block.
    void loadPair (const Filter& left, const Filter& right) noexcept
    {
        setLane (0, left);
        setLane (1, right);
        s1 = s2 = Vector {};
        s1[0] = left.s1;
        s1[1] = right.s1;
        s2[0] = left.s2;
        s2[1] = right.s2;
    }
    void storePair (Filter& left, Filter& right) const noexcept
    {
        left.s1 = s1[0];
        left.s2 = s2[0];
        right.s1 = s1[1];
        right.s2 = s2[1];
    }

    Vector process (Vector x) noexcept
    {
        const Vector y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

using BiquadLanes = BiquadLanesOf<Lanes, float>;
using BiquadPairD = BiquadLanesOf<DoubleLanes, double>;

} // namespace orlisk::dsp
