// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/Biquad.h"

namespace orlisk::dsp
{

// Four values processed together; the compiler maps it to one SIMD register where there is one.
using Lanes = float __attribute__ ((vector_size (16)));

// Four independent second-order sections, one per lane: parallel filters (several bands, or the
// two channels) in one step. Each lane's arithmetic is that of Biquad, operation for operation, so
// each lane gives the samples its own Biquad would.
struct BiquadLanes
{
    Lanes b0 {}, b1 {}, b2 {}, a1 {}, a2 {};
    Lanes s1 {}, s2 {};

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

    void reset() noexcept { s1 = s2 = Lanes {}; }
    void resetLane (int lane) noexcept { s1[lane] = s2[lane] = 0.0f; }

    // The two channels' filters of a stage as lanes 0 and 1, for one block: coefficients and state
    // in, then the state back out after the block.
    void loadPair (const Biquad& left, const Biquad& right) noexcept
    {
        setLane (0, left);
        setLane (1, right);
        s1 = Lanes { left.s1, right.s1, 0.0f, 0.0f };
        s2 = Lanes { left.s2, right.s2, 0.0f, 0.0f };
    }
    void storePair (Biquad& left, Biquad& right) const noexcept
    {
        left.s1 = s1[0];
        left.s2 = s2[0];
        right.s1 = s1[1];
        right.s2 = s2[1];
    }

    Lanes process (Lanes x) noexcept
    {
        const Lanes y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

} // namespace orlisk::dsp
