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

// Two pairs in series (both channels through `first`, then through `second`) stepped together in
// one bank of four doubles, for AVX2 where that is one register: lanes 0 and 1 run the first pair
// on sample j while lanes 2 and 3 run the second on the first's output for sample j - 1. Each
// lane's arithmetic is its pair's, so out (j, y) receives exactly
// second.process (first.process (in (j))), in half the steps. in (j) gives sample j's two channels.
template <typename In, typename Out>
[[gnu::always_inline]] inline void runInSeries (BiquadPair& first, BiquadPair& second, int numSamples, In&& in,
                                                Out&& out) noexcept
{
    if (numSamples <= 0)
        return;
    const auto join = [] (DoubleLanes low, DoubleLanes high) { return __builtin_shufflevector (low, high, 0, 1, 2, 3); };
    const auto high = [] (WideLanes v) { return __builtin_shufflevector (v, v, 2, 3); };
    BiquadLanes bank;
    bank.b0 = join (first.b0, second.b0);
    bank.b1 = join (first.b1, second.b1);
    bank.b2 = join (first.b2, second.b2);
    bank.a1 = join (first.a1, second.a1);
    bank.a2 = join (first.a2, second.a2);
    bank.s1 = join (first.s1, second.s1);
    bank.s2 = join (first.s2, second.s2);

    // The first step is the first pair's alone, the last the second's: the other lanes keep their state.
    WideLanes s1 = bank.s1, s2 = bank.s2;
    WideLanes y = bank.process (join (in (0), DoubleLanes {}));
    bank.s1 = __builtin_shufflevector (bank.s1, s1, 0, 1, 6, 7);
    bank.s2 = __builtin_shufflevector (bank.s2, s2, 0, 1, 6, 7);
    for (int j = 1; j < numSamples; ++j)
    {
        y = bank.process (join (in (j), __builtin_shufflevector (y, y, 0, 1)));
        out (j - 1, high (y));
    }
    s1 = bank.s1;
    s2 = bank.s2;
    y = bank.process (join (DoubleLanes {}, __builtin_shufflevector (y, y, 0, 1)));
    bank.s1 = __builtin_shufflevector (s1, bank.s1, 0, 1, 6, 7);
    bank.s2 = __builtin_shufflevector (s2, bank.s2, 0, 1, 6, 7);
    out (numSamples - 1, high (y));

    first.s1 = __builtin_shufflevector (bank.s1, bank.s1, 0, 1);
    first.s2 = __builtin_shufflevector (bank.s2, bank.s2, 0, 1);
    second.s1 = high (bank.s1);
    second.s2 = high (bank.s2);
}

} // namespace orlisk::dsp
