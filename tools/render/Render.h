#pragma once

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
};

struct RenderResult
{
    int exitCode = exitOk;
    juce::String error; // one line when exitCode is not exitOk
    RenderSummary summary;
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

// Writes the state of the options (as configureProcessor sets it) to options.writePreset without
// rendering anything.
RenderResult writePresetOnly (const RenderOptions& options);

// Runs the whole chain over options.input into options.output, as a host would, and removes the
// reported latency so that the output lines up with the input, and writes options.writePreset when
// given. Leaves no output file on failure.
RenderResult render (const RenderOptions& options, const ProgressCallback& progress = {});

juce::String formatSummary (const RenderSummary& summary);
juce::String summaryJson (const RenderSummary& summary);

} // namespace orlisk::render
