// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Loudness.h"
#include "RenderOptions.h"

#include <functional>

class HalvernOrliskAudioProcessor;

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

// Called with the fraction done, from the rendering thread.
using ProgressCallback = std::function<void (double)>;

// Sets one parameter from text in its own units (dB, percent, item index, 0/1). Returns an error
// line for an unknown ID, a value that is not a number, or one outside the parameter's range.
juce::String applyParameterSetting (HalvernOrliskAudioProcessor& processor, const juce::String& id,
                                    const juce::String& valueText);

// Sets the processor from --preset: a factory program by number (0-6) or exact name, a preset file,
// or a user preset by the exact name the plug-in's menu shows, in that order. Not exitOk, with the
// error line, when nothing fits or the file holds no state. A user preset's name (also when given
// as a file in the user preset folder) goes to userPresetName.
RenderResult applyPreset (HalvernOrliskAudioProcessor& processor, const juce::String& preset,
                          juce::String* userPresetName = nullptr);

// Sets the processor to the state the options describe: factory program 0 (where a processor
// starts), then --preset, each --set in order, and --oversampling. Not exitOk on a bad preset or
// value, with the error line.
RenderResult configureProcessor (HalvernOrliskAudioProcessor& processor, const RenderOptions& options);

// The factory programs, one a line: index, a tab, the name.
juce::String factoryPresetList();

// The parameters --set takes, one a line: ID, a tab, the name, a tab, the values (range and unit,
// the numbered items of a choice, or 0/1 for a switch) and the default.
juce::String parameterList();

// Writes the state of the options (as configureProcessor sets it) to options.writePreset without
// rendering anything.
RenderResult writePresetOnly (const RenderOptions& options);

// Runs the whole chain over options.input into options.output, as a host would, and removes the
// reported latency so that the output lines up with the input, and writes options.writePreset when
// given. The output's extension chooses its format. With a loudness target the chain's output is
// measured first and the gain applied in a second pass over it (with a true-peak limit, through the
// true-peak limiter, the gain found in a few passes that measure what comes out of it); a lossy
// output is decoded back and measured, and the gain (and the limiter's ceiling) corrected in a few
// more passes until what is delivered holds the target and the true-peak limit. Leaves no output file on failure; a true peak over the limit is not
// such a failure: everything is written and the result says exitTruePeak.
// Safe to call from several threads at once: each call has its own processor.
RenderResult render (const RenderOptions& options, const ProgressCallback& progress = {});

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
juce::String summaryJson (const RenderSummary& summary);
// The same keys as summaryJson, as an object to put in a larger report.
juce::var summaryObject (const RenderSummary& summary);

} // namespace orlisk::render
