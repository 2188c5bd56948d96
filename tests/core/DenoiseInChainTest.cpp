// SPDX-License-Identifier: GPL-3.0-or-later
// Denoise in the processor: its latency is the host's only while it is on, and turning it on or off
// while a voice runs makes no click and leaves, once off, exactly the chain without it.
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace orlisk::test;

namespace
{
struct LatencyHeard : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            heard.push_back (p->getLatencySamples());
    }
    std::vector<int> heard;
};

// Copies `from` .. `from + length` of `source` into a block, runs it, and writes it back.
void processStretch (HalvernOrliskAudioProcessor& p, juce::AudioBuffer<float>& source, int from, int length, int block)
{
    juce::AudioBuffer<float> view (source.getArrayOfWritePointers(), 2, from, length);
    processInBlocks (p, view, { block });
}
} // namespace

TEST (DenoiseInChain, itsLatencyIsTheHostsOnlyWhileItIsOn)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        HalvernOrliskAudioProcessor processor;
        setNeutral (processor);
        processor.prepareToPlay (rate, 256);
        const int without = processor.getLatencySamples();
        const int denoise = orlisk::DenoiseDSP::latencySamples (rate);
        EXPECT_LE (denoise, (int) std::ceil (0.0105 * rate)) << rate;

        LatencyHeard host;
        processor.addListener (&host);
        auto block = stereo (noise (1, 256, 0.1f), noise (2, 256, 0.1f));
        setParameter (processor, "denoise", 40.0f);
        EXPECT_EQ (processor.getLatencySamples(), without + denoise) << rate;
        processInBlocks (processor, block, { 256 });
        EXPECT_EQ (processor.getChainLatencySamples(), without + denoise) << rate;
        setParameter (processor, "denoise", 70.0f); // still on: the host hears nothing
        setParameter (processor, "denoise", 0.0f);
        EXPECT_EQ (processor.getLatencySamples(), without) << rate;
        processInBlocks (processor, block, { 256 });
        EXPECT_EQ (processor.getChainLatencySamples(), without) << rate;
        EXPECT_EQ (host.heard, (std::vector<int> { without + denoise, without })) << rate;
        processor.removeListener (&host);

        // Prepared while on, it reports its latency from the start.
        processor.prepareToPlay (rate, 256);
        setParameter (processor, "denoise", 30.0f);
        processor.prepareToPlay (rate, 512);
        EXPECT_EQ (processor.getLatencySamples(), without + denoise) << rate;
    }
}

// Bypassed, the output is the input delayed by exactly the latency reported, Denoise on or off, and
// the dry path follows the chain's fade between them.
TEST (DenoiseInChain, bypassedOutputIsTheInputDelayedByTheReportedLatency)
{
    constexpr double rate = 48000.0;
    const int n = 48000, switchAt = 12000, settled = 36000;
    const auto left = voiceLike (3, rate, n, 0.3f), right = voiceLike (4, rate, n, 0.3f);

    HalvernOrliskAudioProcessor processor;
    setParameters (processor, { { "bypass", 1.0f }, { "denoise", 60.0f } });
    processor.prepareToPlay (rate, 512);
    const int on = processor.getLatencySamples();

    auto out = stereo (left, right);
    processStretch (processor, out, 0, switchAt, 512);
    setParameter (processor, "denoise", 0.0f);
    const int off = processor.getLatencySamples();
    ASSERT_LT (off, on);
    processStretch (processor, out, switchAt, n - switchAt, 512);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& in = ch == 0 ? left : right;
        const float* y = out.getReadPointer (ch);
        for (int i = on; i < switchAt; ++i)
            ASSERT_EQ (y[i], in[(size_t) (i - on)]) << "channel " << ch << " sample " << i;
        for (int i = settled; i < n; ++i)
            ASSERT_EQ (y[i], in[(size_t) (i - off)]) << "channel " << ch << " sample " << i;
        EXPECT_LT (largestStepAgainstOwn (y, in, off, on - off + 64), 1.5f) << "channel " << ch;
    }
}

// Turned on and off again in the middle of a voice: no step the voice does not make, and once
// off and faded out, sample for sample the chain that never had it.
TEST (DenoiseInChain, onAndOffWhileAVoiceRunsMakesNoClickAndLeavesTheChainAsBefore)
{
    constexpr double rate = 48000.0;
    const int n = 72000, onAt = 9000, offAt = 30000, settled = 54000;
    auto voice = voiceLike (5, rate, n, 0.25f);
    const auto hiss = noise (6, n, 0.01f);
    for (int i = 0; i < n; ++i)
        voice[(size_t) i] += hiss[(size_t) i];

    HalvernOrliskAudioProcessor reference, switched;
    for (auto* p : { &reference, &switched })
    {
        setNeutral (*p);
        p->prepareToPlay (rate, 480);
    }
    const int latency = reference.getLatencySamples();

    auto expected = stereo (voice, voice);
    processInBlocks (reference, expected, { 480 });

    auto out = stereo (voice, voice);
    processStretch (switched, out, 0, onAt, 480);
    setParameter (switched, "denoise", 100.0f);
    processStretch (switched, out, onAt, offAt - onAt, 480);
    EXPECT_GT (switched.getDenoiseReadout().reductionDb.load(), 0.25f); // the hiss between the harmonics
    setParameter (switched, "denoise", 0.0f);
    processStretch (switched, out, offAt, n - offAt, 480);

    for (int ch = 0; ch < 2; ++ch)
    {
        const float* y = out.getReadPointer (ch);
        for (int i = 0; i < onAt; ++i)
            ASSERT_EQ (y[i], expected.getSample (ch, i)) << i;
        for (int i = settled; i < n; ++i)
            ASSERT_EQ (y[i], expected.getSample (ch, i)) << i;
        const int denoiseLatency = orlisk::DenoiseDSP::latencySamples (rate);
        EXPECT_LT (largestStepAgainstOwn (y, voice, latency, denoiseLatency + 64), 1.5f) << "channel " << ch;
    }
}
