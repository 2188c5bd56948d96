// SPDX-License-Identifier: GPL-3.0-or-later
// Broadcast Fit: five bands measure the voice; every 64 samples their balance is compared with a
// male or female broadcast profile, and slowly smoothed corrections plus a fixed per-profile
// enhancement are added back through the same bands in parallel.

#include "CoreVoiceBroadcastFit.h"

#include "dsp/Decibels.h"
#include "dsp/DspMath.h"

namespace orlisk
{

namespace
{
using Bands = std::array<float, CoreVoiceDSP::numFitBands>;

constexpr float fitBandHz[CoreVoiceDSP::numFitBands] = { 160.0f, 400.0f, 1000.0f, 2800.0f, 6500.0f };

// Target level of each band relative to the mean of the five, dB; rows "Male", "Female".
constexpr Bands broadcastFitProfiles[2] = { { 3.2f, 0.8f, 0.0f, 1.2f, -1.8f }, { -0.6f, 1.0f, 0.8f, 1.6f, -1.0f } };

using broadcastFit::broadcastFitEnhancerDb;

constexpr float quietBelowDb = -52.0f; // too quiet to measure: the corrections glide back to flat
constexpr float maxTargetDb = 3.5f;

float amountTarget (const CoreVoiceDSP::Settings& params) noexcept
{
    return std::clamp (params.broadcastFit * 0.01f, 0.0f, 1.0f);
}

// F: 0.23 at 10 %, 0.64 at 50 %, 1.3 at 100 %; nothing while Magic EQ is off.
float fitScaleFor (float amount, float eqEnable) noexcept
{
    return std::pow (amount, 0.64f) * (1.0f + 0.3f * std::max (0.0f, 2.0f * (amount - 0.5f))) * eqEnable;
}
} // namespace

void CoreVoiceDSP::prepareBroadcastFit()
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

    onePoles.fitLevelAttack = dsp::onePoleCoefficient (0.008, sampleRate);
    onePoles.fitLevelRelease = dsp::onePoleCoefficient (0.18, sampleRate);
    onePoles.fitBandAttack = dsp::onePoleCoefficient (0.035, sampleRate);
    onePoles.fitBandRelease = dsp::onePoleCoefficient (0.42, sampleRate);
    onePoles.fitCorrection = dsp::onePoleCoefficient (0.52, sampleRate);
}

void CoreVoiceDSP::resetBroadcastFit (const CoreVoiceDSP::Settings& params) noexcept
{
    for (auto& lanes : fitBands)
        lanes.reset();
    fitTopBand.reset();

    fitAmount.setCurrentAndTargetValue (amountTarget (params));
    fitProfileBlend.setCurrentAndTargetValue (params.broadcastFitProfile > 0 ? 1.0f : 0.0f);
    fitLevelEnvelope = 0.0f;
    fitBandEnvelopes = dsp::Lanes {};
    fitTopEnvelope = 0.0f;
    fitProfile = -1; // the targets below take the enhancement of the profile
    fitTargetsDb.fill (0.0f);
    fitCurrentDb.fill (0.0f);
    fitCounter = 0;
    setBroadcastFitTargets (params);
}

void CoreVoiceDSP::setBroadcastFitTargets (const CoreVoiceDSP::Settings& params) noexcept
{
    fitAmount.setTargetValue (amountTarget (params));
    const int profile = params.broadcastFitProfile > 0 ? 1 : 0;
    if (profile != fitProfile)
    {
        fitProfile = profile;
        const auto& fixed = broadcastFitEnhancerDb[fitProfile];
        fitEnhancer = dsp::Lanes { fixed[0], fixed[1], fixed[2], fixed[3] };
        fitTopEnhancer = fixed[4];
    }
    fitProfileBlend.setTargetValue ((float) fitProfile);
    fitScale = fitScaleFor (fitAmount.getCurrentValue(), eqEnableValue);
}

void CoreVoiceDSP::blendFitEnhancer (dsp::Lanes& enhancer, float& topEnhancer) noexcept
{
    const float blend = fitProfileBlend.getNextValue();
    const auto& male = broadcastFitEnhancerDb[0];
    const auto& female = broadcastFitEnhancerDb[1];
    const dsp::Lanes from = { male[0], male[1], male[2], male[3] };
    const dsp::Lanes to = { female[0], female[1], female[2], female[3] };
    enhancer = from + (to - from) * blend;
    topEnhancer = male[4] + (female[4] - male[4]) * blend;
}

void CoreVoiceDSP::moveFitScale() noexcept { fitScale = fitScaleFor (fitAmount.getNextValue(), eqEnableValue); }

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
