// SPDX-License-Identifier: GPL-3.0-or-later
// Broadcast Fit: five bands measure the voice; every 64 samples their balance is compared with a
// male or female broadcast profile, and slowly smoothed corrections plus a fixed per-profile
// enhancement are added back through the same bands in parallel.

#include "CoreVoiceDSP.h"

#include "dsp/CoreVoiceMath.h"
#include "dsp/DspMath.h"

namespace orlisk
{

namespace
{
using Bands = std::array<float, CoreVoiceDSP::numFitBands>;

constexpr float fitBandHz[CoreVoiceDSP::numFitBands] = { 160.0f, 400.0f, 1000.0f, 2800.0f, 6500.0f };

// Target level of each band relative to the mean of the five, dB; rows "Male", "Female".
constexpr Bands broadcastFitProfiles[2] = { { 3.2f, 0.8f, 0.0f, 1.2f, -1.8f }, { -0.6f, 1.0f, 0.8f, 1.6f, -1.0f } };

// Fixed band gain added to the correction, dB; rows "Male", "Female".
constexpr Bands broadcastFitEnhancerDb[2] = { { 0.9f, -2.15f, 0.25f, 2.85f, 1.15f },
                                              { -0.25f, -1.65f, 0.4f, 2.55f, 1.75f } };

constexpr double rampSeconds = 0.05;
constexpr int analysisPeriod = 64; // samples between two comparisons with the profile
constexpr float quietBelowDb = -52.0f; // too quiet to measure: the corrections glide back to flat
constexpr float maxTargetDb = 3.5f;
constexpr float correctionShare = 0.58f; // of the measured correction that is applied
constexpr float bandMix = 0.82f;

float amountTarget (const ParameterSnapshot& params) noexcept
{
    return std::clamp (params.value (Param::broadcastFit) * 0.01f, 0.0f, 1.0f);
}

// F: 0.23 at 10 %, 0.64 at 50 %, 1.3 at 100 %; nothing while Magic EQ is off.
float fitScaleFor (float amount, float eqEnable) noexcept
{
    return std::pow (amount, 0.64f) * (1.0f + 0.3f * std::max (0.0f, 2.0f * (amount - 0.5f))) * eqEnable;
}

void follow (float& state, float input, float coefficient) noexcept
{
    state = coefficient * state + (1.0f - coefficient) * input;
}
} // namespace

void CoreVoiceDSP::prepareBroadcastFit (const ParameterSnapshot& params)
{
    for (int k = 0; k < numFitBands; ++k)
    {
        Filter band;
        band.setCoefficients (*juce::dsp::IIR::Coefficients<float>::makeBandPass (
            sampleRate, dsp::designFrequency (fitBandHz[k], sampleRate), 0.62f));
        for (int ch = 0; ch < 2; ++ch)
        {
            if (k < 4)
                fitBands[ch].setLane (k, band);
            else
                fitTopBand.setLane (ch, band);
        }
    }
    for (auto& lanes : fitBands)
        lanes.reset();
    fitTopBand.reset();

    fitAmount.reset (sampleRate, rampSeconds);
    fitAmount.setCurrentAndTargetValue (amountTarget (params));
    fitProfileBlend.reset (sampleRate, rampSeconds);
    fitProfileBlend.setCurrentAndTargetValue (params.choice (Param::broadcastFitProfile) > 0 ? 1.0f : 0.0f);
    fitLevelEnvelope = 0.0f;
    fitBandEnvelopes = dsp::Lanes {};
    fitTopEnvelope = 0.0f;
    fitTargetsDb.fill (0.0f);
    fitCurrentDb.fill (0.0f);
    fitCounter = 0;

    onePoles.fitLevelAttack = dsp::onePoleCoefficient (0.008, sampleRate);
    onePoles.fitLevelRelease = dsp::onePoleCoefficient (0.18, sampleRate);
    onePoles.fitBandAttack = dsp::onePoleCoefficient (0.035, sampleRate);
    onePoles.fitBandRelease = dsp::onePoleCoefficient (0.42, sampleRate);
    onePoles.fitCorrection = dsp::onePoleCoefficient (0.52, sampleRate);
    setBroadcastFitTargets (params);
}

void CoreVoiceDSP::setBroadcastFitTargets (const ParameterSnapshot& params) noexcept
{
    fitAmount.setTargetValue (amountTarget (params));
    fitProfile = params.choice (Param::broadcastFitProfile) > 0 ? 1 : 0;
    fitProfileBlend.setTargetValue ((float) fitProfile);
    fitScale = fitScaleFor (fitAmount.getCurrentValue(), eqEnableValue);
}

void CoreVoiceDSP::broadcastFitSample (float* y, int channels, bool eqEnableMoved) noexcept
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
    follow (fitLevelEnvelope, peak, peak > fitLevelEnvelope ? c.fitLevelAttack : c.fitLevelRelease);
    const Lanes bandCoefficient = bandPeak > fitBandEnvelopes ? lanesOf (c.fitBandAttack) : lanesOf (c.fitBandRelease);
    fitBandEnvelopes = bandCoefficient * fitBandEnvelopes + (lanesOf (1.0f) - bandCoefficient) * bandPeak;
    follow (fitTopEnvelope, topPeak, topPeak > fitTopEnvelope ? c.fitBandAttack : c.fitBandRelease);

