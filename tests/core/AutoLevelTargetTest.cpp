// SPDX-License-Identifier: GPL-3.0-or-later
// Auto Level aimed at a loudness target: the demo voice, looped to a minute, at levels that put
// the chain's output at -26, -20 and -14 LUFS with Auto Level off, comes out at the target where the
// gap lies within Auto Level's range, holds its gain through a pause, and glides to a new target.

#include "Loudness.h"
#include "ProcessorSetup.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

using namespace orlisk::test;

namespace
{
constexpr int blockSize = 512;
constexpr int minus16Lufs = 2; // the autoLevelTarget item
constexpr int minus20Lufs = 5;

juce::AudioBuffer<float> demoVoice (double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (juce::File (ORLISK_SOURCE_DIR).getChildFile ("resources/demo/demo-voice.flac")));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> voice ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&voice, 0, voice.getNumSamples(), 0, true, true);
    rate = reader->sampleRate;
    return voice;
}

// The voice repeated to `seconds`, times `gain`; with a pause, `pauseSeconds` of quiet room noise
// (-60 dBFS) replace the voice from `pauseStart` on.
juce::AudioBuffer<float> looped (const juce::AudioBuffer<float>& voice, double rate, double seconds, float gain,
                                 double pauseStart = 0.0, double pauseSeconds = 0.0)
{
    const int total = (int) (seconds * rate);
    juce::AudioBuffer<float> out (2, total);
    const auto room = noise (7, total, 0.001f * std::sqrt (3.0f)); // uniform noise of -60 dBFS RMS
    for (int i = 0; i < total; ++i)
    {
        const double t = i / rate;
        const bool paused = t >= pauseStart && t < pauseStart + pauseSeconds;
        for (int ch = 0; ch < 2; ++ch)
            out.setSample (ch, i,
                           paused ? room[(size_t) i] : gain * voice.getSample (ch, i % voice.getNumSamples()));
    }
    return out;
}

struct Run
{
    juce::AudioBuffer<float> output;
    std::vector<float> gainDb; // Auto Level's gain after each block
};

// Factory program 0 over the input, with Auto Level as given; `atBlock` may change parameters
// between blocks.
template <typename Hook>
Run process (const juce::AudioBuffer<float>& input, double rate, bool autoLevel, int target, Hook atBlock)
{
    HalvernOrliskAudioProcessor processor;
    processor.setCurrentProgram (0);
    setParameters (processor, { { "autoLevel", autoLevel ? 1.0f : 0.0f }, { "autoLevelTarget", (float) target } });
    processor.prepareToPlay (rate, blockSize);
    Run run { input, {} };
    juce::MidiBuffer midi;
    for (int pos = 0, block = 0; pos < run.output.getNumSamples(); pos += blockSize, ++block)
    {
        atBlock (processor, block);
        const int n = std::min (blockSize, run.output.getNumSamples() - pos);
        juce::AudioBuffer<float> view (run.output.getArrayOfWritePointers(), 2, pos, n);
        processor.processBlock (view, midi);
        run.gainDb.push_back (juce::Decibels::gainToDecibels (
            processor.getOutputStage().autoLevelSmoother.getCurrentValue(), -100.0f));
    }
    return run;
}

Run process (const juce::AudioBuffer<float>& input, double rate, bool autoLevel, int target)
{
    return process (input, rate, autoLevel, target, [] (HalvernOrliskAudioProcessor&, int) {});
}

orlisk::render::LoudnessFigures measure (const juce::AudioBuffer<float>& signal, double rate, double fromSeconds)
{
    orlisk::render::LoudnessMeter meter (2, rate);
    const int start = (int) (fromSeconds * rate);
    meter.add (signal, start, signal.getNumSamples() - start);
    return meter.figures();
}

// The input gain that puts the chain's output (Auto Level off) at `lufs`, found on one pass of the
// voice (the loop repeats it).
float gainForChainLoudness (const juce::AudioBuffer<float>& voice, double rate, double lufs)
{
    double gainDb = 0.0;
    for (int i = 0; i < 6; ++i)
    {
        const auto in = looped (voice, rate, voice.getNumSamples() / rate, juce::Decibels::decibelsToGain ((float) gainDb));
        const auto measured = *measure (process (in, rate, false, 0).output, rate, 0.0).integratedLufs;
        if (std::abs (measured - lufs) < 0.1)
            break;
        gainDb += lufs - measured;
    }
    return juce::Decibels::decibelsToGain ((float) gainDb);
}

class AutoLevelTarget : public ::testing::Test
{
protected:
    void SetUp() override
    {
        voice = demoVoice (rate);
        ASSERT_GT (voice.getNumSamples(), 0);
    }
    double rate = 0.0;
    juce::AudioBuffer<float> voice;
};
} // namespace

