// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/WidthSpaceDSP.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
using orlisk::WidthSpaceDSP;

// Every block is prepared and reported at 48 kHz.
constexpr double rate = 48000.0;

// The argument of each BENCHMARK_CAPTURE below picks how much work a stage does per block.
enum class Load
{
    idle,   // switched off: MicroShift's heads still run, Space renders no room
    steady, // on, parameters still
    moving, // MicroShift gliding between modes, Space crossfading between rooms, all the time
};

// Seed 7 with σ 0.1 gives the same stereo noise on every run and at both block sizes.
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

// SetItemsProcessed counts samples per channel, and realtime_x, a rate, gives seconds of audio
// handled per second of measured time.
void report (benchmark::State& state, int block)
{
    state.SetItemsProcessed (state.iterations() * block);
    state.counters["realtime_x"] =
        benchmark::Counter ((double)state.iterations() * block / rate, benchmark::Counter::kIsRate);
}

// MicroShift alone, 48 kHz stereo.
void microShift (benchmark::State& state, Load load)
{
    // The block size is 64 or 512, from the Arg values below.
    const int block = (int)state.range (0);
    WidthSpaceDSP dsp;
    auto& settings = dsp.settings;
    settings.spread = 100.0f;
    settings.widthTilt = 3.0f;
    // MicroShift is turned off only under Load::idle.
    settings.microShift = load != Load::idle;
    dsp.prepare ({ rate, (juce::uint32) block, 2 });

    const auto source = noiseBlock (block);
    // The copy gives buffer the source's size, and makeCopyOf in the loop then restores its
    // contents before each block.
    auto buffer = source;
    int blocks = 0;
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        // The mode alternates 0, 2, 0, 2… from block to block, so the glide between modes starts
        // again on every call.
        if (load == Load::moving)
            settings.microShiftMode = (blocks++ % 2) == 0 ? 0 : 2;
        buffer.makeCopyOf (source, true);
        dsp.processMicroShift (buffer, 2, block, settings);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    report (state, block);
}

// Space alone, 48 kHz stereo.
void space (benchmark::State& state, Load load)
{
    const int block = (int)state.range (0);
    WidthSpaceDSP dsp;
    auto& settings = dsp.settings;
    settings.room = 70.0f;
    settings.roomTilt = 3.0f;
    // Under Load::idle Space is prepared and called but switched off, so the cost of an off stage
    // is measured.
    settings.spaceEnabled = load != Load::idle;
    dsp.prepare ({ rate, (juce::uint32) block, 2 });

    const auto source = noiseBlock (block);
    auto buffer = source;
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        // Always asking for the next room keeps a crossfade running: each one starts as the last ends.
        if (load == Load::moving)
            settings.roomMode = (dsp.currentRoom + 1) % 3;
        buffer.makeCopyOf (source, true);
        dsp.processSpace (buffer, 2, block, settings);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    report (state, block);
}
} // namespace

// Each load runs at 64 and 512 samples, so fixed per-block overhead shows against per-sample cost.
BENCHMARK_CAPTURE (microShift, idle, Load::idle)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (microShift, steady, Load::steady)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (microShift, gliding, Load::moving)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (space, idle, Load::idle)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (space, steady, Load::steady)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (space, crossfading, Load::moving)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
