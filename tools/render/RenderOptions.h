// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace orlisk::render
{

// One slice of a batch: the files whose position in the whole list is index modulo count.
struct Shard
{
    int index = 0, count = 1;
};

struct RenderOptions
{
    juce::File input; // with output: render; both unset: only --write-preset
    juce::File output;
    // A batch: several inputs, a folder among them, or -o naming a folder. Inputs are given as on
    // the command line (folders not yet expanded), output is the folder.
    bool batch = false;
    std::vector<juce::File> inputs;
    int jobs = 0;                                            // files rendered at once in a batch; 0: one per core
    juce::String preset;                                     // --preset N|NAME|FILE, applied first
    std::vector<std::pair<juce::String, juce::String>> sets; // --set ID=VALUE, in the order given
    int oversampling = 0; // 2 or 4; 0 keeps the state's own (two-times unless a preset file says otherwise)
    int blockSize = 512;
    juce::File report;
    juce::File writePreset;
    juce::File picture; // a PNG; in a batch the folder for one PNG per file
    std::optional<double> targetLufs;
    std::optional<double> truePeakLimitDbtp;
    // With both a target and a true-peak limit, a true-peak limiter after the target gain holds the
    // limit; --no-limiter leaves the gain alone to stop short of the target instead.
    bool limiter = true;
    // A batch split across machines: the inputs from a file, one slice of them, and the slices'
    // reports combined into one (the positional arguments are then the reports or their folders).
    juce::File manifest;
    std::optional<Shard> shard;
    juce::File mergedReport;
    std::vector<juce::File> reportsToMerge;
    juce::File failedManifest;

    // What is delivered: the output's encoding, and its tags.
    juce::String format; // a batch's outputs: wav, flac, mp3, m4a, opus or ogg; empty keeps the input's
    int bits = 0;        // --bits 16|24|32 for WAV and FLAC; 0: the format's own (32-bit float, 24)
    bool dither = true;  // TPDF dither when writing 16 bits
    int bitrateKbps = 0; // lossy outputs; 0: what the format needs for a voice
    int outputRate = 0;  // Hz; 0 keeps the input's where the format takes it (Opus: always 48 kHz)
    std::vector<std::pair<juce::String, juce::String>> tags; // --tag KEY=VALUE, an empty value drops it

    bool quiet = false;
    bool help = false;
    bool version = false;
    bool listPresets = false;
    bool listParameters = false;
    juce::String printControls; // --print-controls lines|pipewire|liquidsoap|gstreamer|positional

    bool rendersAudio() const { return input != juce::File() || batch; }
    bool mergesReports() const { return mergedReport != juce::File(); }
};

// Exit codes: 0 done, 1 a file could not be read or written, 2 a bad command line or value, 3 the
// output was written but its true peak exceeds --true-peak-limit.
enum ExitCode
{
    exitOk = 0,
    exitFileError = 1,
    exitUsage = 2,
    exitTruePeak = 3,
};

struct ParsedArguments
{
    std::optional<RenderOptions> options;
    juce::String error; // one line, set when options is empty
};

ParsedArguments parseArguments (const juce::StringArray& args);

juce::String usageText();
// "orlisk-render VERSION", one line.
juce::String versionText();

} // namespace orlisk::render
