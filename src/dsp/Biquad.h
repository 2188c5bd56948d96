// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_dsp/juce_dsp.h>

namespace orlisk::dsp
{

// A second-order section in transposed direct form II, inline so that per-sample chains cost a
// few multiplies. Its arithmetic is that of juce::dsp::IIR::Filter, step for step, so a design
// from JUCE's coefficient makers gives the same samples; it just avoids the per-call checks and
// the out-of-line call.
template <typename Sample>
struct BiquadOf
{
    Sample b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    Sample s1 = 0, s2 = 0;

    // Takes a second-order design (normalised b0, b1, b2, a1, a2); keeps the state.
    void setCoefficients (const juce::dsp::IIR::Coefficients<Sample>& design) noexcept
    {
        const auto* c = design.coefficients.begin();
        jassert (design.coefficients.size() == 5);
        b0 = c[0];
        b1 = c[1];
        b2 = c[2];
        a1 = c[3];
        a2 = c[4];
    }

    // Takes a design as JUCE's ArrayCoefficients give it (b0, b1, b2, a0, a1, a2), normalised by
    // a0 as JUCE's Coefficients do; allocates nothing, so it may run on the audio thread.
    void setCoefficients (const std::array<Sample, 6>& design) noexcept
    {
        const Sample a0 = design[3];
        const Sample a0Inv = a0 != 0 ? 1 / a0 : 0;
        b0 = design[0] * a0Inv;
        b1 = design[1] * a0Inv;
        b2 = design[2] * a0Inv;
        a1 = design[4] * a0Inv;
        a2 = design[5] * a0Inv;
    }

    void reset() noexcept { s1 = s2 = 0; }

    Sample processSample (Sample x) noexcept
    {
        const Sample y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

using Biquad = BiquadOf<float>;

} // namespace orlisk::dsp
