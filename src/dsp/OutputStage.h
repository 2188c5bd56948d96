// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Parameters.h"
#include "dsp/VoiceLoudness.h"

#include <juce_audio_basics/juce_audio_basics.h>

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

    // Prepare: 30 ms ramps (1 s for the auto level) at the oversampled rate, every smoother
    // snapped to the present parameter values, the auto level at unity and its references cleared.
    void prepare (double hostRate, double oversampledRate, const ParameterSnapshot& params);

    // Audio thread only, once per processed block before any stage runs.
    void setTargets (const ParameterSnapshot& params) noexcept;

    // Audio thread only: the oversampled block, numChannels (at most 2) by numSamples.
    // rawInputRms is the host block's input RMS before the input trim.
    void process (juce::AudioBuffer<float>& block, int numChannels, int numSamples, float rawInputRms,
                  const ParameterSnapshot& params) noexcept;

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
};

// Targets of the frame's gain and mix smoothers, shared by prepare (snap) and every block.
float makeupTarget (const ParameterSnapshot& params) noexcept;

// The loudness (LUFS) an autoLevelTarget choice aims at; 0 for "Input", which aims at none.
float autoLevelTargetLufs (int choice) noexcept;

} // namespace orlisk
