// SPDX-License-Identifier: GPL-3.0-or-later
// Broadcast Fit: five bands measure the voice; every 64 samples their balance is compared with a
// male or female broadcast profile, and slowly smoothed corrections plus a fixed per-profile
// enhancement are added back through the same bands in parallel.

#include "CoreVoiceDSP.h"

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
                fitBands[2].setLane (ch, band);
        }
    }
    fitBands[2].setIdentityLane (2);
    fitBands[2].setIdentityLane (3);
    for (auto& lanes : fitBands)
        lanes.reset();

    fitAmount.reset (sampleRate, rampSeconds);
    fitAmount.setCurrentAndTargetValue (amountTarget (params));
    fitProfileBlend.reset (sampleRate, rampSeconds);
    fitProfileBlend.setCurrentAndTargetValue (params.choice (Param::broadcastFitProfile) > 0 ? 1.0f : 0.0f);
    fitLevelEnvelope = 0.0f;
    fitBandEnvelopes.fill (0.0f);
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
    float band[2][numFitBands] = {};
    float bandPeak[numFitBands] = {};
    float peak = 0.0f;
    const dsp::Lanes highest = fitBands[2].process (dsp::Lanes { y[0], y[1], 0.0f, 0.0f });
    for (int ch = 0; ch < channels; ++ch)
    {
        peak = std::max (peak, std::abs (y[ch]));
        const dsp::Lanes lower = fitBands[ch].process (dsp::Lanes { y[ch], y[ch], y[ch], y[ch] });
        for (int k = 0; k < 4; ++k)
            band[ch][k] = lower[k];
        band[ch][4] = highest[ch];
        for (int k = 0; k < numFitBands; ++k)
            bandPeak[k] = std::max (bandPeak[k], std::abs (band[ch][k]));
    }

    // The detectors hear the signal before this step's own corrections, so nothing feeds back.
    const auto& c = onePoles;
    follow (fitLevelEnvelope, peak, peak > fitLevelEnvelope ? c.fitLevelAttack : c.fitLevelRelease);
    for (int k = 0; k < numFitBands; ++k)
        follow (fitBandEnvelopes[k], bandPeak[k],
                bandPeak[k] > fitBandEnvelopes[k] ? c.fitBandAttack : c.fitBandRelease);

    if (++fitCounter >= analysisPeriod)
    {
        fitCounter = 0;
        analyseBroadcastFit();
    }

    for (int k = 0; k < numFitBands; ++k)
        follow (fitCurrentDb[k], fitTargetsDb[k], c.fitCorrection);

    // A profile change moves the fixed enhancement over 50 ms, like every other choice: stepping
    // the band gains at once would click.
    Bands enhancer = broadcastFitEnhancerDb[fitProfile];
    if (fitProfileBlend.isSmoothing())
    {
        const float blend = fitProfileBlend.getNextValue();
        for (int k = 0; k < numFitBands; ++k)
            enhancer[k] = broadcastFitEnhancerDb[0][k] + (broadcastFitEnhancerDb[1][k] - broadcastFitEnhancerDb[0][k]) * blend;
    }

    if (fitAmount.isSmoothing() || eqEnableMoved)
        fitScale = fitScaleFor (fitAmount.getNextValue(), eqEnableValue);
    if (fitScale == 0.0f)
        return; // every band at unity

    float boost[numFitBands];
    for (int k = 0; k < numFitBands; ++k)
        boost[k] = bandMix * (dsp::gainFromDb ((correctionShare * fitCurrentDb[k] + enhancer[k]) * fitScale) - 1.0f);

    for (int ch = 0; ch < channels; ++ch)
    {
        float out = y[ch];
        for (int k = 0; k < numFitBands; ++k)
            out += boost[k] * band[ch][k];
        y[ch] = out;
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
        levelDb[k] = dsp::dbFromGain (std::max (fitBandEnvelopes[k], 0.000001f));
        mean += levelDb[k];
    }
    mean /= static_cast<float> (numFitBands);

    const auto& profile = broadcastFitProfiles[fitProfile];
    for (int k = 0; k < numFitBands; ++k)
        fitTargetsDb[k] = std::clamp (profile[k] - (levelDb[k] - mean), -maxTargetDb, maxTargetDb);
}

} // namespace orlisk
