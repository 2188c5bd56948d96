// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_dsp/juce_dsp.h>

namespace orlisk::dsp
{

// A second-order section in transposed direct form II, inline so that per-sample chains cost a
// few multiplies. The steps are those of juce::dsp::IIR::Filter, but coefficients and state are
// held in double: with a voice chain's low corners (a 12 Hz DC blocker, 60 Hz low cuts) the poles
// sit so near 1 that float rounding in the state would come out as low-frequency noise, up to a
// few dB below the voice itself at 192 kHz. Samples go in and out as float or double.
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double s1 = 0, s2 = 0;

    // Takes a second-order design (normalised b0, b1, b2, a1, a2); keeps the state.
    template <typename Design>
    void setCoefficients (const juce::dsp::IIR::Coefficients<Design>& design) noexcept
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
    // a0 in float as JUCE's Coefficients do; allocates nothing, so it may run on the audio thread.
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

    void reset() noexcept { s1 = s2 = 0; }

    template <typename Sample>
    Sample processSample (Sample input) noexcept
    {
        const double x = input;
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return static_cast<Sample> (y);
    }
};

} // namespace orlisk::dsp
