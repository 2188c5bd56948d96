// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OutputPass.h"

#include "core/PluginProcessor.h"

// The chain pass: the input through the whole chain, as a host would run it, into the output's
// encoder or, with a loudness target, into the chain's output kept beside it.
namespace orlisk::render
{

// The chain's output kept exactly (32-bit float) beside the output until its loudness is known;
// the target loop then reads it again, once a pass.
class KeptChain
{
public:
    // Makes the hidden file and its writer.
    RenderResult create (const RenderJob& job);
    bool write (const juce::AudioBuffer<float>& buffer, int start, int numSamples);
    // Closes the writer and opens the kept output for reading, checking that all of it is there.
    RenderResult openForReading (const RenderJob& job);
    juce::AudioFormatReader& reader() { return *readBack; }

private:
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::TemporaryFile> file;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::unique_ptr<juce::AudioFormatReader> readBack;
};

// The chain as one render runs it: a processor of its own, set up as the options say.
class ChainPass
{
public:
    explicit ChainPass (const RenderJob& renderJob) : job (renderJob) {}

    // Lays the processor out for the input's channels, sets it as the options say and prepares it
    // at the input's rate and block size. A mono input runs through both sides of the chain, its
    // output folded to one channel (core/MonoFold.h), as the mono LV2 and LADSPA plug-ins do.
    RenderResult prepare();

    // Feeds the input, then as much silence as the latency, and drops the first latency samples
    // of the output: what leaves (into the output's sink, or into `kept` with a target) lines up with the
    // input sample for sample. Measures the input and the chain's output on the way, and traces
    // them for the picture when one is drawn.
    RenderResult run (juce::AudioFormatReader& input, OutputPass& output, KeptChain* kept, RenderTrace& trace,
                      Progress& progress);

    HalvernOrliskAudioProcessor processor;
    int latency = 0;
    int oversampling = 2;
    float ceilingDbfs = -0.3f; // the state's ceiling
    double cpuSeconds = 0.0;
    float inputPeak = 0.0f, chainPeak = 0.0f;
    LoudnessFigures inputFigures;
    std::vector<std::optional<double>> inputShortTerm;
    LoudnessFigures chainFigures; // with a target: the kept output's, its sample peak included

private:
    const RenderJob& job;
};

} // namespace orlisk::render
