// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/DensityDSP.h"
#include "support/StageDrive.h"
#include "dsp/OutputStage.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
using orlisk::Param;
using orlisk::ParameterSnapshot;

constexpr double hostRate = 48000.0;
constexpr int hostBlock = 512;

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
    const bool crossfading = state.range (1) != 0;
    const int n = hostBlock * factor;
    auto params = ParameterSnapshot::defaults().set (Param::color, 65).set (Param::glue, 47).set (Param::colorType, 1);
    orlisk::DensityDSP stage;
    orlisk::test::prepareStage (stage, hostRate * factor, n, params);
    const auto source = noiseBlock (n);
    juce::AudioBuffer<float> buffer (2, n);
    int type = 1;
    for (auto _ : state)
    {
        if (crossfading && ! stage.profileCrossfade.isSmoothing())
            params.set (Param::colorType, (float) (type = (type + 1) % 9));
        buffer.makeCopyOf (source, true);
        orlisk::test::processStage (stage, buffer, 2, n, params);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * hostBlock);
}

// Trim, auto level and soft clip on one oversampled block.
void outputStageBlock (benchmark::State& state)
{
    const int factor = (int) state.range (0);
    const int n = hostBlock * factor;
    const auto params = ParameterSnapshot::defaults().set (Param::autoLevel, 1).set (Param::softClip, 1);
    orlisk::OutputStage stage;
    orlisk::test::prepareOutput (stage, hostRate, hostRate * factor, params);
    const auto source = noiseBlock (n);
    juce::AudioBuffer<float> buffer (2, n);
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        orlisk::test::processOutput (stage, buffer, 2, n, 0.1f, params);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * hostBlock);
}
} // namespace

BENCHMARK (densityBlock)->ArgNames ({ "factor", "crossfading" })->Args ({ 2, 0 })->Args ({ 4, 0 })->Args ({ 2, 1 })->Unit (benchmark::kMicrosecond);
BENCHMARK (outputStageBlock)->ArgName ("factor")->Arg (2)->Arg (4)->Unit (benchmark::kMicrosecond);
