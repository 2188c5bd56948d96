// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/DensityDSP.h"
#include "dsp/OutputStage.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
// The stages are prepared at hostRate × factor with blocks of hostBlock × factor samples, so
// factor 4 gives 192 kHz and 2048 samples per block.
constexpr double hostRate = 48000.0;
constexpr int hostBlock = 512;

// The fixed seed gives the same two channels of noise on every run, so timings compare across
// builds.
juce::AudioBuffer<float> noiseBlock (int samples)
{
    juce::AudioBuffer<float> b (2, samples);
    std::mt19937 rng (3);
    std::normal_distribution<float> dist (0.0f, 0.2f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, dist (rng));
    return b;
}

// Colour and glue on one oversampled block (host block 512 at 48 kHz, x2 or x4); with the third
// argument set, every block changes the profile so that two chains run.
void densityBlock (benchmark::State& state)
{
    const int factor = (int) state.range (0);
    // A non-zero second argument turns on the profile cycling in the loop below.
    const bool crossfading = state.range (1) != 0;
    const int n = hostBlock * factor;
    orlisk::DensityDSP stage;
    stage.settings.color = 65.0f;
    stage.settings.glue = 47.0f;
    stage.settings.colorType = 1;
    stage.prepare ({ hostRate * factor, (juce::uint32) n, 2 });
    const auto source = noiseBlock (n);
    juce::AudioBuffer<float> buffer (2, n);
    // The profile index starts at the colorType set above and wraps through 0..8, so 1 goes to 2
    // and then on up to 8, and 8 goes back to 0.
    int type = 1;
    for (auto _ : state)
    {
        // A new type is set only once the previous crossfade has finished, so a change never lands
        // on a crossfade that is still running.
        if (crossfading && ! stage.profileCrossfade.isSmoothing())
            stage.settings.colorType = type = (type + 1) % 9;
        // Restoring the source each iteration feeds the stage the same input, rather than its own
        // output.
        buffer.makeCopyOf (source, true);
        stage.process (buffer, 2, n);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // Items are counted in host samples, not the n oversampled samples, so throughput stays
    // comparable between factor 2 and factor 4.
    state.SetItemsProcessed (state.iterations() * hostBlock);
}

// Trim, auto level and soft clip on one oversampled block.
void outputStageBlock (benchmark::State& state)
{
    const int factor = (int) state.range (0);
    const int n = hostBlock * factor;
    orlisk::OutputStage stage;
    stage.settings.autoLevel = true;
    stage.settings.softClip = true;
    // Unlike DensityDSP, OutputStage's prepare also takes the oversampling factor.
    stage.prepare ({ hostRate * factor, (juce::uint32) n, 2 }, factor);
    const auto source = noiseBlock (n);
    juce::AudioBuffer<float> buffer (2, n);
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        stage.process (buffer, 2, n, 0.1f);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * hostBlock);
}
} // namespace

// Each Args pair is {factor, crossfading}, so crossfading is timed only at factor 2.
BENCHMARK (densityBlock)->ArgNames ({ "factor", "crossfading" })->Args ({ 2, 0 })->Args ({ 4, 0 })->Args ({ 2, 1 })->Unit (benchmark::kMicrosecond);
BENCHMARK (outputStageBlock)->ArgName ("factor")->Arg (2)->Arg (4)->Unit (benchmark::kMicrosecond);
