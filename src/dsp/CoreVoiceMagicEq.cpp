// SPDX-License-Identifier: GPL-3.0-or-later
// Magic EQ: three broad voice curves, crossfaded by `eqMode` and blended in by `presence`.

#include "CoreVoiceMagicEq.h"

#include "dsp/Decibels.h"

#include "dsp/DspMath.h"

namespace orlisk
{

namespace
{
using IirCoefficients = juce::dsp::IIR::Coefficients<float>;

enum class Shape
{
    lowShelf,
    peak,
    highShelf,
};

// One biquad section of a curve: its kind, its centre or corner frequency in Hz, its Q and its
// gain in dB.
struct Band
{
    Shape shape;
    float frequency, q, gainDb;
};

// Per curve: lowBand, midBand, highBand, in the order of `eqMode`.
constexpr Band curves[CoreVoiceDSP::numEqCurves][3] = {
    // "Warm": broad warm voice curve
    { { Shape::lowShelf, 170.0f, 0.7f, 3.0f },
      { Shape::peak, 3800.0f, 0.65f, -2.0f },
      { Shape::highShelf, 9500.0f, 0.7f, 1.0f } },
    // "Open": broad open commercial voice curve
    { { Shape::peak, 350.0f, 0.7f, -2.5f },
      { Shape::peak, 3000.0f, 0.65f, 3.5f },
      { Shape::highShelf, 10000.0f, 0.7f, 2.5f } },
    // "Air": broad high-air voice curve
    { { Shape::peak, 350.0f, 0.7f, -1.5f },
      { Shape::peak, 3000.0f, 0.65f, 2.0f },
      { Shape::highShelf, 10000.0f, 0.7f, 5.0f } },
};

// Builds one section's coefficients at `rate`, with the dB gain turned into a linear gain by the
// exact law.
IirCoefficients::Ptr design (const Band& band, double rate)
{
    const float f = dsp::designFrequency (band.frequency, rate);
    const float gain = dsp::exactGainFromDb (band.gainDb);
    switch (band.shape)
    {
        case Shape::lowShelf:
            return IirCoefficients::makeLowShelf (rate, f, band.q, gain);
        case Shape::peak:
            return IirCoefficients::makePeakFilter (rate, f, band.q, gain);
        // A high shelf breaks out of the switch to the final return, so every path returns a
        // design.
        case Shape::highShelf:
            break;
    }
    return IirCoefficients::makeHighShelf (rate, f, band.q, gain);
}

// Only the curve equal to the clamped mode gets weight 1 and the others 0. An out-of-range mode
// selects an end curve: -1 gives curve 0, and 5 gives curve 2.
float curveWeight (int mode, int curve) noexcept { return std::clamp (mode, 0, 2) == curve ? 1.0f : 0.0f; }
float presenceTarget (const CoreVoiceDSP::Settings& params) noexcept
{
    // Presence arrives in percent: 50 gives 0.5, and anything from 100 upward gives 1.
    return std::clamp (params.presence * 0.01f, 0.0f, 1.0f);
}
float enableTarget (const CoreVoiceDSP::Settings& params) noexcept { return params.eqEnabled ? 1.0f : 0.0f; }

// P: the control itself up to 55 %, rising faster above (0.917 at 75 %, 1.5 at 100 %).
float wetAmount (float presence, float enable) noexcept
{
    // Worked example: presence 0.9 gives (0.35 / 0.45)^1.35 ≈ 0.712, half of which is 0.356, for a
    // wet amount of 1.256. A half-faded enable (0.5) halves the whole result.
    return (presence + 0.5f * std::pow (std::max (0.0f, (presence - 0.55f) / 0.45f), 1.35f)) * enable;
}
} // namespace

// This needs sampleRate already set. Each band of each curve is designed once and copied into its
// lanes. Curve 0 is written twice: into its left lane and into lane 3, which carries the right
// channel. Curves 1 and 2 for the right channel go into lanes 0 and 1 of the pair banks.
void CoreVoiceDSP::prepareMagicEq()
{
    for (int k = 0; k < numEqCurves; ++k)
        for (int band = 0; band < 3; ++band)
        {
            Filter filter;
            filter.setCoefficients (*design (curves[k][band], sampleRate));
            // Lanes: left curves 0-2 and right curve 0, then right curves 1-2.
            if (band == 0)
            {
                eqLowBands.setLane (k, filter);
                if (k == 0)
                    eqLowBands.setLane (3, filter);
                else
                    eqLowBandsRight.setLane (k - 1, filter);
            }
            else
            {
                dsp::setFloatLane (eqUpperBands[band - 1], k, filter);
                if (k == 0)
                    dsp::setFloatLane (eqUpperBands[band - 1], 3, filter);
                else
                    dsp::setFloatLane (eqUpperBandsRight[band - 1], k - 1, filter);
            }
        }
}

// Clears every filter's state and snaps all smoothers to their targets, so nothing ramps after a
// reset. setMagicEqTargets then copies those settled values into eqWeight and eqWet.
void CoreVoiceDSP::resetMagicEq (const CoreVoiceDSP::Settings& params) noexcept
{
    eqLowBands.reset();
    eqLowBandsRight.reset();
    for (int band = 0; band < 2; ++band)
    {
        eqUpperBands[band].reset();
        eqUpperBandsRight[band].reset();
    }

    const int mode = params.eqMode;
    for (int k = 0; k < numEqCurves; ++k)
        eqModeWeights[k].setCurrentAndTargetValue (curveWeight (mode, k));
    presenceAmount.setCurrentAndTargetValue (presenceTarget (params));
    eqEnable.setCurrentAndTargetValue (enableTarget (params));
    setMagicEqTargets (params);
}

// Only the targets move here. eqWeight and eqWet take the smoothers' current values, so any ramp
// still running continues from where it is, sample by sample.
void CoreVoiceDSP::setMagicEqTargets (const CoreVoiceDSP::Settings& params) noexcept
{
    const int mode = params.eqMode;
    for (int k = 0; k < numEqCurves; ++k)
    {
        eqModeWeights[k].setTargetValue (curveWeight (mode, k));
        eqWeight[k] = eqModeWeights[k].getCurrentValue();
    }
    presenceAmount.setTargetValue (presenceTarget (params));
    eqEnable.setTargetValue (enableTarget (params));

    eqEnableValue = eqEnable.getCurrentValue();
    eqWet = wetAmount (presenceAmount.getCurrentValue(), eqEnableValue);
}

// Packs the four left lanes and the two right lanes of each upper band into one eight-lane bank
// for the wide path. After wide processing, the narrow banks' s1 and s2 are stale until
// storeEqUpperWide copies them back.
void CoreVoiceDSP::loadEqUpperWide() noexcept
{
    // Lanes 6 and 7 pass their input unchanged (b0 = 1) and are never read.
    const auto join = [] (dsp::Lanes four, dsp::PairLanes two, float unused) {
        return dsp::EightLanes { four[0], four[1], four[2], four[3], two[0], two[1], unused, unused };
    };
    for (int band = 0; band < 2; ++band)
    {
        const auto& l = eqUpperBands[band];
        const auto& r = eqUpperBandsRight[band];
        auto& w = eqUpperWide[band];
        w.b0 = join (l.b0, r.b0, 1.0f);
        w.b1 = join (l.b1, r.b1, 0.0f);
        w.b2 = join (l.b2, r.b2, 0.0f);
        w.a1 = join (l.a1, r.a1, 0.0f);
        w.a2 = join (l.a2, r.a2, 0.0f);
        w.s1 = join (l.s1, r.s1, 0.0f);
        w.s2 = join (l.s2, r.s2, 0.0f);
    }
}

// Only the state is copied back, because processing changes no coefficients.
void CoreVoiceDSP::storeEqUpperWide() noexcept
{
    for (int band = 0; band < 2; ++band)
    {
        const auto& w = eqUpperWide[band];
        eqUpperBands[band].s1 = dsp::Lanes { w.s1[0], w.s1[1], w.s1[2], w.s1[3] };
        eqUpperBands[band].s2 = dsp::Lanes { w.s2[0], w.s2[1], w.s2[2], w.s2[3] };
        eqUpperBandsRight[band].s1 = dsp::PairLanes { w.s1[4], w.s1[5] };
        eqUpperBandsRight[band].s2 = dsp::PairLanes { w.s2[4], w.s2[5] };
    }
}

// Advances the presence and enable smoothers by one step each and derives the wet amount from the
// new values.
void CoreVoiceDSP::moveMagicEqWet() noexcept
{
    const float presence = presenceAmount.getNextValue();
    eqEnableValue = eqEnable.getNextValue();
    eqWet = wetAmount (presence, eqEnableValue);
}

} // namespace orlisk
