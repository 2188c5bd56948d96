// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputStage.h"

#include "dsp/Decibels.h"
#include "dsp/LanesMath.h"

namespace orlisk
{

// The makeup gain counts only while compression is on, so 6 dB of makeup with compressEnabled off
// still gives unity.
float makeupTarget (const OutputStage::Settings& params) noexcept
{
    return params.compressEnabled ? dsp::exactGainFromDb (params.makeup) : 1.0f;
}

float autoLevelTargetLufs (int choice) noexcept
{
    // Choice 1 picks -14 LUFS and choice 7 picks -24; the list's order must match the parameter's
    // choices after "Input".
    constexpr float targets[] { -14.0f, -16.0f, -18.0f, -19.0f, -20.0f, -23.0f, -24.0f };
    // Choice 0 and any out-of-range choice give 0, which processBody treats as no target because
    // it only acts on negative values.
    return choice >= 1 && choice <= (int) std::size (targets) ? targets[choice - 1] : 0.0f;
}

void OutputStage::prepare (const juce::dsp::ProcessSpec& oversampledSpec, int factor)
{
    const double oversampledRate = oversampledSpec.sampleRate;
    // The factor is clamped to at least 1 so the division never hits zero; for example, 96 kHz
    // oversampled with factor 2 gives a 48 kHz host rate.
    oversamplingFactor = std::max (1, factor);
    hostSampleRate = oversampledRate / oversamplingFactor;

    // The smoothers run at the oversampled rate because the moving path in processBody advances
    // each of them once per oversampled sample.
    makeupSmoother.reset (oversampledRate, 0.03);
    outputGainSmoother.reset (oversampledRate, 0.03);
    autoLevelSmoother.reset (oversampledRate, 1.0);
    softClipSmoother.reset (oversampledRate, 0.03);
    ceilingSmoother.reset (oversampledRate, 0.03);
    voiceLoudness.prepare (hostSampleRate);
    // reset snaps every smoother to the current settings, so a new rate starts with no ramp.
    reset();
}

void OutputStage::reset() noexcept
{
    const auto& params = settings;
    makeupSmoother.setCurrentAndTargetValue (makeupTarget (params));
    outputGainSmoother.setCurrentAndTargetValue (dsp::exactGainFromDb (params.outputGain));
    autoLevelSmoother.setCurrentAndTargetValue (1.0f);
    softClipSmoother.setCurrentAndTargetValue (params.softClip ? 1.0f : 0.0f);
    ceilingSmoother.setCurrentAndTargetValue (dsp::exactGainFromDb (params.ceiling));

    // With both references at zero, the input-referenced auto level holds its gain until a block
    // with input above the reference floor rebuilds them.
    autoLevelInputRef = 0.0f;
    autoLevelOutputRef = 0.0f;
    voiceLoudness.reset();
    measuringVoice = false;
}

// The auto level's smoother is left out here, because processBody picks its target each block
// after the loudness or references are read.
void OutputStage::setTargets (const OutputStage::Settings& params) noexcept
{
    makeupSmoother.setTargetValue (makeupTarget (params));
    outputGainSmoother.setTargetValue (dsp::exactGainFromDb (params.outputGain));
    softClipSmoother.setTargetValue (params.softClip ? 1.0f : 0.0f);
    ceilingSmoother.setTargetValue (dsp::exactGainFromDb (params.ceiling));
}

void OutputStage::process (juce::AudioBuffer<float>& block, int numChannels, int numSamples, float rawInputRms) noexcept
{
    ORLISK_SIMD_CALL (processOn, (block, numChannels, numSamples, rawInputRms));
}

template <dsp::simd::Target target>
[[gnu::always_inline]] inline void OutputStage::processBody (juce::AudioBuffer<float>& block, int numChannels,
                                                             int numSamples, float rawInputRms) noexcept
{
    const auto& params = settings;
    setTargets (params);

    constexpr float referenceFloor = 0.00177827943f; // -55 dBFS: below it, pauses leave the references alone
    // Only the first two channels are trimmed, clipped and measured; any others pass through
    // untouched.
    const int channels = std::min (2, numChannels);
    const float targetLufs = autoLevelTargetLufs (params.autoLevelTarget);

    // With a loudness target, the voice's loudness before the auto gain is measured (on the host
    // rate's samples of the block), so that the gain never chases its own result; a new choice of
    // target after "Input" starts the measurement afresh.
    if (targetLufs < 0.0f)
    {
        // measuringVoice is still false on the first block after a switch from "Input", or from
        // the auto level being off, to a target, so the measurement starts again.
        if (! measuringVoice)
            voiceLoudness.reset();
        const int stride = std::max (1, oversamplingFactor);
        // This runs before any gain is applied, so the measurement excludes makeup, output gain
        // and auto gain; with a factor of 4, a 512-sample block passes 128 as the count.
        voiceLoudness.add (block.getArrayOfWritePointers(), channels, numSamples / stride, stride);
    }
    measuringVoice = targetLufs < 0.0f;

    // The auto level steers the output slowly, within 9 dB: towards the input's level, or to the
    // loudness target, measured on the voice alone, holding the gain while there is none (a pause).
    if (! params.autoLevel)
        autoLevelSmoother.setTargetValue (1.0f);
    else if (targetLufs < 0.0f)
    {
        if (voiceLoudness.hasVoice())
        {
            const float trimDb = dsp::exactDbFromGain (
                makeupSmoother.getTargetValue() * outputGainSmoother.getTargetValue());
            // The trim is added because the voice was measured before it; for example, a -16
            // target, a -20 voice and a +2 dB trim give a +2 dB gap.
            const auto gapDb = (float) (targetLufs - (voiceLoudness.voiceLufs() + trimDb));
            autoLevelSmoother.setTargetValue (
                dsp::exactGainFromDb (juce::jlimit (-maxCorrectionDb, maxCorrectionDb, gapDb)));
        }
    }
    else if (autoLevelInputRef > referenceFloor && autoLevelOutputRef > 0.000001f)
    {
        const float in = dsp::exactDbFromGain (autoLevelInputRef);
        const float out = dsp::exactDbFromGain (autoLevelOutputRef);
        autoLevelSmoother.setTargetValue (
            dsp::exactGainFromDb (juce::jlimit (-maxCorrectionDb, maxCorrectionDb, in - out)));
    }

    float* io[2] = { channels > 0 ? block.getWritePointer (0) : nullptr, channels > 1 ? block.getWritePointer (1) : nullptr };
    double outputSumOfSquares = 0.0;

    // The ceiling's curve at one sample: the hard limit, blended with a soft knee that starts 1.5 dB
    // below the ceiling (never above -2.5 dBFS) and bends towards it with a continuous slope.
    auto knee = [] (float s, float ceiling, float kneeStart) noexcept {
        // The soft curve leaves the knee's start with slope 1 and only approaches the ceiling;
        // with a -0.3 dBFS ceiling (0.966) the knee starts at 0.750, and a magnitude of 1.2
        // becomes 0.939.
        const float kneeSpan = ceiling - kneeStart;
        float soft = s;
        if (const float magnitude = std::abs (s); magnitude > kneeStart)
            soft = std::copysign (
                std::min (ceiling, kneeStart + kneeSpan * (1.0f - std::exp (-(magnitude - kneeStart) / kneeSpan))), s);
        return soft;
    };
    auto limit = [knee] (float s, float ceiling, float softness) noexcept {
        const float hard = juce::jlimit (-ceiling, ceiling, s);
        // A softness of 0 returns the exact hard clamp; between 0 and 1 the smoothed softness
        // crossfades the two curves, so toggling the soft clip never jumps.
        if (softness == 0.0f)
            return hard;
        const float soft = knee (s, ceiling, std::min (ceiling * 0.84139514f, 0.749894202f));
        return hard + (soft - hard) * softness;
    };

    // When nothing is ramping, every smoother's target equals its current value, so the targets
    // can be read once for the whole block.
    const bool settled = ! makeupSmoother.isSmoothing() && ! outputGainSmoother.isSmoothing()
                         && ! autoLevelSmoother.isSmoothing() && ! softClipSmoother.isSmoothing()
                         && ! ceilingSmoother.isSmoothing();
    if (settled)
    {
        // Nothing moves in this block: a plain loop per channel.
        const float trim = makeupSmoother.getTargetValue() * outputGainSmoother.getTargetValue();
        const float autoGain = autoLevelSmoother.getTargetValue();
        const float softness = softClipSmoother.getTargetValue();
        const float ceiling = ceilingSmoother.getTargetValue();
        // Several samples a step, lane by lane as the one-sample form; the squares (exact in
        // double) are summed in the samples' order, and the knee's exponential is the library's,
        // taken only in the lanes past the knee's start.
        using V = dsp::FloatLanesOf<target>;
        constexpr int width = (int) (sizeof (V) / sizeof (float));
        const float kneeStart = std::min (ceiling * 0.84139514f, 0.749894202f);
        for (int ch = 0; ch < channels; ++ch)
        {
            float* x = io[ch];
            double sum = 0.0;
            int k = 0;
            // The vector loop covers whole lane groups, and the scalar loop below handles the
            // rest; 515 samples at 8 lanes take 64 vector steps and 3 scalar ones.
            for (; k + width <= numSamples; k += width)
            {
                const V s = dsp::loadFloats<V> (x + k) * trim;
                for (int j = 0; j < width; ++j)
                    sum += (double) s[j] * (double) s[j];
                const V g = s * autoGain;
                // V{} is a zero vector, so ceiling - V{} spreads the scalar across all lanes
                // before the lane-wise select.
                const V hard = g < -ceiling ? -ceiling - V {} : ceiling < g ? ceiling - V {} : g;
                V y = hard;
                if (softness != 0.0f)
                {
                    V soft = g;
                    // Lanes at or below the knee's start keep g, which is what knee would return
                    // for them anyway.
                    const auto past = dsp::absOf (g) > kneeStart;
                    for (int j = 0; j < width; ++j)
                        if (past[j] != 0)
                            soft[j] = knee (g[j], ceiling, kneeStart);
                    y = hard + (soft - hard) * softness;
                }
                dsp::storeFloats (x + k, y);
            }
            for (; k < numSamples; ++k)
            {
                const float s = x[k] * trim;
                sum += (double) s * (double) s;
                x[k] = limit (s * autoGain, ceiling, softness);
            }
            // The squares are of the trimmed signal before the auto gain and the clip, so the
            // output reference never includes the correction it steers.
            outputSumOfSquares += sum;
        }
    }
    else
    {
        // Each smoother advances once per sample, and that value is shared by both channels so
        // they stay matched while ramping.
        for (int k = 0; k < numSamples; ++k)
        {
            const float trim = makeupSmoother.getNextValue() * outputGainSmoother.getNextValue();
            const float autoGain = autoLevelSmoother.getNextValue();
            const float softness = softClipSmoother.getNextValue();
            const float ceiling = ceilingSmoother.getNextValue();
            for (int ch = 0; ch < channels; ++ch)
            {
                const float s = io[ch][k] * trim;
                outputSumOfSquares += (double) s * (double) s;
                io[ch][k] = limit (s * autoGain, ceiling, softness);
            }
        }
    }

    // The references only move while the input is above the floor, so pauses leave them, and with
    // them the auto level, where they were.
    if (rawInputRms > referenceFloor && channels > 0)
    {
        const int hostSamples = numSamples / std::max (1, oversamplingFactor);
        const auto outputRms = (float) std::sqrt (outputSumOfSquares / std::max (1, numSamples * channels));
        // This is a one-pole average with a 0.8 s time constant at the host rate; 512 host samples
        // at 48 kHz give alpha ≈ 0.9868.
        const auto alpha = (float) std::exp (-hostSamples / (0.8 * std::max (hostSampleRate, 1.0)));
        autoLevelInputRef = alpha * autoLevelInputRef + (1.0f - alpha) * rawInputRms;
        autoLevelOutputRef = alpha * autoLevelOutputRef + (1.0f - alpha) * outputRms;
    }
}

// This defines processOnBaseline and processOnAvx2, each running processBody for its own target.
ORLISK_SIMD_DEFINE_PER_TARGET (OutputStage, processOn, processBody,
                    (juce::AudioBuffer<float> & block, int numChannels, int numSamples, float rawInputRms),
                    (block, numChannels, numSamples, rawInputRms))

} // namespace orlisk
