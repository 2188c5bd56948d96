// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Stages driven by a parameter snapshot, as the processor drives them: the snapshot becomes each
// stage's settings through the one conversion the processor uses, so a test names controls by ID.

#include "core/ChainSettings.h"

#include <juce_dsp/juce_dsp.h>

namespace orlisk::test
{

inline void take (VoiceGateDSP& s, const ParameterSnapshot& p) { s.settings = ChainSettings::from (p).gate; }
inline void take (CoreVoiceDSP& s, const ParameterSnapshot& p) { s.settings = ChainSettings::from (p).voice; }
inline void take (WidthSpaceDSP& s, const ParameterSnapshot& p) { s.settings = ChainSettings::from (p).widthSpace; }
inline void take (DensityDSP& s, const ParameterSnapshot& p) { s.settings = ChainSettings::from (p).density; }
inline void take (OutputStage& s, const ParameterSnapshot& p) { s.settings = ChainSettings::from (p).output; }

inline juce::dsp::ProcessSpec specOf (double rate, int maxBlock) { return { rate, (juce::uint32) maxBlock, 2 }; }

// A host-rate stage (or Density at the rate given) prepared with the snapshot's settings.
template <typename Stage> void prepareStage (Stage& stage, double rate, int maxBlock, const ParameterSnapshot& p)
{
    take (stage, p);
    stage.prepare (specOf (rate, maxBlock));
}

template <typename Stage>
void processStage (Stage& stage, juce::AudioBuffer<float>& buffer, int channels, int numSamples, const ParameterSnapshot& p)
{
    take (stage, p);
    stage.process (buffer, channels, numSamples);
}

// The output stage runs at the oversampled rate and measures at the host's.
inline void prepareOutput (OutputStage& stage, double hostRate, double oversampledRate, const ParameterSnapshot& p,
                           int maxBlock = 4096)
{
    take (stage, p);
    stage.prepare (specOf (oversampledRate, maxBlock), juce::roundToInt (oversampledRate / hostRate));
}

inline void processOutput (OutputStage& stage, juce::AudioBuffer<float>& block, int channels, int numSamples,
                           float rawInputRms, const ParameterSnapshot& p)
{
    take (stage, p);
    stage.process (block, channels, numSamples, rawInputRms);
}

} // namespace orlisk::test
