// SPDX-License-Identifier: GPL-3.0-or-later
#include "Snapshot.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char* argv[])
{
    using namespace orlisk::snapshot;
    juce::ScopedJuceInitialiser_GUI juce; // components and parameters need the message manager

    // Skips argv[0] and reads each remaining argument as UTF-8.
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    const auto parsed = parseArguments (args);
    // Every command-line error exits with exitUsage, whatever its message.
    if (! parsed.options)
    {
        std::cerr << "orlisk-snapshot: " << parsed.error << std::endl;
        return exitUsage;
    }
    const auto& options = *parsed.options;
    if (options.help)
    {
        std::cout << usageText();
        return exitOk;
    }

    // The result's exit code tells a preset or --set error (exitUsage) from a file error
    // (exitFileError).
    const auto result = writeSnapshot (options);
    if (result.exitCode != exitOk)
    {
        std::cerr << "orlisk-snapshot: " << result.error << std::endl;
        return result.exitCode;
    }

    // The size reported is the image's, that is, the editor's bounds painted at a scale factor of
    // 1.
    std::cout << "orlisk-snapshot: wrote " << options.output.getFullPathName() << " (" << result.image.getWidth()
              << " x " << result.image.getHeight() << ")" << std::endl;
    return exitOk;
}
