// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessorHarness.h"

#include <stdexcept>

namespace orlisk::test
{

void setParameter (HalvernOrliskAudioProcessor& processor, const char* id, float value)
{
    // An unknown ID throws with the ID in the message, so a misspelt control fails the test
    // instead of being ignored.
    auto* p = processor.apvts.getParameter (id);
    if (p == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    // value is in the parameter's own units. convertTo0to1 maps it through the parameter's range,
    // and setValueNotifyingHost informs listeners as a host edit would.
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

void setParameters (HalvernOrliskAudioProcessor& processor, std::initializer_list<std::pair<const char*, float>> values)
{
    for (const auto& [id, value] : values)
        setParameter (processor, id, value);
}

void setNeutral (HalvernOrliskAudioProcessor& processor)
{
    // Every control is set to 0 except ceiling, which is set to -0.1.
    setParameters (processor, { { "inputGain", 0 },      { "lowCutMode", 0 },   { "compress", 0 },   { "makeup", 0 },
                                { "gate", 0 },           { "deEsser", 0 },      { "eqEnabled", 0 },  { "broadcastFit", 0 },
                                { "microShift", 0 },     { "spread", 0 },       { "spaceEnabled", 0 }, { "room", 0 },
                                { "densityEnabled", 0 }, { "color", 0 },        { "glue", 0 },       { "outputGain", 0 },
                                { "autoLevel", 0 },      { "softClip", 0 },     { "ceiling", -0.1f }, { "bypass", 0 } });
}

bool setLayout (HalvernOrliskAudioProcessor& processor, int inputs, int outputs)
{
    juce::AudioProcessor::BusesLayout layout;
    // canonicalChannelSet gives mono for 1 and stereo for 2; the return value says whether the
    // processor accepted the pair.
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (inputs));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outputs));
    return processor.setBusesLayout (layout);
}

void processInBlocks (HalvernOrliskAudioProcessor& processor, juce::AudioBuffer<float>& buffer,
                      const std::vector<int>& blockSizes)
{
    juce::MidiBuffer midi;
    size_t next = 0;
    for (int pos = 0; pos < buffer.getNumSamples();)
    {
        // Sizes cycle and the last block is clipped to what remains: {512, 100} over 1000 samples
        // gives 512, 100, 388.
        const int n = std::min (blockSizes[next++ % blockSizes.size()], buffer.getNumSamples() - pos);
        // The view points into buffer's own channels at pos without copying, so processing happens
        // in place.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), pos, n);
        processor.processBlock (view, midi);
        pos += n;
    }
}

} // namespace orlisk::test
