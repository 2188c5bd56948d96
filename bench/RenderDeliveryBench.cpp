// SPDX-License-Identifier: GPL-3.0-or-later
#include "Render.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
// The demo voice through factory program 0 into each delivered format, plain and mastered for a
// podcast: the realtime factor (seconds of audio per CPU second; the render runs on one thread, and
// CPU time holds on a shared machine) shows what encoding, decoding it again and the correcting
// passes cost next to the chain itself.
void renderDemoVoiceTo (benchmark::State& state, const char* extension, bool podcastTarget)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orlisk-delivery-bench");
    folder.createDirectory();
    orlisk::render::RenderOptions options;
    options.input = juce::File (ORLISK_DEMO_VOICE);
    options.output = folder.getChildFile (juce::String ("demo-voice.") + extension);
    if (podcastTarget)
    {
        options.targetLufs = -16.0;
        options.truePeakLimitDbtp = -1.0;
    }
    double audioSeconds = 0.0;
    int passes = 0;
    for (auto _ : state)
    {
        const auto result = orlisk::render::render (options);
        if (result.exitCode != orlisk::render::exitOk && result.exitCode != orlisk::render::exitTruePeak)
        {
            state.SkipWithError (result.error.toRawUTF8());
            break;
        }
        audioSeconds += result.summary.durationSeconds;
        passes = result.summary.encodingPasses;
    }
    state.counters["realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.counters["passes"] = passes;
    folder.deleteRecursively();
}
} // namespace

BENCHMARK_CAPTURE (renderDemoVoiceTo, wav, "wav", false)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderDemoVoiceTo, mp3, "mp3", false)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderDemoVoiceTo, wavPodcast, "wav", true)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (renderDemoVoiceTo, mp3Podcast, "mp3", true)->Unit (benchmark::kMillisecond);
