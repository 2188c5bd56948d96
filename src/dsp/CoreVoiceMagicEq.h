// SPDX-License-Identifier: GPL-3.0-or-later
// Magic EQ's per-sample steps, inline so that the sample loop of the core voice pass runs them
// without a call; the curves' designs and targets are in CoreVoiceMagicEq.cpp.
#pragma once

#include "dsp/CoreVoiceDSP.h"
#include "dsp/CoreVoiceMath.h"

namespace orlisk
{

inline bool CoreVoiceDSP::advanceMagicEq (bool ramping) noexcept
{
    // Settled weights are already in eqWeight: the last step of their ramp left them there.
    if (! ramping)
        return false;
    for (int k = 0; k < numEqCurves; ++k)
        eqWeight[k] = eqModeWeights[k].getNextValue();

    // P is recomputed only while one of its ramps moves.
    const bool enableMoves = eqEnable.isSmoothing();
    if (! enableMoves && ! presenceAmount.isSmoothing())
        return false;
    moveMagicEqWet();
    return enableMoves;
}

template <dsp::simd::Target target>
inline void CoreVoiceDSP::magicEqSample (float* y, int channels) noexcept
{
    // All eighteen filters run whatever the weights and the amount, so a curve change or an enable
    // is a fade between warmed-up outputs.
    dsp::Lanes left = eqLowBands.process (dsp::Lanes { y[0], y[0], y[0], y[1] });
    dsp::PairLanes right = eqLowBandsRight.process (dsp::PairLanes { y[1], y[1] });
    if constexpr (target == dsp::simd::Target::avx2)
    {
        dsp::EightLanes both = __builtin_shufflevector (left, __builtin_shufflevector (right, right, 0, 1, 0, 1), 0, 1,
                                                        2, 3, 4, 5, 6, 7);
        for (int band = 0; band < 2; ++band)
            dsp::processInPlace (eqUpperWide[band], both);
        left = __builtin_shufflevector (both, both, 0, 1, 2, 3);
        right = __builtin_shufflevector (both, both, 4, 5);
    }
    else
    {
        for (int band = 0; band < 2; ++band)
        {
            dsp::processInPlace (eqUpperBands[band], left);
            dsp::processInPlace (eqUpperBandsRight[band], right);
        }
    }

    const float mixLeft = eqWeight[0] * left[0] + eqWeight[1] * left[1] + eqWeight[2] * left[2];
    y[0] += eqWet * (mixLeft - y[0]);
    if (channels > 1)
    {
        const float mixRight = eqWeight[0] * left[3] + eqWeight[1] * right[0] + eqWeight[2] * right[1];
        y[1] += eqWet * (mixRight - y[1]);
    }
}

} // namespace orlisk
