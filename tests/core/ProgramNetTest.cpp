// SPDX-License-Identifier: GPL-3.0-or-later
// Regression nets over every factory program: golden output of a short generated voice, and a
// level window on the bundled demo voice.
//
// To accept a deliberate change of the sound, regenerate the golden files:
//   ORLISK_REGENERATE_GOLDEN=1 build/tests/orlisk_tests --gtest_filter='ProgramNet.*'
// and commit tests/golden/ with the change that explains it.

#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

using namespace orlisk::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int length = 96000; // 2 s
// Two stored windows per channel: one early in the voice, one at the end, 2048 samples each.
constexpr int windowStarts[] = { 24000, length - 2048 };
constexpr int windowLength = 2048;

juce::File goldenFile (int program)
{
    return juce::File (ORLISK_SOURCE_DIR).getChildFile ("tests/golden/program-" + juce::String (program) + ".f32");
}

juce::AudioBuffer<float> goldenVoice() { return stereo (voiceLike (21, rate, length, 0.5f), voiceLike (22, rate, length, 0.5f)); }

std::vector<float> renderGolden (int program)
{
    HalvernOrliskAudioProcessor processor;
    processor.setCurrentProgram (program);
    processor.prepareToPlay (rate, 512);
    auto buffer = goldenVoice();
    processInBlocks (processor, buffer, { 512 });

    std::vector<float> kept;
    for (int ch = 0; ch < 2; ++ch)
        for (const int start : windowStarts)
            kept.insert (kept.end(), buffer.getReadPointer (ch, start), buffer.getReadPointer (ch, start) + windowLength);
    return kept;
}

bool regenerating() { return juce::SystemStats::getEnvironmentVariable ("ORLISK_REGENERATE_GOLDEN", {}) == "1"; }
} // namespace

TEST (ProgramNet, everyProgramSoundsAsItDidWhenItWasAccepted)
{
    HalvernOrliskAudioProcessor probe;
    for (int program = 0; program < probe.getNumPrograms(); ++program)
    {
        SCOPED_TRACE (probe.getProgramName (program));
        const auto output = renderGolden (program);
        const auto file = goldenFile (program);

        if (regenerating())
        {
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithData (output.data(), output.size() * sizeof (float)));
            continue;
        }

        juce::MemoryBlock stored;
        ASSERT_TRUE (file.loadFileAsData (stored)) << "no golden file " << file.getFullPathName()
                                                   << "; run with ORLISK_REGENERATE_GOLDEN=1 to make it";
        ASSERT_EQ (stored.getSize(), output.size() * sizeof (float));
        const auto* expected = static_cast<const float*> (stored.getData());
        for (size_t i = 0; i < output.size(); ++i)
            ASSERT_NEAR (output[i], expected[i], 2.0e-6f) << "stored sample " << i;
    }
}

// The sound comparison (bench/compare-sound) renders the golden voice through whole builds of the
// render tool; this writes it as a 32-bit float WAV when ORLISK_GOLDEN_VOICE_WAV names a file.
TEST (ProgramNet, writesTheGoldenVoiceForTheSoundComparison)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("ORLISK_GOLDEN_VOICE_WAV", {});
    if (path.isEmpty())
        GTEST_SKIP() << "set ORLISK_GOLDEN_VOICE_WAV to write the golden voice";

    const juce::File file (path);
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release(); // the writer owns it now
    const auto voice = goldenVoice();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (voice, 0, voice.getNumSamples()));
}

TEST (ProgramNet, everyProgramKeepsTheDemoVoiceInASaneLevelWindow)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (juce::File (ORLISK_SOURCE_DIR).getChildFile ("resources/demo/demo-voice.flac")));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> voice ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&voice, 0, voice.getNumSamples(), 0, true, true);
    const double inputRmsDb = juce::Decibels::gainToDecibels (rms (voice.getReadPointer (0), voice.getNumSamples()));

    HalvernOrliskAudioProcessor probe;
    for (int program = 0; program < probe.getNumPrograms(); ++program)
    {
        SCOPED_TRACE (probe.getProgramName (program));
        HalvernOrliskAudioProcessor processor;
        processor.setCurrentProgram (program);
        processor.prepareToPlay (reader->sampleRate, 512);
        auto buffer = voice;
        processInBlocks (processor, buffer, { 512 });

        const float ceiling = juce::Decibels::decibelsToGain (processor.apvts.getRawParameterValue ("ceiling")->load());
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            EXPECT_LE (peak (buffer.getReadPointer (ch), buffer.getNumSamples()), ceiling);
            const double outputRmsDb = juce::Decibels::gainToDecibels (rms (buffer.getReadPointer (ch), buffer.getNumSamples()));
            // A voice processor makes a quiet voice present, never silent and never pinned at the ceiling.
            EXPECT_GT (outputRmsDb, inputRmsDb - 6.0);
            EXPECT_GT (outputRmsDb, -40.0);
            EXPECT_LT (outputRmsDb, -6.0);
        }
    }
}
