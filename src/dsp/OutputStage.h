// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/VoiceLoudness.h"
#include "dsp/SimdDispatch.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace orlisk
{

// The oversampled end of the chain: makeup and output trim, the slow auto level (input-referenced,
// or aimed at a loudness target), and the ceiling, reached by a hard clamp, a wide-knee soft clip or a blend of the two.
// It is a clipper, not a limiter: no lookahead, attack or release. Owns the five
// oversampled-rate frame smoothers.
struct OutputStage
{
    using GainSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>;
    using MixSmoother = juce::SmoothedValue<float>;

    struct Settings
    {
        bool compressEnabled = true; // makeup belongs to the leveler: it applies only while that is on
        float makeup = 0.0f;         // dB
        float outputGain = 0.0f;     // dB
        bool autoLevel = false;
        int autoLevelTarget = 0;     // "Input", then the loudness targets
        bool softClip = true;
        float ceiling = -0.3f;       // dBFS
    };

    // Message thread, or a prepare the host makes while it does not process: 30 ms ramps (1 s for
    // the auto level) at the spec's rate, the oversampled one; the voice is measured at the host's
    // rate, oversamplingFactor times lower. Then resets.
    void prepare (const juce::dsp::ProcessSpec& oversampledSpec, int oversamplingFactor);
    // Every smoother snapped to `settings`, the auto level at unity and its references cleared.
    // Allocates nothing.
    void reset() noexcept;

    // Audio thread only: the oversampled block, numChannels (at most 2) by numSamples, as `settings`
    // asks. rawInputRms is the host block's input RMS before the input trim.
    void process (juce::AudioBuffer<float>& block, int numChannels, int numSamples, float rawInputRms) noexcept;

    Settings settings;

    GainSmoother makeupSmoother { 1.0f };
    GainSmoother outputGainSmoother { 1.0f };
    GainSmoother autoLevelSmoother { 1.0f };
    MixSmoother softClipSmoother { 0.0f };
    MixSmoother ceilingSmoother { 0.0f };

    // Auto Level's range either way, in dB.
    static constexpr float maxCorrectionDb = 9.0f;

    // The loudness of the voice before the auto level, measured while a loudness target is chosen.
    dsp::VoiceLoudness voiceLoudness;
    bool measuringVoice = false;

    float autoLevelInputRef = 0.0f;
    float autoLevelOutputRef = 0.0f;
    double hostSampleRate = 48000.0;
    int oversamplingFactor = 2;

private:
    // process, compiled for each SIMD target (SimdDispatch.h).
    ORLISK_SIMD_VARIANTS (processOn, juce::AudioBuffer<float>& block, int numChannels, int numSamples,
                          float rawInputRms)
    template <dsp::simd::Target target>
    void processBody (juce::AudioBuffer<float>& block, int numChannels, int numSamples, float rawInputRms) noexcept;
    void setTargets (const Settings& params) noexcept;
};

// Targets of the frame's gain and mix smoothers, shared by prepare (snap) and every block.
float makeupTarget (const OutputStage::Settings& params) noexcept;

// The loudness (LUFS) an autoLevelTarget choice aims at; 0 for "Input", which aims at none.
float autoLevelTargetLufs (int choice) noexcept;

} // namespace orlisk
