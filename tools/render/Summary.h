// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Loudness.h"
#include "RenderOptions.h"

// What one render did, and the summary's text for people (the report's JSON is in Report.h).
namespace orlisk::render
{

struct RenderSummary
{
    juce::File input, output;
    double durationSeconds = 0.0;
    double sampleRate = 0.0;
    int channels = 0;
    int latencySamples = 0;
    int oversampling = 2;
    int blockSize = 512;
    double cpuSeconds = 0.0;
    double realtimeFactor = 0.0; // seconds of audio per CPU second
    float inputPeakDbfs = -100.0f;
    float outputPeakDbfs = -100.0f;
    LoudnessFigures inputLoudness, outputLoudness;

    float ceilingDbfs = -0.3f; // the state's ceiling, which the target gain never pushes a sample past

    // --target-lufs: the gain applied after the chain, and by how much the result falls short of
    // the target when the ceiling or the true-peak limit held the gain back (or the output is silent).
    std::optional<double> targetLufs;
    double targetGainDb = 0.0;
    std::optional<double> targetShortfallLu;
    juce::String heldBackBy; // "ceiling", "true-peak limit" or "silence" when short

    // --true-peak-limit: by how much the output's true peak exceeds it (0 when within).
    std::optional<double> truePeakLimitDbtp;
    double truePeakOverDb = 0.0;

    // The true-peak limiter after the target gain (a target and a limit, without --no-limiter): its
    // deepest gain reduction and the share of the output's duration it took off more than 1 dB.
    bool limiterUsed = false;
    double limiterMaxReductionDb = 0.0;
    double limiterOver1dbShare = 0.0; // 0 to 1

    juce::File picture;

    // What was delivered. For a lossy output (or a resampled one) the output figures above are
    // measured on the written file decoded back; with a target, after that many encoding passes.
    juce::String outputFormat; // its extension: "wav", "mp3", ...
    double outputSampleRate = 0.0;
    int outputBits = 0;        // WAV and FLAC; 32 is float
    int outputBitrateKbps = 0; // lossy formats
    bool dithered = false;
    bool measuredDecoded = false;
    int encodingPasses = 1;
};

struct RenderResult
{
    int exitCode = exitOk;
    juce::String error;    // one line when exitCode is not exitOk
    RenderSummary summary; // filled when the output was written (exitOk or exitTruePeak)
};

// A render (or a step of one) that stopped, and why.
inline RenderResult failure (int code, const juce::String& message) { return { code, message, {} }; }

// The summary printed after a render, a row a figure.
juce::String formatSummary (const RenderSummary& summary);
// The summary's target and true-peak lines: how the target went, and whether the limit held.
juce::String targetText (const RenderSummary& summary);
juce::String truePeakText (const RenderSummary& summary);
// The summary's limiter line: how deep and how long it acted.
juce::String limiterText (const RenderSummary& summary);
// The output's format: "MP3, 128 kb/s, 44100 Hz", "WAV, 16-bit, TPDF dither, 48000 Hz".
juce::String outputFormatText (const RenderSummary& summary);
juce::String formatLufs (const std::optional<double>& lufs);
juce::String signedDb (double db, int decimals);

} // namespace orlisk::render
