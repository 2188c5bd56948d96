// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/Biquad.h"

namespace orlisk::dsp
{

// Four floats processed together; the compiler maps it to one SIMD register where there is one.
using Lanes = float __attribute__ ((vector_size (16)));
// Eight floats: one AVX2 register, for loops that widen on that target (SimdDispatch.h).
using EightLanes = float __attribute__ ((vector_size (32)));
// Two and four doubles: a filter bank's coefficients and state (one or two SIMD registers).
using DoubleLanes = double __attribute__ ((vector_size (16)));
using WideLanes = double __attribute__ ((vector_size (32)));

// Independent second-order sections, one per lane: parallel filters (several bands, or the two
// channels) in one step. Each lane's arithmetic is that of Biquad, operation for operation, so
// each lane gives the samples its own Biquad would.
template <typename State>
struct BiquadLanesOf
{
    State b0 {}, b1 {}, b2 {}, a1 {}, a2 {};
    State s1 {}, s2 {};

    // Takes the coefficients of `design` into one lane; keeps the state.
    void setLane (int lane, const Biquad& design) noexcept
    {
        b0[lane] = design.b0;
        b1[lane] = design.b1;
        b2[lane] = design.b2;
        a1[lane] = design.a1;
        a2[lane] = design.a2;
    }

    // A lane that passes its input unchanged (b0 = 1), for lanes a bank does not use.
    void setIdentityLane (int lane) noexcept { setLane (lane, Biquad {}); }

    void reset() noexcept { s1 = s2 = State {}; }
    void resetLane (int lane) noexcept { s1[lane] = s2[lane] = 0; }

    // The two channels' filters of a stage as lanes 0 and 1, for one block: coefficients and state
    // in, then the state back out after the block.
    void loadPair (const Biquad& left, const Biquad& right) noexcept
    {
        setLane (0, left);
        setLane (1, right);
        s1 = s2 = State {};
        s1[0] = left.s1;
        s1[1] = right.s1;
        s2[0] = left.s2;
        s2[1] = right.s2;
    }
    void storePair (Biquad& left, Biquad& right) const noexcept
    {
        left.s1 = s1[0];
        left.s2 = s2[0];
        right.s1 = s1[1];
        right.s2 = s2[1];
    }

    // Takes and gives as many float or double lanes as the bank has.
    template <typename Samples>
    Samples process (Samples input) noexcept
    {
        const State x = __builtin_convertvector (input, State);
        const State y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return __builtin_convertvector (y, Samples);
    }
};

using BiquadLanes = BiquadLanesOf<WideLanes>; // four lanes
using BiquadPair = BiquadLanesOf<DoubleLanes>; // two lanes

} // namespace orlisk::dsp
