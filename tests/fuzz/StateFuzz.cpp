// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as host state: the decoder and setStateInformation must neither crash nor hang,
// a refused state must change nothing, and whatever is restored must leave every parameter inside
// its range, save again as a state (with the name of the loaded preset) and keep the audio finite.

#include "core/PluginProcessor.h"
#include "core/StateCodec.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce; // parameters notify through the message manager
    HalvernOrliskAudioProcessor processor;
    juce::AudioBuffer<float> block { 2, 64 };
    juce::MidiBuffer midi;

    // Prepared, so a state that changes the oversampling quality re-prepares the chain.
    Fixture() { processor.prepareToPlay (48000.0, block.getNumSamples()); }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

struct Observed
{
    std::array<float, orlisk::numParameters> values {};
    int program = 0, quality = 0;
    orlisk::state::LoadedPreset loaded;

    bool operator== (const Observed& other) const
    {
        return values == other.values && program == other.program && quality == other.quality
               && loaded.name == other.loaded.name && loaded.changed == other.loaded.changed;
    }
};

Observed observe (HalvernOrliskAudioProcessor& processor)
{
    Observed o;
    for (const auto& info : orlisk::parameterTable)
        o.values[(size_t) orlisk::indexOf (info.param)] =
            processor.apvts.getRawParameterValue (orlisk::idOf (info.param))->load();
    o.program = processor.getCurrentProgram();
    o.quality = processor.getOversamplingQuality();
    o.loaded = processor.getLoadedPreset();
    return o;
}

void require (bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf (stderr, "state fuzz: %s\n", what);
    std::abort();
}

void requireInRange (const Observed& o)
{
    for (const auto& info : orlisk::parameterTable)
    {
        const float v = o.values[(size_t) orlisk::indexOf (info.param)];
        require (std::isfinite (v) && v >= info.minValue && v <= info.maxValue, "a parameter outside its range");
        if (info.kind != orlisk::ParamKind::floating)
            require (v == std::floor (v), "a choice or switch between its values");
    }
    require (o.program >= 0 && o.program < 7, "a program index outside the factory programs");
    require (o.quality == 0 || o.quality == 1, "an oversampling quality other than 0 or 1");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    auto& f = fixture();
    auto& processor = f.processor;
    const auto before = observe (processor);

    const auto decoded = orlisk::state::decode (data, (int) size);
    processor.setStateInformation (data, (int) size);
    const auto after = observe (processor);

    if (! decoded)
        require (after == before, "a refused state changed the processor");
    else
        require (after.program == decoded->factoryPresetIndex && after.quality == decoded->oversamplingQuality,
                 "the restored program or quality differs from the decoded one");
    requireInRange (after);

    // What it saves now is a state, and restoring that changes nothing.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    require (orlisk::state::decode (saved.getData(), (int) saved.getSize()).has_value(),
             "a saved state does not decode");
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    require (observe (processor) == after, "restoring a saved state changed it");

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < f.block.getNumSamples(); ++i)
            f.block.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (i + 7 * ch)));
    processor.processBlock (f.block, f.midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < f.block.getNumSamples(); ++i)
            require (std::isfinite (f.block.getSample (ch, i)), "audio that is not finite after a restore");
    return 0;
}
