// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
// The whole chain at 48 kHz stereo in blocks of 512, for each oversampling factor.
void processBlockStereo48k (benchmark::State& state)
{
    // The JUCE initialiser lives for the whole benchmark, so it outlasts the processor built after
    // it.
    juce::ScopedJuceInitialiser_GUI juce;
    HalvernOrliskAudioProcessor processor;
    // The quality argument (0 or 1) is set before prepareToPlay, so the preparation already sees
    // it.
    processor.setOversamplingQuality ((int) state.range (0));
    constexpr int block = 512;
    processor.prepareToPlay (48000.0, block);

    juce::AudioBuffer<float> buffer (2, block);
    // Seed 7 and σ 0.1 match the stage benchmarks' voice blocks.
    std::mt19937 rng (7);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    juce::AudioBuffer<float> source (2, block);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            source.setSample (ch, i, noise (rng));

    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
    // kIsRate divides by the measured time, so this reads as seconds of audio per second; one
    // iteration is 512 / 48000 ≈ 10.7 ms of audio.
    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations() * block / 48000.0,
                                                       benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (processBlockStereo48k)->Arg (0)->ArgName ("quality")->Arg (1)->Unit (benchmark::kMicrosecond);