TEST_F (AutoLevelTarget, theLastHalfMinuteReachesTheTargetWithinRangeAndTheTruePeakStaysUnderTheCeiling)
{
    constexpr double target = -16.0, range = 9.0, ceilingDb = -0.3; // program 0's ceiling
    for (const double chainLufs : { -26.0, -20.0, -14.0 })
    {
        SCOPED_TRACE ("chain output at " + juce::String (chainLufs) + " LUFS");
        const float gain = gainForChainLoudness (voice, rate, chainLufs);
        const auto input = looped (voice, rate, 60.0, gain);
        const auto off = measure (process (input, rate, false, 0).output, rate, 30.0);
        ASSERT_NEAR (*off.integratedLufs, chainLufs, 0.5);

        const auto on = process (input, rate, true, minus16Lufs);
        const auto last = measure (on.output, rate, 30.0);
        // Beyond the range the gain stops at its end and the output falls short by the rest.
        const double reachable = chainLufs + juce::jlimit (-range, range, target - chainLufs);
        std::cout << "[ figures  ] chain " << chainLufs << " LUFS: last 30 s " << *last.integratedLufs
                  << " LUFS, true peak " << measure (on.output, rate, 0.0).truePeakDbtp << " dBTP, gain "
                  << on.gainDb.back() << " dB\n";
        EXPECT_NEAR (*last.integratedLufs, reachable, 1.0);
        EXPECT_LT (measure (on.output, rate, 0.0).truePeakDbtp, ceilingDb);
    }
}

TEST_F (AutoLevelTarget, aPauseOfRoomNoiseRaisesTheGainByNoMoreThanOneDb)
{
    const float gain = gainForChainLoudness (voice, rate, -20.0);
    const double pauseStart = 25.0, pauseSeconds = 10.0;
    const auto run = process (looped (voice, rate, 60.0, gain, pauseStart, pauseSeconds), rate, true, minus16Lufs);
    const auto blockAt = [this] (double seconds) { return (size_t) (seconds * rate / blockSize); };
    const float before = run.gainDb[blockAt (pauseStart)];
    float highest = before;
    for (size_t b = blockAt (pauseStart); b < blockAt (pauseStart + pauseSeconds); ++b)
        highest = std::max (highest, run.gainDb[b]);
    std::cout << "[ figures  ] gain " << before << " dB at the pause, at most " << highest << " dB in it\n";
    EXPECT_GT (before, 2.0f); // the voice was being raised towards the target
    EXPECT_LE (highest - before, 1.0f);
}

TEST_F (AutoLevelTarget, aNewTargetMidFileGlidesWithoutAClick)
{
    const float gain = gainForChainLoudness (voice, rate, -20.0);
    const double change = 30.0;
    const auto changeBlock = (int) (change * rate / blockSize);
    const auto run = process (looped (voice, rate, 40.0, gain), rate, true, minus16Lufs,
                              [changeBlock] (HalvernOrliskAudioProcessor& p, int block)
                              {
                                  if (block == changeBlock)
                                      setParameter (p, "autoLevelTarget", (float) minus20Lufs);
                              });
    const float before = run.gainDb[(size_t) changeBlock - 1];
    float largestMove = 0.0f;
    for (size_t b = (size_t) changeBlock; b < run.gainDb.size(); ++b)
        largestMove = std::max (largestMove, std::abs (run.gainDb[b] - run.gainDb[b - 1]));
    EXPECT_LT (largestMove, 0.1f); // a glide over about a second, never a jump
    EXPECT_NEAR (run.gainDb.back(), before - 4.0f, 1.0f);

    // No step in the output around the change beyond what the voice itself makes before it.
    const auto at = [this] (double seconds) { return (int) (seconds * rate); };
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LE (largestStep (run.output.getReadPointer (ch, at (change)), at (2.0)),
                   largestStep (run.output.getReadPointer (ch, at (5.0)), at (change - 5.0)));
}

TEST_F (AutoLevelTarget, theRenderToolSetsTheTargetAsAnyParameter)
{
    HalvernOrliskAudioProcessor processor;
    EXPECT_EQ (orlisk::render::applyParameterSetting (processor, "autoLevelTarget", "2"), juce::String());
    EXPECT_EQ (processor.apvts.getParameter ("autoLevelTarget")->getCurrentValueAsText(), "-16 LUFS");
    EXPECT_NE (orlisk::render::applyParameterSetting (processor, "autoLevelTarget", "8"), juce::String());
    EXPECT_EQ (processor.apvts.getParameter ("autoLevelTarget")->getCurrentValueAsText(), "-16 LUFS");
}
