// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace orlisk::snapshot
{
struct SnapshotOptions
{
    juce::File output;
    int scalePercent = 100;
    juce::String preset; // --preset N|NAME|FILE, applied before the --set values
    std::vector<std::pair<juce::String, juce::String>> sets; // --set ID=VALUE, in the order given
    bool meters = false;
    juce::File layout; // --layout FILE: where every visible component sits, one a line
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
    std::optional<SnapshotOptions> options;
    juce::String error; // one line, set when options is empty
};

ParsedArguments parseArguments (const juce::StringArray& args);

juce::String usageText();
} // namespace orlisk::snapshot
