// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_dsp/juce_dsp.h>

namespace orlisk::dsp
{

// A second-order section in transposed direct form II, inline so that per-sample chains cost a
// few multiplies. Its arithmetic is that of juce::dsp::IIR::Filter, step for step, so a design
// from JUCE's coefficient makers gives the same samples; it just avoids the per-call checks and
// the out-of-line call.
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    // Takes a second-order design (normalised b0, b1, b2, a1, a2); keeps the state.
    void setCoefficients (const juce::dsp::IIR::Coefficients<float>& design) noexcept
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
    void setCoefficients (const std::array<float, 6>& design) noexcept
    {
        const float a0 = design[3];
        const float a0Inv = a0 != 0.0f ? 1.0f / a0 : 0.0f;
        b0 = design[0] * a0Inv;
        b1 = design[1] * a0Inv;
        b2 = design[2] * a0Inv;
        a1 = design[4] * a0Inv;
        a2 = design[5] * a0Inv;
    }

    void reset() noexcept { s1 = s2 = 0.0f; }

    float processSample (float x) noexcept
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

} // namespace orlisk::dsp
