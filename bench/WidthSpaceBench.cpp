// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/WidthSpaceDSP.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
using orlisk::Param;
using orlisk::ParameterSnapshot;
using orlisk::WidthSpaceDSP;

constexpr double rate = 48000.0;

enum class Load
{
    idle,   // switched off: MicroShift's heads still run, Space renders no room
    steady, // on, parameters still
    moving, // MicroShift gliding between modes, Space crossfading between rooms, all the time
};

juce::AudioBuffer<float> noiseBlock (int block)
{
    juce::AudioBuffer<float> source (2, block);
    std::mt19937 rng (7);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            source.setSample (ch, i, noise (rng));
    return source;
}

void report (benchmark::State& state, int block)
{
    state.SetItemsProcessed (state.iterations() * block);
    state.counters["realtime_x"] =
        benchmark::Counter ((double)state.iterations() * block / rate, benchmark::Counter::kIsRate);
}

// MicroShift alone, 48 kHz stereo.
void microShift (benchmark::State& state, Load load)
{
    const int block = (int)state.range (0);
    auto params = ParameterSnapshot::defaults().set (Param::spread, 100.0f).set (Param::widthTilt, 3.0f);
    params.set (Param::microShift, load == Load::idle ? 0.0f : 1.0f);
    WidthSpaceDSP dsp;
    dsp.prepare (rate, block, params);

    const auto source = noiseBlock (block);
    auto buffer = source;
    int blocks = 0;
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        if (load == Load::moving)
            params.set (Param::microShiftMode, (blocks++ % 2) == 0 ? 0.0f : 2.0f);
        buffer.makeCopyOf (source, true);
        dsp.processMicroShift (buffer, 2, block, params);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    report (state, block);
}

// Space alone, 48 kHz stereo.
void space (benchmark::State& state, Load load)
{
    const int block = (int)state.range (0);
    auto params = ParameterSnapshot::defaults().set (Param::room, 70.0f).set (Param::roomTilt, 3.0f);
    params.set (Param::spaceEnabled, load == Load::idle ? 0.0f : 1.0f);
    WidthSpaceDSP dsp;
    dsp.prepare (rate, block, params);

    const auto source = noiseBlock (block);
    auto buffer = source;
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        // Always asking for the next room keeps a crossfade running: each one starts as the last ends.
        if (load == Load::moving)
            params.set (Param::roomMode, (float)((dsp.currentRoom + 1) % 3));
        buffer.makeCopyOf (source, true);
        dsp.processSpace (buffer, 2, block, params);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    report (state, block);
}
} // namespace

BENCHMARK_CAPTURE (microShift, idle, Load::idle)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (microShift, steady, Load::steady)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (microShift, gliding, Load::moving)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (space, idle, Load::idle)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (space, steady, Load::steady)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (space, crossfading, Load::moving)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
