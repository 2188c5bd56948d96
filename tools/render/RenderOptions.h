#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace orlisk::render
{

struct RenderOptions
{
    juce::File input;
    juce::File output;
    std::vector<std::pair<juce::String, juce::String>> sets; // --set ID=VALUE, in the order given
    int oversampling = 2;
    int blockSize = 512;
    juce::File report;
    bool quiet = false;
    bool help = false;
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
