// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Stages set up as the processor sets them up, from their own settings: nothing of the plug-in.

#include "dsp/OutputStage.h"

#include <juce_dsp/juce_dsp.h>

namespace orlisk::test
{

inline juce::dsp::ProcessSpec specOf (double rate, int maxBlock) { return { rate, (juce::uint32) maxBlock, 2 }; }

// Settings with some of them changed: `with (restingVoice(), [] (auto& s) { s.compress = 100; })`.
template <typename Settings, typename Change> Settings with (Settings settings, Change&& change)
{
    change (settings);
    return settings;
}

// A host-rate stage (or Density at the rate given) prepared with these settings.
template <typename Stage>
void prepareStage (Stage& stage, double rate, int maxBlock, const typename Stage::Settings& settings)
{
    stage.settings = settings;
    stage.prepare (specOf (rate, maxBlock));
}

template <typename Stage>
void processStage (Stage& stage, juce::AudioBuffer<float>& buffer, int channels, int numSamples,
                   const typename Stage::Settings& settings)
{
    stage.settings = settings;
    stage.process (buffer, channels, numSamples);
}

// The output stage runs at the oversampled rate and measures at the host's.
inline void prepareOutput (OutputStage& stage, double hostRate, double oversampledRate,
                           const OutputStage::Settings& settings, int maxBlock = 4096)
{
    stage.settings = settings;
    stage.prepare (specOf (oversampledRate, maxBlock), juce::roundToInt (oversampledRate / hostRate));
}

inline void processOutput (OutputStage& stage, juce::AudioBuffer<float>& block, int channels, int numSamples,
                           float rawInputRms, const OutputStage::Settings& settings)
{
    stage.settings = settings;
    stage.process (block, channels, numSamples, rawInputRms);
}

} // namespace orlisk::test
