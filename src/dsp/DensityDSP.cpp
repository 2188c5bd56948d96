#include "DensityDSP.h"

#include <cmath>

namespace orlisk
{
namespace
{
constexpr double rampSeconds = 0.05;

using Coefficients = juce::dsp::IIR::Coefficients<float>;

int profileIndex (const ParameterSnapshot& params) noexcept
{
    return juce::jlimit (0, DensityDSP::numProfiles - 1, params.choice (Param::colorType));
}

float amountOf (const ParameterSnapshot& params, Param p) noexcept
{
    return juce::jlimit (0.0f, 1.0f, params.value (p) / 100.0f);
}

float enableOf (const ParameterSnapshot& params) noexcept { return params.on (Param::densityEnabled) ? 1.0f : 0.0f; }

// Every shaper has unit slope at zero, so small signals keep their level. The biased tanh is
// shifted and rescaled so that it passes through zero with slope 1.
float shape (const DensityDSP::Profile& p, const DensityDSP::ShaperConstants& k, float u) noexcept
{
    switch (p.shape)
    {
        case 1:
            return (std::tanh (p.drive * u + p.bias) - k.tanhBias) * k.biasedScale;
        case 2:
            return std::atan (p.drive * u) / p.drive;
        case 3:
        {
            const float v = std::tanh (p.drive * u) / p.drive;
            return v - 0.035f * v * v * v;
        }
        default:
            return std::tanh (p.drive * u) / p.drive;
    }
}

float runChain (DensityDSP::ProfileChannel& chain, const DensityDSP::Profile& p, const DensityDSP::ShaperConstants& k,
                float x) noexcept
{
    float y = chain.highPass.processSample (x);
    y = chain.tone.processSample (y);
    y = shape (p, k, juce::jlimit (-4.0f, 4.0f, y));
    y = chain.dcBlock.processSample (y);
    y = chain.lowPass.processSample (y);
    y *= p.trim;
    return std::isfinite (y) ? y : 0.0f;
}

// The glue's static curve: a 6 dB soft knee centred on the threshold, capped at 4 x g dB.
struct GlueCurve
{
    float threshold = -10.0f, slope = 0.0f, cap = 0.0f;
    float kneeStart = 0.0f; // the envelope at the foot of the knee, so that quiet passages need no logarithm

    explicit GlueCurve (float g) noexcept
        : threshold (-10.0f - 14.0f * g),
          slope (g <= 0.0001f ? 0.0f : 1.0f - 1.0f / (1.3f + 0.7f * g)),
          cap (4.0f * g),
          kneeStart (juce::Decibels::decibelsToGain (threshold - 3.0f))
    {
    }

    float reductionDb (float envelope) const noexcept
    {
        if (slope == 0.0f || envelope <= kneeStart)
            return 0.0f;
        const float level = envelope > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (envelope)) : -100.0f;
        const float over = level - threshold;
        float reduction = 0.0f;
        if (over >= 3.0f)
            reduction = slope * over;
        else if (over > -3.0f)
            reduction = slope * (over + 3.0f) * (over + 3.0f) / 12.0f;
        return std::min (reduction, cap);
    }
};
} // namespace

void DensityDSP::prepare (double oversampledRate, int, const ParameterSnapshot& params)
{
    sampleRate = std::max (oversampledRate, 1.0);

    for (auto* s : { &colorAmount, &profileCrossfade, &glueAmount, &densityEnable })
        s->reset (sampleRate, rampSeconds);

    profiles = densityProfiles;
    for (int i = 0; i < numProfiles; ++i)
    {
        const auto& p = profiles[(size_t) i];
        const float tanhBias = std::tanh (p.bias);
        shaperConstants[(size_t) i] = { tanhBias, 1.0f / (p.drive * (1.0f - tanhBias * tanhBias)) };
        const auto toneGain = juce::Decibels::decibelsToGain (p.toneDb);
        const auto highPass = Coefficients::makeHighPass (sampleRate, p.highPassHz);
        const auto tone = p.toneIsLowShelf ? Coefficients::makeLowShelf (sampleRate, p.toneHz, p.toneQ, toneGain)
                                           : Coefficients::makePeakFilter (sampleRate, p.toneHz, p.toneQ, toneGain);
        const auto lowPass = Coefficients::makeLowPass (sampleRate, std::min (0.45f * (float) sampleRate, p.lowPassHz));
        const auto dcBlock = Coefficients::makeHighPass (sampleRate, 12.0f);
        for (auto& channel : profileChannels[(size_t) i])
        {
            channel.highPass.setCoefficients (*highPass);
            channel.tone.setCoefficients (*tone);
            channel.lowPass.setCoefficients (*lowPass);
            channel.dcBlock.setCoefficients (*dcBlock);
            channel.reset();
        }
    }

    colorAmount.setCurrentAndTargetValue (amountOf (params, Param::color));
    glueAmount.setCurrentAndTargetValue (amountOf (params, Param::glue));
    densityEnable.setCurrentAndTargetValue (enableOf (params));
    profileCrossfade.setCurrentAndTargetValue (1.0f);

    currentProfile = previousProfile = targetProfile = profileIndex (params);
    glueEnvelope = glueGainReductionDb = glueMeterDb = 0.0f;
}

