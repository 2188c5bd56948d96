// SPDX-License-Identifier: GPL-3.0-or-later
#include "Batch.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

namespace
{
// Eight takes of 60 s (the demo voice looped), 48 kHz stereo, written once for every run.
juce::File batchFolder()
{
    // The static local is built once per process, so the Arg(1) and Arg(2) runs share the same
    // takes.
    static const juce::File folder = [] {
        const auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orlisk-batch-bench");
        f.createDirectory();
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (ORLISK_DEMO_VOICE)));
        // If the demo voice can't be read, the folder stays without takes, and every batch then
        // ends in SkipWithError below.
        if (reader == nullptr)
            return f;
        juce::AudioBuffer<float> voice ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&voice, 0, voice.getNumSamples(), 0, true, true);

        // 60 s at 48 kHz is 2,880,000 samples per channel.
        constexpr int length = 60 * 48000;
        juce::AudioBuffer<float> take (2, length);
        // Copies of the voice are laid end to end, and std::min cuts the last one at the take's
        // end; ch % numChannels sends a mono voice to both channels.
        for (int i = 0; i < length; i += voice.getNumSamples())
            for (int ch = 0; ch < 2; ++ch)
                take.copyFrom (ch, i, voice, ch % voice.getNumChannels(), 0,
                               std::min (voice.getNumSamples(), length - i));
        for (int n = 0; n < 8; ++n)
        {
            const auto file = f.getChildFile ("take" + juce::String (n) + ".wav");
            // Takes already on disk are kept, so reruns skip the writing.
            if (file.existsAsFile())
                continue;
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 24, {}, 0));
            writer->writeFromAudioSampleBuffer (take, 0, length);
        }
        return f;
    }();
    return folder;
}

// A podcast batch (target and true-peak limit) of 8 x 60 s, with the given number of jobs: the
// wall time of --jobs 2 over that of --jobs 1 shows whether a batch uses both cores.
void renderBatch8x60s (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    orlisk::render::RenderOptions options;
    options.batch = true;
    options.inputs = { batchFolder() };
    options.output = batchFolder().getChildFile ("out");
    options.jobs = (int) state.range (0);
    options.targetLufs = -16.0;
    options.truePeakLimitDbtp = -1.0;
    for (auto _ : state)
    {
        const auto result = orlisk::render::renderBatch (options);
        // The batch fails on a bad exit code or when it produces other than 8 files.
        if (result.exitCode != orlisk::render::exitOk || result.files.size() != 8)
            state.SkipWithError ("the batch failed");
    }
    // Each iteration renders 8 × 60 = 480 s of audio, so this is seconds of audio per second of
    // wall time.
    state.counters["audio_s_per_s"] =
        benchmark::Counter ((double) state.iterations() * 8 * 60, benchmark::Counter::kIsRate);
}
} // namespace

// UseRealTime is set because with two jobs the work runs on several threads, and CPU time would
// hide any gain from them; two iterations keep the minutes-long runs bounded.
BENCHMARK (renderBatch8x60s)
    ->ArgName ("jobs")
    ->Arg (1)
    ->Arg (2)
    ->Iterations (2)
    ->UseRealTime()
    ->Unit (benchmark::kSecond);
