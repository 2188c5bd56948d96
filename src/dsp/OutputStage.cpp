#include "OutputStage.h"

namespace orlisk
{

float makeupTarget (const ParameterSnapshot& params) noexcept
{
    return params.on (Param::compressEnabled) ? juce::Decibels::decibelsToGain (params.value (Param::makeup)) : 1.0f;
}

void OutputStage::prepare (double hostRate, double oversampledRate, const ParameterSnapshot& params)
{
    hostSampleRate = hostRate;

    makeupSmoother.reset (oversampledRate, 0.03);
    outputGainSmoother.reset (oversampledRate, 0.03);
    autoLevelSmoother.reset (oversampledRate, 1.0);
    softClipSmoother.reset (oversampledRate, 0.03);
    ceilingSmoother.reset (oversampledRate, 0.03);

    makeupSmoother.setCurrentAndTargetValue (makeupTarget (params));
    outputGainSmoother.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (params.value (Param::outputGain)));
    autoLevelSmoother.setCurrentAndTargetValue (1.0f);
    softClipSmoother.setCurrentAndTargetValue (params.on (Param::softClip) ? 1.0f : 0.0f);
    ceilingSmoother.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (params.value (Param::ceiling)));

    autoLevelInputRef = 0.0f;
    autoLevelOutputRef = 0.0f;
}

void OutputStage::setTargets (const ParameterSnapshot& params) noexcept
{
    makeupSmoother.setTargetValue (makeupTarget (params));
    outputGainSmoother.setTargetValue (juce::Decibels::decibelsToGain (params.value (Param::outputGain)));
    softClipSmoother.setTargetValue (params.on (Param::softClip) ? 1.0f : 0.0f);
    ceilingSmoother.setTargetValue (juce::Decibels::decibelsToGain (params.value (Param::ceiling)));
}

void OutputStage::process (juce::AudioBuffer<float>&, int, int numSamples, float, const ParameterSnapshot&) noexcept
{
    // The gain law comes with the output stage; until then its smoothers still move in time.
    makeupSmoother.skip (numSamples);
    outputGainSmoother.skip (numSamples);
    autoLevelSmoother.skip (numSamples);
    softClipSmoother.skip (numSamples);
    ceilingSmoother.skip (numSamples);
}

} // namespace orlisk
