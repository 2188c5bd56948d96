// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/CoreVoiceDSP.h"
#include "dsp/VoiceGateDSP.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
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

juce::dsp::ProcessSpec specOf (double sampleRate, int maxBlock) { return { sampleRate, (juce::uint32) maxBlock, 2 }; }

template <typename Stage> void runStage (benchmark::State& state, Stage& stage)
{
    juce::ScopedNoDenormals noDenormals;
    const auto source = voiceBlock();
    juce::AudioBuffer<float> buffer (2, block);
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        stage.process (buffer, 2, block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
    state.counters["realtime_x"] =
        benchmark::Counter ((double) state.iterations() * block / rate, benchmark::Counter::kIsRate);
}

// The soft voice gate at 48 kHz stereo, blocks of 512: arg 0 off, 1 at 60 (threshold -43 dBFS).
void voiceGateStereo48k (benchmark::State& state)
{
    orlisk::VoiceGateDSP gate;
    gate.settings.gate = state.range (0) == 0 ? 0.0f : 60.0f;
    gate.prepare (specOf (rate, block));
    runStage (state, gate);
}

// The core voice pass at 48 kHz stereo, blocks of 512, every step working: arg 0 at the layout's
// defaults (Broadcast Fit 0), arg 1 with Broadcast Fit at 70 %, arg 2 with every ramp moving in
// every block (the per-sample laws of the leveler, Magic EQ and Broadcast Fit recomputed).
void coreVoiceStereo48k (benchmark::State& state)
{
    const auto mode = state.range (0);
    orlisk::CoreVoiceDSP::Settings params;
    if (mode >= 1)
        params.broadcastFit = 70.0f;
    orlisk::CoreVoiceDSP core;
    core.settings = params;
    core.prepare (specOf (rate, block));

    if (mode < 2)
    {
        runStage (state, core);
        return;
    }

    juce::ScopedNoDenormals noDenormals;
    const auto source = voiceBlock();
    juce::AudioBuffer<float> buffer (2, block);
    auto moved = params;
    moved.compress = 90.0f;
    moved.presence = 80.0f;
    moved.broadcastFit = 20.0f;
    bool flip = false;
    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        core.settings = (flip = ! flip) ? moved : params;
        core.process (buffer, 2, block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
    state.counters["realtime_x"] =
        benchmark::Counter ((double) state.iterations() * block / rate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (voiceGateStereo48k)->ArgName ("gate")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (coreVoiceStereo48k)->ArgName ("mode")->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
