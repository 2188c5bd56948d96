#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace orlisk::render
{

struct RenderOptions
{
    juce::File input; // with output: render; both unset: only --write-preset
    juce::File output;
    juce::String preset; // --preset N|NAME|FILE, applied first
    std::vector<std::pair<juce::String, juce::String>> sets; // --set ID=VALUE, in the order given
    int oversampling = 0; // 2 or 4; 0 keeps the state's own (two-times unless a preset file says otherwise)
    int blockSize = 512;
    juce::File report;
    juce::File writePreset;
    bool quiet = false;
    bool help = false;
    bool listPresets = false;

    bool rendersAudio() const { return input != juce::File(); }
};

// Exit codes: 0 done, 1 a file could not be read or written, 2 a bad command line or value.
enum ExitCode
{
    exitOk = 0,
    exitFileError = 1,
    exitUsage = 2,
};

struct ParsedArguments
{
    std::optional<RenderOptions> options;
    juce::String error; // one line, set when options is empty
};

ParsedArguments parseArguments (const juce::StringArray& args);

juce::String usageText();

} // namespace orlisk::render
