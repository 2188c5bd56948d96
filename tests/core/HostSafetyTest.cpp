// SPDX-License-Identifier: GPL-3.0-or-later
// The processor as the port builds and careless hosts use it: values set on the audio thread,
// restores that are refused, rates it does not run at, hosts that process in double.
#include "core/FactoryPresets.h"
#include "core/Parameters.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orlisk::test;
using orlisk::Param;

namespace
{
float treeValue (HalvernOrliskAudioProcessor& p, Param param)
{
    return p.apvts.getRawParameterValue (orlisk::idOf (param))->load();
}

// The samples the chain gives for a snapshot of settings, through one processor.
std::vector<float> render (HalvernOrliskAudioProcessor& processor, const std::vector<float>& input)
{
    auto buffer = stereo (input, input);
    processInBlocks (processor, buffer, { 256 });
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}
} // namespace

// A value a port sets on the audio thread is the one the chain runs on at once, and once delivered
// it is exactly what the parameter tree holds: the sound does not move when listeners hear of it.
TEST (HostSafety, aValueSetOnTheAudioThreadIsTheOneTheTreeHoldsOnceDelivered)
{
    const float fractions[] { 0.0f, 0.013f, 0.25f, 0.5f, 0.77f, 0.999f, 1.0f };
    HalvernOrliskAudioProcessor viaPort, viaHost;
    for (const auto& info : orlisk::parameterTable)
        for (float f : fractions)
        {
            const float top = info.kind == orlisk::ParamKind::floating ? info.maxValue
                              : info.kind == orlisk::ParamKind::choice ? (float) (info.numItems - 1)
                                                                       : 1.0f;
            const float bottom = info.kind == orlisk::ParamKind::floating ? info.minValue : 0.0f;
            const float plain = bottom + f * (top - bottom);
            viaPort.setParameterOnAudioThread (info.param, plain);
            viaPort.deliverParameterChanges();
            auto* parameter = viaHost.apvts.getParameter (orlisk::idOf (info.param));
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
            EXPECT_EQ (treeValue (viaPort, info.param), treeValue (viaHost, info.param)) << orlisk::idOf (info.param) << " " << plain;
        }

    // And before delivery the chain already runs on it: the same samples as a processor set directly.
    HalvernOrliskAudioProcessor pending, direct;
    for (auto* p : { &pending, &direct })
        p->prepareToPlay (48000.0, 256);
    pending.setParameterOnAudioThread (Param::outputGain, -7.3f);
    pending.setParameterOnAudioThread (Param::compress, 81.0f);
    setParameters (direct, { { "outputGain", -7.3f }, { "compress", 81.0f } });
    pending.reset();
    direct.reset();
    const auto input = voiceLike (5, 48000.0, 24000, 0.3f);
    EXPECT_EQ (render (pending, input), render (direct, input));
}

// The editor, a program or a restore after a port's change wins over it.
TEST (HostSafety, aLaterChangeOnAnotherThreadSupersedesAPendingPortValue)
{
    HalvernOrliskAudioProcessor processor;
    processor.setParameterOnAudioThread (Param::outputGain, -12.0f);
    setParameter (processor, "outputGain", 2.0f); // the editor's knob
    processor.deliverParameterChanges();
    EXPECT_FLOAT_EQ (treeValue (processor, Param::outputGain), 2.0f);

    processor.setParameterOnAudioThread (Param::inputGain, 9.0f);
    processor.setCurrentProgram (0); // delivers first, then the program sets every parameter
    EXPECT_FLOAT_EQ (treeValue (processor, Param::inputGain), orlisk::factoryPresets[0].value (Param::inputGain));
}

TEST (HostSafety, bytesThatAreNotAStateAreRefusedAndChangeNothing)
{
    HalvernOrliskAudioProcessor processor;
    setParameter (processor, "outputGain", -4.0f);
    juce::MemoryBlock before;
    processor.getStateInformation (before);
    const std::vector<std::vector<uint8_t>> junk {
        {}, { 0x56 }, std::vector<uint8_t> (64, 0xff),
        std::vector<uint8_t> ((const uint8_t*) before.getData(), (const uint8_t*) before.getData() + before.getSize() / 2),
    };
    for (const auto& bytes : junk)
    {
        EXPECT_FALSE (processor.restoreState (bytes.data(), (int) bytes.size()));
        juce::MemoryBlock after;
        processor.getStateInformation (after);
        EXPECT_EQ (after, before);
    }
    EXPECT_TRUE (processor.restoreState (before.getData(), (int) before.getSize()));
}

// A rate the chain is not designed for builds nothing: audio passes untouched, with no latency, and
// a usable rate afterwards brings the chain back.
TEST (HostSafety, anUnsupportedRateLeavesTheProcessorUnpreparedUntilAUsableOne)
{
    for (double rate : { 0.0, -48000.0, 3000.0, 1.0e9, std::nan ("") })
    {
        HalvernOrliskAudioProcessor processor;
        EXPECT_FALSE (HalvernOrliskAudioProcessor::supportsSampleRate (rate));
        processor.prepareToPlay (rate, 1 << 30);
        EXPECT_EQ (processor.getLatencySamples(), 0) << rate;
        const auto input = noise (1, 1000, 0.5f);
        auto buffer = stereo (input, input);
        processInBlocks (processor, buffer, { 1000 });
        EXPECT_EQ (std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + 1000), input) << rate;

        processor.prepareToPlay (48000.0, 512);
        EXPECT_GT (processor.getLatencySamples(), 0);
    }
}

// A host that runs in double hears exactly what a float host hears, in blocks of any length.
TEST (HostSafety, doublePrecisionBlocksSoundAsFloatBlocks)
{
    HalvernOrliskAudioProcessor inFloat, inDouble;
    for (auto* p : { &inFloat, &inDouble })
        p->prepareToPlay (48000.0, 256);
    const auto input = voiceLike (9, 48000.0, 4096, 0.4f);
    const auto expected = render (inFloat, input);

    juce::AudioBuffer<double> buffer (2, (int) input.size());
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < input.size(); ++i)
            buffer.setSample (ch, (int) i, input[i]);
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += 256)
    {
        juce::AudioBuffer<double> block (buffer.getArrayOfWritePointers(), 2, start, std::min (256, buffer.getNumSamples() - start));
        inDouble.processBlock (block, midi);
    }
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ ((float) buffer.getSample (0, (int) i), expected[i]) << i;

    // A block longer than prepared goes through in pieces.
    juce::AudioBuffer<double> longBlock (2, 3000);
    longBlock.clear();
    inDouble.processBlock (longBlock, midi);
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE (std::isfinite (longBlock.getSample (1, i)));
}
