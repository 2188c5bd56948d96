// SPDX-License-Identifier: GPL-3.0-or-later
// The processor's loudness meter as a user meets it: it agrees with orlisk-render's report on the
// same output, follows the host's transport, and starts a new take on the reset control or, when
// asked, whenever playback starts from a stop.

#include "Loudness.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"
#include "support/StateBytes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

using namespace orlisk::test;

namespace
{
// Reads the demo recording into a buffer with all its channels and passes the file's sample rate
// back through rate; if no reader can be made it returns an empty buffer and leaves rate as it
// was, which the first test catches with its ASSERT on a non-zero length.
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

// A host's transport that the test starts and stops.
struct TestTransport : juce::AudioPlayHead
{
    // getPosition reads this flag on every call, so flipping it between calls to play changes the
    // transport state that the processor's next query of the play head sees.
    bool playing = false;
    juce::Optional<PositionInfo> getPosition() const override
    {
        // Only the playing state is set; every other position field stays empty.
        PositionInfo info;
        info.setIsPlaying (playing);
        return info;
    }
};

// A 1 kHz sine whose amplitude is the dBFS figure as gain, copied to both channels; for example
// -30 dBFS gives a gain of 10^(-1.5), about 0.0316.
juce::AudioBuffer<float> tone (double dbfs, double seconds, double rate)
{
    const auto s = sine (1000.0, rate, (int) (seconds * rate), juce::Decibels::decibelsToGain ((float) dbfs));
    return stereo (s, s);
}

// The signal is taken by value, so the processed copy is thrown away and only the processor's
// meter keeps any trace of it.
void play (HalvernOrliskAudioProcessor& processor, juce::AudioBuffer<float> signal)
{
    processInBlocks (processor, signal, { 512 });
}
} // namespace

TEST (LoudnessMeter, agreesWithTheRenderReportOnTheSameOutput)
{
    double rate = 0.0;
    const auto voice = demoVoice (rate);
    ASSERT_GT (voice.getNumSamples(), 0);

    // Two programs, so the agreement is checked on more than one setting of the chain.
    for (const int program : { 0, 3 })
    {
        SCOPED_TRACE ("program " + juce::String (program));
        HalvernOrliskAudioProcessor processor;
        processor.setCurrentProgram (program);
        processor.prepareToPlay (rate, 512);
        auto output = voice;
        // Uneven block lengths make the meter's figures depend on the whole output rather than on
        // one block size.
        processInBlocks (processor, output, { 512, 313, 64 });
        const auto meter = processor.getLoudnessReadout();

        // A second meter reads the processed output afterwards in two channels at the file's rate,
        // the way orlisk-render reports it.
        orlisk::render::LoudnessMeter report (2, rate);
        report.add (output, 0, output.getNumSamples());
        const auto figures = report.figures();
        ASSERT_TRUE (figures.integratedLufs.has_value());
        ASSERT_FALSE (report.shortTermCurve().empty());

        EXPECT_NEAR (meter.integrated, *figures.integratedLufs, 0.1);
        EXPECT_NEAR (meter.range, figures.rangeLu, 0.1);
        EXPECT_NEAR (meter.shortTerm, *report.shortTermCurve().back(), 0.1);
        EXPECT_NEAR (meter.truePeak, figures.truePeakDbtp, 0.1);
        // Momentary loudness has no figure in the report, so it is only held between -70 and 0.
        EXPECT_LT (meter.momentary, 0.0f);
        EXPECT_GT (meter.momentary, -70.0f);
    }
}