    if (++fitCounter >= analysisPeriod)
    {
        fitCounter = 0;
        analyseBroadcastFit();
    }

    Lanes current, target;
    std::memcpy (&current, fitCurrentDb.data(), sizeof current);
    std::memcpy (&target, fitTargetsDb.data(), sizeof target);
    current = lanesOf (c.fitCorrection) * current + lanesOf (1.0f - c.fitCorrection) * target;
    std::memcpy (fitCurrentDb.data(), &current, sizeof current);
    follow (fitCurrentDb[4], fitTargetsDb[4], c.fitCorrection);

    // A profile change moves the fixed enhancement over 50 ms, like every other choice: stepping
    // the band gains at once would click.
    const auto& fixed = broadcastFitEnhancerDb[fitProfile];
    Lanes enhancer = { fixed[0], fixed[1], fixed[2], fixed[3] };
    float topEnhancer = fixed[4];
    if (fitProfileBlend.isSmoothing())
    {
        const float blend = fitProfileBlend.getNextValue();
        const auto& male = broadcastFitEnhancerDb[0];
        const auto& female = broadcastFitEnhancerDb[1];
        const Lanes from = { male[0], male[1], male[2], male[3] };
        const Lanes to = { female[0], female[1], female[2], female[3] };
        enhancer = from + (to - from) * blend;
        topEnhancer = male[4] + (female[4] - male[4]) * blend;
    }

    if (fitAmount.isSmoothing() || eqEnableMoved)
        fitScale = fitScaleFor (fitAmount.getNextValue(), eqEnableValue);
    if (fitScale == 0.0f)
        return; // every band at unity

    // Bands 1-4 through one vector exponential.
    const Lanes gains = dsp::gainFromDbLanes ((lanesOf (correctionShare) * current + enhancer) * fitScale);
    const float topGain = dsp::gainFromDb ((correctionShare * fitCurrentDb[4] + topEnhancer) * fitScale);
    const Lanes boost = lanesOf (bandMix) * (gains - lanesOf (1.0f));
    const float topBoost = bandMix * (topGain - 1.0f);

    // Added band by band in order, as a scalar sum would.
    const Lanes toLeft = boost * left;
    y[0] = ((((y[0] + toLeft[0]) + toLeft[1]) + toLeft[2]) + toLeft[3]) + topBoost * top[0];
    if (channels > 1)
    {
        const Lanes toRight = boost * right;
        y[1] = ((((y[1] + toRight[0]) + toRight[1]) + toRight[2]) + toRight[3]) + topBoost * top[1];
    }
}

void CoreVoiceDSP::analyseBroadcastFit() noexcept
{
    if (fitLevelEnvelope <= 0.0f || dsp::dbFromGain (fitLevelEnvelope) < quietBelowDb)
    {
        fitTargetsDb.fill (0.0f);
        return;
    }

    Bands levelDb {};
    float mean = 0.0f;
    for (int k = 0; k < numFitBands; ++k)
    {
        levelDb[k] = dsp::dbFromGain (std::max (k < 4 ? fitBandEnvelopes[k] : fitTopEnvelope, 0.000001f));
        mean += levelDb[k];
    }
    mean /= static_cast<float> (numFitBands);

    const auto& profile = broadcastFitProfiles[fitProfile];
    for (int k = 0; k < numFitBands; ++k)
        fitTargetsDb[k] = std::clamp (profile[k] - (levelDb[k] - mean), -maxTargetDb, maxTargetDb);
}

} // namespace orlisk
