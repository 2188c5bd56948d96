// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/CoreVoiceDSP.h"
#include "support/StageDrive.h"
#include "dsp/VoiceGateDSP.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
using orlisk::Param;
using orlisk::ParameterSnapshot;

constexpr double rate = 48000.0;
constexpr int block = 512;

// A voice-level stereo block (noise in phrases), the same for every iteration.
juce::AudioBuffer<float> voiceBlock()
{
    juce::AudioBuffer<float> source (2, block);
    std::mt19937 rng (7);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            source.setSample (ch, i, noise (rng));
    return source;
}

template <typename Stage> void runStage (benchmark::State& state, Stage& stage, const ParameterSnapshot& params)
{
    juce::ScopedNoDenormals noDenormals;
    const auto source = voiceBlock();
    juce::AudioBuffer<float> buffer (2, block);
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        orlisk::test::processStage (stage, buffer, 2, block, params);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
    state.counters["realtime_x"] =
        benchmark::Counter ((double) state.iterations() * block / rate, benchmark::Counter::kIsRate);
}

// The soft voice gate at 48 kHz stereo, blocks of 512: arg 0 off, 1 at 60 (threshold -43 dBFS).
void voiceGateStereo48k (benchmark::State& state)
{
    const auto params = ParameterSnapshot::defaults().set (Param::gate, state.range (0) == 0 ? 0.0f : 60.0f);
    orlisk::VoiceGateDSP gate;
    gate.prepare (orlisk::test::specOf (rate, block));
    runStage (state, gate, params);
}

// The core voice pass at 48 kHz stereo, blocks of 512, every step working: arg 0 at the layout's
// defaults (Broadcast Fit 0), arg 1 with Broadcast Fit at 70 %, arg 2 with every ramp moving in
// every block (the per-sample laws of the leveler, Magic EQ and Broadcast Fit recomputed).
void coreVoiceStereo48k (benchmark::State& state)
{
    const auto mode = state.range (0);
    auto params = ParameterSnapshot::defaults();
    if (mode >= 1)
        params.set (Param::broadcastFit, 70.0f);
    orlisk::CoreVoiceDSP core;
    orlisk::test::prepareStage (core, rate, block, params);

    if (mode < 2)
    {
        runStage (state, core, params);
        return;
    }

    juce::ScopedNoDenormals noDenormals;
    const auto source = voiceBlock();
    juce::AudioBuffer<float> buffer (2, block);
    auto moved = params;
    moved.set (Param::compress, 90.0f).set (Param::presence, 80.0f).set (Param::broadcastFit, 20.0f);
    bool flip = false;
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        orlisk::test::processStage (core, buffer, 2, block, (flip = ! flip) ? moved : params);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
    state.counters["realtime_x"] =
        benchmark::Counter ((double) state.iterations() * block / rate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (voiceGateStereo48k)->ArgName ("gate")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (coreVoiceStereo48k)->ArgName ("mode")->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