TEST (LoudnessMeter, theTakePausesWhileTheTransportStandsAndResetsOnPlayOnlyWhenAsked)
{
    constexpr double rate = 48000.0;
    for (const bool resetOnPlay : { false, true })
    {
        SCOPED_TRACE (resetOnPlay ? "reset on play" : "no reset on play");
        HalvernOrliskAudioProcessor processor;
        setNeutral (processor);
        TestTransport transport;
        processor.setPlayHead (&transport);
        // The choice is made before prepareToPlay, so it holds from the first block.
        processor.setLoudnessResetOnPlay (resetOnPlay);
        processor.prepareToPlay (rate, 512);

        transport.playing = true;
        play (processor, tone (-30.0, 6.0, rate));
        EXPECT_NEAR (processor.getLoudnessReadout().integrated, -30.0, 0.2);

        // Stopped: the windows follow the louder tone, the take does not.
        transport.playing = false;
        play (processor, tone (-15.0, 6.0, rate));
        const auto stopped = processor.getLoudnessReadout();
        // True peak staying at -30 while short-term reads -15 shows that stopped audio feeds the
        // short-term window but not the take.
        EXPECT_NEAR (stopped.integrated, -30.0, 0.2);
        EXPECT_NEAR (stopped.truePeak, -30.0, 0.3);
        EXPECT_NEAR (stopped.shortTerm, -15.0, 0.2);

        // Playing again from the stop: a new take, or the same one going on.
        transport.playing = true;
        play (processor, tone (-20.0, 6.0, rate));
        const auto integrated = processor.getLoudnessReadout().integrated;
        // Without a reset the take holds 6 s at -30 and 6 s at -20 of playing; their powers are
        // 0.001 and 0.01, which average to 0.0055, about -22.6 LUFS.
        if (resetOnPlay)
            EXPECT_NEAR (integrated, -20.0, 0.2);
        else
            EXPECT_NEAR (integrated, 10.0 * std::log10 ((0.001 + 0.01) / 2.0), 0.3); // both halves, by energy
    }
}

TEST (LoudnessMeter, theResetControlClearsTheTakeAtOnceAndTheNextBlockMeasuresAfresh)
{
    constexpr double rate = 48000.0;
    HalvernOrliskAudioProcessor processor; // no play head, as in orlisk-render: measures all along
    setNeutral (processor);
    processor.prepareToPlay (rate, 512);
    play (processor, tone (-12.0, 5.0, rate));
    play (processor, tone (-30.0, 5.0, rate));
    // By energy alone the two halves average about -14.9, so a reading above -16 shows that the
    // loud half was counted.
    EXPECT_GT (processor.getLoudnessReadout().integrated, -16.0);

    // The reset takes effect at once, before any further block is processed.
    processor.resetLoudness();
    const auto cleared = processor.getLoudnessReadout();
    // Exact equality: a cleared take reads the floor constant itself, not a value near it.
    EXPECT_EQ (cleared.integrated, orlisk::loudnessFloor);
    EXPECT_EQ (cleared.range, orlisk::loudnessFloor);
    EXPECT_EQ (cleared.truePeak, orlisk::loudnessFloor);

    // After the reset only this -30 tone belongs to the take, so the -12 tone no longer raises
    // either figure.
    play (processor, tone (-30.0, 5.0, rate));
    EXPECT_NEAR (processor.getLoudnessReadout().integrated, -30.0, 0.2);
    EXPECT_NEAR (processor.getLoudnessReadout().truePeak, -30.0, 0.3);
}

TEST (LoudnessMeter, theResetOnPlayChoiceTravelsWithTheStateAndAnOlderStateLeavesItAlone)
{
    HalvernOrliskAudioProcessor saved;
    saved.setLoudnessResetOnPlay (true);
    juce::MemoryBlock project;
    // This state carries reset-on-play set to true.
    saved.getStateInformation (project);

    HalvernOrliskAudioProcessor restored;
    restored.setStateInformation (project.getData(), (int) project.getSize());
    EXPECT_TRUE (restored.getLoudnessResetOnPlay());

    // A state from before the meter says nothing about it.
    const auto older = wrapStateText (stateText ("stateVersion=\"704\"", { { "compress", "60" } }));
    restored.setStateInformation (older.getData(), (int) older.getSize());
    // The older state leaves the choice as it was, still true from the previous restore.
    EXPECT_TRUE (restored.getLoudnessResetOnPlay());
    // Turned off here and then turned back on by the saved project, which shows the value is
    // really read from a state that carries it.
    restored.setLoudnessResetOnPlay (false);
    restored.setStateInformation (project.getData(), (int) project.getSize());
    EXPECT_TRUE (restored.getLoudnessResetOnPlay());
}
