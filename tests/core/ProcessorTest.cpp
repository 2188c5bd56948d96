// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace orlisk::test;

// Checks what a host reads before it plays: the name, a tail of 0.8 s, no MIDI in or out, an
// editor, the bypass parameter being the very object the parameter tree holds under "bypass",
// program 0 as the current program, and one bus each way named Input and Output.
TEST (Processor, answersTheHostWithItsIdentity)
{
    HalvernOrliskAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "ORLISK");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.8);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    ASSERT_NE (processor.getBypassParameter(), nullptr);
    EXPECT_EQ (processor.getBypassParameter(), processor.apvts.getParameter ("bypass"));
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_GE (processor.getNumPrograms(), 1);
    // Each program index the processor reports must have a name a host can list, so none may be
    // empty.
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        EXPECT_TRUE (processor.getProgramName (i).isNotEmpty());

    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    // With no layout given, both buses are stereo.
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

// From the table, a layout passes only when both buses are enabled, each is mono or stereo, and
// the input has no more channels than the output; stereo to mono fails, and so do LCR, quad and
// 5.1 on either side.
TEST (Processor, acceptsMonoAndStereoLayoutsOnly)
{
    using Set = juce::AudioChannelSet;
    const struct
    {
        Set in, out;
        bool supported;
    } cases[] = {
        { Set::mono(), Set::mono(), true },         { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), true },     { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },  { Set::disabled(), Set::mono(), false },
        { Set::stereo(), Set::disabled(), false },  { Set::createLCR(), Set::createLCR(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false }, { Set::mono(), Set::create5point1(), false },
    };

    HalvernOrliskAudioProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // The streamed descriptions name the failing pair in the test output.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

// The table fits 2 ms of lookahead with the fraction dropped and at least one sample: 44100 Hz
// gives 88.2, kept as 88, while 100 Hz gives 0.2, raised to 1.
TEST (Processor, lookaheadPartOfLatencyFollowsTheRate)
{
    const struct
    {
        double rate;
        int samples;
    } cases[] = { { 44100.0, 88 }, { 48000.0, 96 }, { 88200.0, 176 }, { 96000.0, 192 }, { 192000.0, 384 }, { 100.0, 1 } };
    for (const auto& c : cases)
        EXPECT_EQ (orlisk::CoreVoiceDSP::lookaheadSamples (c.rate), c.samples) << c.rate;
}

// The reported latency must be the delay the processed path really has, or the host's delay
// compensation and the bypass crossfade are off by the difference.
class ReportedLatency : public testing::TestWithParam<std::tuple<double, int>>
{
};

TEST_P (ReportedLatency, isTheMeasuredDelayOfTheProcessedPath)
{
    // The suite crosses four rates with qualities 0 and 1, which gives eight instances.
    const auto [rate, quality] = GetParam();
    HalvernOrliskAudioProcessor processor;
    setNeutral (processor);
    processor.setOversamplingQuality (quality);
    processor.prepareToPlay (rate, 256);

    const int latency = processor.getLatencySamples();
    // Quality 0 selects x2 oversampling and any other quality here selects x4.
    EXPECT_EQ (processor.getOversamplingFactor(), quality == 0 ? 2 : 4);
    // The oversampler's filters add delay, so the reported latency must exceed the lookahead
    // alone.
    EXPECT_GT (latency, orlisk::CoreVoiceDSP::lookaheadSamples (rate));

    const int n = 8192;
    const auto input = noise (3, n, 0.2f);
    auto buffer = stereo (input, input);
    processInBlocks (processor, buffer, { 256 });
    const std::vector<float> output (buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
    // Noise has no repeating shape, so the peak of the cross-correlation within 1000 samples lands
    // on the true delay of the output behind the input.
    EXPECT_EQ (lagByCrossCorrelation (input, output, 1000), latency);
}

INSTANTIATE_TEST_SUITE_P (RatesAndFactors, ReportedLatency,
                          testing::Combine (testing::Values (44100.0, 48000.0, 96000.0, 192000.0), testing::Values (0, 1)));

TEST (Processor, qualityChosenBeforePrepareTakesEffectAtPrepare)
{
    HalvernOrliskAudioProcessor processor;
    processor.setOversamplingQuality (1);
    // Before prepareToPlay nothing has been built, so both the latency and the factor read 0 even
    // though quality 1 was chosen.
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getOversamplingFactor(), 0);

    processor.prepareToPlay (48000.0, 512);
    // The stored quality 1 takes effect at prepare time and gives x4.
    EXPECT_EQ (processor.getOversamplingFactor(), 4);
    const int latencyAtFour = processor.getLatencySamples();

    processor.setOversamplingQuality (0); // prepared: rebuilds at once and reports the new latency
    EXPECT_EQ (processor.getOversamplingFactor(), 2);
    EXPECT_LT (processor.getLatencySamples(), latencyAtFour);
    EXPECT_EQ (processor.getOversamplingQuality(), 0);
}

TEST (Processor, choosingTheSameQualityDoesNotRebuildTheChain)
{
    // A rebuild empties the dry delay line, so a bypassed signal would restart with silence.
    HalvernOrliskAudioProcessor processor;
    // With bypass on, the output is the dry signal delayed by the latency, so a rebuild would show
    // up as silence.
    setParameter (processor, "bypass", 1);
    processor.prepareToPlay (48000.0, 512);
    const int latency = processor.getLatencySamples();

    auto first = stereo (noise (1, 2048, 0.3f), noise (2, 2048, 0.3f));
    processInBlocks (processor, first, { 512 });

    // Quality 0 is treated here as the quality already in use, so no rebuild happens and the dry
    // line keeps the tail of the first pass.
    processor.setOversamplingQuality (0);
    auto second = stereo (noise (3, 512, 0.3f), noise (4, 512, 0.3f));
    processInBlocks (processor, second, { 512 });
    // The first latency samples of the second block come from the delay line, so they are nonzero
    // only if the line survived.
    EXPECT_GT (peak (second.getReadPointer (0), latency), 0.0f);

    // Changing to 1 does rebuild, so the third block opens with a full new latency of exact
    // silence.
    processor.setOversamplingQuality (1);
    auto third = stereo (noise (5, 512, 0.3f), noise (6, 512, 0.3f));
    processInBlocks (processor, third, { 512 });
    EXPECT_EQ (peak (third.getReadPointer (0), processor.getLatencySamples()), 0.0f);
}

TEST (Processor, preparingAgainWithoutReleaseResizesEverything)
{
    HalvernOrliskAudioProcessor processor;
    setNeutral (processor);
    processor.prepareToPlay (44100.0, 1024);
    // The second prepare comes at a new rate and block size with no release in between, so every
    // line and filter must resize to it.
    processor.prepareToPlay (96000.0, 64);
    EXPECT_EQ (processor.getLatencySamples() - orlisk::CoreVoiceDSP::lookaheadSamples (96000.0) > 0, true);

    auto buffer = stereo (sine (1000.0, 96000.0, 64 * 40, 0.3f), sine (1000.0, 96000.0, 64 * 40, 0.3f));
    processInBlocks (processor, buffer, { 64 });
    // 2560 samples of a 1 kHz sine at 0.3 are sent; samples 2048 to 2559 lie well past the latency
    // and must carry nearly the full level.
    EXPECT_GT (peak (buffer.getReadPointer (0) + 2048, 512), 0.25f);
}

// A host clears tails with reset(): the room's tail, the lines and the filters of the block before
// are gone from the next block, which then starts from silence as a fresh prepare would.
TEST (Processor, resetClearsEveryTailAtTheNextBlock)
{
    // Runs one second of loud noise through a full-sized room with spread and micro shift, then
    // 4096 samples of silence, and returns the larger peak of the two channels.
    auto run = [] (bool resetBetween) {
        HalvernOrliskAudioProcessor processor;
        setParameters (processor, { { "spaceEnabled", 1.0f }, { "room", 100.0f }, { "microShift", 1.0f }, { "spread", 100.0f } });
        processor.prepareToPlay (48000.0, 512);
        auto loud = stereo (noise (7, 48000, 0.5f), noise (8, 48000, 0.5f));
        processInBlocks (processor, loud, { 512 });
        if (resetBetween)
            processor.reset();
        juce::AudioBuffer<float> silence (2, 4096);
        silence.clear();
        processInBlocks (processor, silence, { 512 });
        return std::max (peak (silence.getReadPointer (0), 4096), peak (silence.getReadPointer (1), 4096));
    };
    EXPECT_GT (run (false), 1.0e-3f); // the room rings on
    // Exact zero, not merely quiet: anything left in a line or filter would show up as a nonzero
    // sample.
    EXPECT_EQ (run (true), 0.0f);
}

// A host hears of every parameter a program, a restore or an A/B swap sets, and may answer on the
// same thread by calling back in (saving its state, asking for the program). That must not wait on
// the processor's own lock, which would hang the host.
TEST (Processor, aHostMayCallBackInWhileHearingOfAChange)
{
    // The listener reenters the processor on the notifying thread; if a lock were held while
    // notifying, the test itself would hang.
    struct CallingBack : juce::AudioProcessorListener
    {
        HalvernOrliskAudioProcessor& processor;
        int calls = 0;
        explicit CallingBack (HalvernOrliskAudioProcessor& p) : processor (p) {}
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            (void) processor.getCurrentProgram();
            (void) processor.getLoadedPreset();
            ++calls;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    HalvernOrliskAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::MemoryBlock saved;
    processor.setCurrentProgram (4);
    // The state of program 4 is the reference that the restore below must reproduce.
    processor.getStateInformation (saved);

    CallingBack listener (processor);
    processor.addListener (&listener);
    // A program change, a state restore and a parameter swap are each notified, and the listener
    // calls back in during each of them.
    processor.setCurrentProgram (2);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    processor.replaceParameterState (processor.copyParameterState());
    processor.removeListener (&listener);

    // A count above zero proves the callbacks really ran while those changes were applied.
    EXPECT_GT (listener.calls, 0);
    juce::MemoryBlock after;
    processor.getStateInformation (after);
    // After all three changes the saved state comes back byte for byte, so a reentrant call
    // altered nothing.
    EXPECT_EQ (after, saved);
}

// The gate's and the leveler's reductions as the processor publishes them for the meters.
TEST (Processor, gateAndLevelerReductionsReachThePublishedMeters)
{
    HalvernOrliskAudioProcessor processor;
    setNeutral (processor);
    // Gate and compress are at full strength so that both reductions are large enough to measure.
    setParameters (processor, { { "gate", 100 }, { "compress", 100 } });
    processor.prepareToPlay (48000.0, 512);

    // A loud phrase, then a quiet tail the gate closes on.
    auto input = noise (3, 48000, 0.9f);
    // 96000 samples is 2 s of a 1 kHz tone at -45 dB, quiet enough for the gate to close on.
    const auto tail = sine (1000.0, 48000.0, 96000, juce::Decibels::decibelsToGain (-45.0f));
    input.insert (input.end(), tail.begin(), tail.end());
    // Only the first 48000 samples, the loud noise, go into this first pass.
    auto loud = stereo (std::vector<float> (input.begin(), input.begin() + 48000),
                        std::vector<float> (input.begin(), input.begin() + 48000));
    processInBlocks (processor, loud, { 512 });
    // After one second of noise at 0.9, the leveler's published reduction must lie between 7 and
    // 8.8 dB.
    EXPECT_GT (processor.getMeters().levelerReductionDb, 7.0f);
    EXPECT_LT (processor.getMeters().levelerReductionDb, 8.8f);

    auto quiet = stereo (tail, tail);
    processInBlocks (processor, quiet, { 512 });
    // After two seconds of the quiet tone, the published gate reduction settles at 24 dB, within
    // 0.1 dB.
    EXPECT_NEAR (processor.getMeters().gateReductionDb, 24.0f, 0.1f);
}
