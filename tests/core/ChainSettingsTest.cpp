// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ChainSettings.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace orlisk;
using namespace orlisk::test;

namespace
{
// Each stage's share of the settings the processor makes from a snapshot.
void take (DehumDSP& s, const ParameterSnapshot& p) { s.settings = ChainSettings::from (p).dehum; }
void take (DenoiseDSP& s, const ParameterSnapshot& p) { s.settings = ChainSettings::from (p).denoise; }
void take (VoiceGateDSP& s, const ParameterSnapshot& p) { s.settings = ChainSettings::from (p).gate; }
void take (CoreVoiceDSP& s, const ParameterSnapshot& p) { s.settings = ChainSettings::from (p).voice; }
void take (WidthSpaceDSP& s, const ParameterSnapshot& p) { s.settings = ChainSettings::from (p).widthSpace; }
void take (DensityDSP& s, const ParameterSnapshot& p) { s.settings = ChainSettings::from (p).density; }
void take (OutputStage& s, const ParameterSnapshot& p) { s.settings = ChainSettings::from (p).output; }

// Every spec is for two channels, and the block size given here caps what process is later handed;
// the renders below use 512.
juce::dsp::ProcessSpec specOf (double rate, int maxBlock) { return { rate, (juce::uint32) maxBlock, 2 }; }

// A stage left at its own default settings sounds as the same stage set from the parameter table's
// defaults: the two cannot drift apart unnoticed.
template <typename Stage> void expectDefaultsAgree (double rate)
{
    // Renders the same seeded stereo noise through a new stage each time, either left untouched or
    // given the table's defaults. The two calls then differ only in where the settings came from.
    auto render = [rate] (bool fromTable) {
        auto stage = std::make_unique<Stage>();
        if (fromTable)
            take (*stage, ParameterSnapshot::defaults());
        // Only the output stage takes an extra argument on prepare and process. if constexpr keeps
        // the branch that does not apply from being compiled for each stage type.
        if constexpr (std::is_same_v<Stage, OutputStage>)
            stage->prepare (specOf (rate, 512), 2);
        else
            stage->prepare (specOf (rate, 512));
        auto buffer = stereo (noise (3, 8192, 0.3f), noise (4, 8192, 0.3f));
        // 8192 is 16 times 512, so full blocks cover the buffer with no short block at the end.
        for (int pos = 0; pos < buffer.getNumSamples(); pos += 512)
        {
            // The view shares the buffer's channel pointers, starting at pos, so each block is
            // processed in place.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, pos, 512);
            if constexpr (std::is_same_v<Stage, OutputStage>)
                stage->process (view, 2, 512, 0.1f);
            else
                stage->process (view, 2, 512);
        }
        return buffer;
    };
    const auto own = render (false);
    const auto table = render (true);
    // Exact equality on purpose: both runs start from the same input and a new stage, so matching
    // settings must give bit-identical output.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < own.getNumSamples(); ++i)
            ASSERT_EQ (own.getSample (ch, i), table.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}
} // namespace

TEST (ChainSettings, stageDefaultsAreTheParameterTablesDefaults)
{
    expectDefaultsAgree<DehumDSP> (48000.0);
    expectDefaultsAgree<DenoiseDSP> (48000.0);
    expectDefaultsAgree<VoiceGateDSP> (48000.0);
    expectDefaultsAgree<CoreVoiceDSP> (48000.0);
    expectDefaultsAgree<WidthSpaceDSP> (48000.0);
    expectDefaultsAgree<DensityDSP> (96000.0);
    expectDefaultsAgree<OutputStage> (96000.0);
}
