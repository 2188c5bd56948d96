// SPDX-License-Identifier: GPL-3.0-or-later
// Broadcast Fit's per-sample step, inline so that the sample loop of the core voice pass runs it
// without a call; its design, targets and analysis are in CoreVoiceBroadcastFit.cpp.
#pragma once

#include "dsp/CoreVoiceDSP.h"
#include "dsp/CoreVoiceMath.h"

namespace orlisk
{

namespace broadcastFit
{
// Fixed band gain added to the correction, dB; rows "Male", "Female".
inline constexpr std::array<float, CoreVoiceDSP::numFitBands> broadcastFitEnhancerDb[2] = {
    { 0.9f, -2.15f, 0.25f, 2.85f, 1.15f },
    { -0.25f, -1.65f, 0.4f, 2.55f, 1.75f },
};

inline constexpr int analysisPeriod = 64; // samples between two comparisons with the profile
inline constexpr float correctionShare = 0.58f; // of the measured correction that is applied
inline constexpr float bandMix = 0.82f;
} // namespace broadcastFit

template <dsp::simd::Target simdTarget>
inline void CoreVoiceDSP::broadcastFitSample (float* y, int channels, bool ramping, bool eqEnableMoved) noexcept
{
    using dsp::Lanes;
    using dsp::lanesOf;

    // Bands 1-4 of a channel in the lanes of one vector, band 5 of both channels in a pair.
    const dsp::PairLanes top = fitTopBand.process (dsp::PairLanes { y[0], y[1] });
    const Lanes left = fitBands[0].process (lanesOf (y[0]));
    Lanes right {};
    float peak = std::abs (y[0]);
    float topPeak = std::abs (top[0]);
    if (channels > 1)
    {
        right = fitBands[1].process (lanesOf (y[1]));
        peak = std::max (peak, std::abs (y[1]));
        topPeak = std::max (topPeak, std::abs (top[1]));
    }
    const Lanes bandPeak = dsp::maxLanes (dsp::absLanes (left), dsp::absLanes (right));

    // The detectors hear the signal before this step's own corrections, so nothing feeds back.
    const auto& c = onePoles;
    dsp::follow (fitLevelEnvelope, peak, peak > fitLevelEnvelope ? c.fitLevelAttack : c.fitLevelRelease);
    const Lanes bandCoefficient = bandPeak > fitBandEnvelopes ? lanesOf (c.fitBandAttack) : lanesOf (c.fitBandRelease);
    fitBandEnvelopes = bandCoefficient * fitBandEnvelopes + (lanesOf (1.0f) - bandCoefficient) * bandPeak;
    dsp::follow (fitTopEnvelope, topPeak, topPeak > fitTopEnvelope ? c.fitBandAttack : c.fitBandRelease);

    if (++fitCounter >= broadcastFit::analysisPeriod)
    {
        fitCounter = 0;
        analyseBroadcastFit();
    }

    Lanes current, target;
    std::memcpy (&current, fitCurrentDb.data(), sizeof current);
    std::memcpy (&target, fitTargetsDb.data(), sizeof target);
    current = lanesOf (c.fitCorrection) * current + lanesOf (1.0f - c.fitCorrection) * target;
    std::memcpy (fitCurrentDb.data(), &current, sizeof current);
    dsp::follow (fitCurrentDb[4], fitTargetsDb[4], c.fitCorrection);

    // A profile change moves the fixed enhancement over 50 ms, like every other choice: stepping
    // the band gains at once would click.
    Lanes enhancer = fitEnhancer;
    float topEnhancer = fitTopEnhancer;
    if (ramping && fitProfileBlend.isSmoothing())
        blendFitEnhancer (enhancer, topEnhancer);

    if (ramping && (fitAmount.isSmoothing() || eqEnableMoved))
        moveFitScale();
    if (fitScale == 0.0f)
        return; // every band at unity

    // Bands 1-4 through one vector exponential (on AVX2 band 5 too).
    const float share = broadcastFit::correctionShare;
    const Lanes gainsDb = (lanesOf (share) * current + enhancer) * fitScale;
    const float topGainDb = (share * fitCurrentDb[4] + topEnhancer) * fitScale;
    Lanes gains;
    float topGain;
    if constexpr (simdTarget == dsp::simd::Target::avx2)
    {
        // gainFromDbLanes and gainFromDbInline, lane for lane.
        const dsp::EightLanes db { gainsDb[0], gainsDb[1], gainsDb[2], gainsDb[3], topGainDb, 0.0f, 0.0f, 0.0f };
        const dsp::EightLanes exp = dsp::expOf (db * 0.115129255f);
        const dsp::EightLanes all = db > -100.0f ? exp : dsp::EightLanes {};
        gains = Lanes { all[0], all[1], all[2], all[3] };
        topGain = all[4];
    }
    else
    {
        gains = dsp::gainFromDbLanes (gainsDb);
        topGain = dsp::gainFromDbInline (topGainDb);
    }
    const Lanes boost = lanesOf (broadcastFit::bandMix) * (gains - lanesOf (1.0f));
    const float topBoost = broadcastFit::bandMix * (topGain - 1.0f);

    // Added band by band in order, as a scalar sum would.
    const Lanes toLeft = boost * left;
    y[0] = ((((y[0] + toLeft[0]) + toLeft[1]) + toLeft[2]) + toLeft[3]) + topBoost * top[0];
    if (channels > 1)
    {
        const Lanes toRight = boost * right;
        y[1] = ((((y[1] + toRight[0]) + toRight[1]) + toRight[2]) + toRight[3]) + topBoost * top[1];
    }
}

} // namespace orlisk