void DensityDSP::startProfileChangeIfDue() noexcept
{
    if (targetProfile == currentProfile || profileCrossfade.isSmoothing())
        return;

    // The incoming chain starts from rest; the outgoing one keeps its state until the fade ends.
    previousProfile = currentProfile;
    currentProfile = targetProfile;
    for (auto& channel : profileChannels[(size_t) currentProfile])
        channel.reset();
    profileCrossfade.setCurrentAndTargetValue (0.0f);
    profileCrossfade.setTargetValue (1.0f);
}

void DensityDSP::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                          const ParameterSnapshot& params) noexcept
{
    const int channels = std::min (2, numChannels);
    if (channels <= 0 || numSamples <= 0)
        return;

    colorAmount.setTargetValue (amountOf (params, Param::color));
    glueAmount.setTargetValue (amountOf (params, Param::glue));
    densityEnable.setTargetValue (enableOf (params));
    targetProfile = profileIndex (params);
    startProfileChangeIfDue();

    const bool crossfading = profileCrossfade.isSmoothing() && previousProfile != currentProfile;

    // Glue time constants follow this block's target, not the smoothed amount.
    const float g0 = glueAmount.getTargetValue();
    const auto rate = (float) sampleRate;
    const float attack = std::exp (-1.0f / ((30.0f - 18.0f * g0) * 0.001f * rate));
    const float release = std::exp (-1.0f / ((180.0f - 80.0f * g0) * 0.001f * rate));
    const float detectorRise = std::exp (-1.0f / (0.005f * rate));
    const float detectorFall = std::exp (-1.0f / (0.1f * rate));

    auto colorMix = [] (float c) { return c * (1.0f + 0.8f * c); };
    float mix = colorMix (colorAmount.getCurrentValue());
    GlueCurve curve (glueAmount.getCurrentValue());

    const auto& current = profiles[(size_t) currentProfile];
    const auto& previous = profiles[(size_t) previousProfile];
    const auto& currentShaper = shaperConstants[(size_t) currentProfile];
    const auto& previousShaper = shaperConstants[(size_t) previousProfile];
    auto& currentChains = profileChannels[(size_t) currentProfile];
    auto& previousChains = profileChannels[(size_t) previousProfile];
    float* io[2] = { buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr };

    for (int k = 0; k < numSamples; ++k)
    {
        if (colorAmount.isSmoothing())
            mix = colorMix (colorAmount.getNextValue());
        const float en = densityEnable.getNextValue();
        const float xf = crossfading ? profileCrossfade.getNextValue() : 1.0f;

        float dry[2] {}, blended[2] {};
        float peak = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float x = io[ch][k];
            float y = runChain (currentChains[(size_t) ch], current, currentShaper, x);
            if (crossfading)
            {
                const float yp = runChain (previousChains[(size_t) ch], previous, previousShaper, x);
                y = yp + (y - yp) * xf;
            }
            y = x + (y - x) * mix;
            dry[ch] = x;
            blended[ch] = y;
            peak = std::max (peak, std::abs (y));
        }

        const float detector = peak > glueEnvelope ? detectorRise : detectorFall;
        glueEnvelope = detector * glueEnvelope + (1.0f - detector) * peak;

        if (glueAmount.isSmoothing())
            curve = GlueCurve (glueAmount.getNextValue());
        const float reduction = curve.reductionDb (glueEnvelope);
        const float a = reduction > glueGainReductionDb ? attack : release;
        glueGainReductionDb = a * glueGainReductionDb + (1.0f - a) * reduction;
        glueMeterDb = en * glueGainReductionDb;

        // One gain for both channels: the glue is stereo-linked and has no makeup.
        const float gain = glueGainReductionDb == 0.0f ? 1.0f
                           : glueGainReductionDb < 100.0f ? std::pow (10.0f, -glueGainReductionDb / 20.0f)
                                                          : 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            io[ch][k] = dry[ch] + (blended[ch] * gain - dry[ch]) * en;
    }

    if (! profileCrossfade.isSmoothing())
    {
        previousProfile = currentProfile;
        startProfileChangeIfDue();
    }
}

} // namespace orlisk
