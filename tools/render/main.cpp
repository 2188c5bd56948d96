// SPDX-License-Identifier: GPL-3.0-or-later
#include "Batch.h"
#include "Controls.h"
#include "Media.h"
#include "ProcessorSetup.h"
#include "Render.h"
#include "SplitBatch.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <iostream>

#include <unistd.h>

namespace
{
// Inputs of this length or shorter get no progress display; the duration is read from the input
// itself before rendering starts.
constexpr double progressAfterSeconds = 5.0;

// A bar redrawn in place on a terminal; a line every quarter when stderr is a log.
void drawProgress (double fraction)
{
    // Static, so whether stderr is a terminal is asked once, on the first call, and reused for
    // every later one.
    static const bool terminal = isatty (STDERR_FILENO) != 0;
    // The fraction is truncated, not rounded: 0.249 gives 24.
    const int percent = (int) (fraction * 100.0);
    if (! terminal)
    {
        // A log line appears only when the truncated percentage is exactly 25, 50, 75 or 100, so a
        // quarter skipped between two calls (say 24% then 26%) is never printed.
        if (percent % 25 == 0 && percent > 0)
            std::cerr << "rendering: " << percent << "%" << std::endl;
        return;
    }
    constexpr int width = 40;
    // The share of the 40 cells drawn as '#': at 0.5, 20 cells are '#' and 20 are '.'.
    const int filled = (int) (fraction * width);
    // The carriage return takes the cursor back to the line's start so each bar overwrites the
    // last; the flush is needed because no newline is written.
    std::cerr << "\rrendering [" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '.')
              << "] " << percent << "%" << std::flush;
    // The bar ends with a newline once complete, so the summary and any errors start on a line of
    // their own.
    if (percent >= 100)
        std::cerr << "\n";
}

} // namespace

int main (int argc, char* argv[])
{
    using namespace orlisk::render;
    juce::ScopedJuceInitialiser_GUI juce; // parameters notify through the message manager

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    const auto parsed = parseArguments (args);
    // A parse error is reported with the usage exit code before any other option is looked at.
    if (! parsed.options)
    {
        std::cerr << "orlisk-render: " << parsed.error << std::endl;
        return exitUsage;
    }
    const auto& options = *parsed.options;
    // The informational options are tried in this order, and the first one set prints its text and
    // ends the run without touching any audio.
    if (options.help)
    {
        std::cout << usageText();
        return exitOk;
    }
    if (options.version)
    {
        std::cout << versionText();
        return exitOk;
    }
    if (options.listPresets)
    {
        std::cout << factoryPresetList();
        return exitOk;
    }
    if (options.listParameters)
    {
        std::cout << parameterList();
        return exitOk;
    }
    if (options.mergesReports())
    {
        const auto merged = mergeReports (options);
        // No files with an error means the merge could not start; with some files, each failure is
        // shown, then the summary, then the error last.
        if (merged.files.empty() && merged.error.isNotEmpty())
        {
            std::cerr << "orlisk-render: " << merged.error << std::endl;
            return merged.exitCode;
        }
        for (const auto& file : merged.files)
            if (file.result.exitCode != exitOk && file.result.exitCode != exitTruePeak)
                std::cerr << "orlisk-render: " << file.input.getFileName() << ": " << file.result.error << std::endl;
        if (! options.quiet)
            std::cout << formatBatchSummary (merged);
        if (merged.error.isNotEmpty())
            std::cerr << "orlisk-render: " << merged.error << std::endl;
        return merged.exitCode;
    }
    // Controls can be printed alone; when a preset is also to be written, the text is flushed
    // first and control falls through to the preset step below.
    if (! options.rendersAudio() && options.printControls.isNotEmpty())
    {
        juce::String text;
        if (const auto result = printControls (options, text); result.exitCode != exitOk)
        {
            std::cerr << "orlisk-render: " << result.error << std::endl;
            return result.exitCode;
        }
        // An empty file means no preset path was given, so printing was all there was to do.
        if (options.writePreset == juce::File())
        {
            std::cout << text;
            return exitOk;
        }
        std::cout << text << std::flush;
    }
    if (! options.rendersAudio())
    {
        // Without audio to render, writing the preset is the only task left.
        const auto result = writePresetOnly (options);
        if (result.exitCode != exitOk)
        {
            std::cerr << "orlisk-render: " << result.error << std::endl;
            return result.exitCode;
        }
        if (! options.quiet)
            std::cout << "ORLISK preset: " << options.writePreset.getFullPathName() << "\n";
        return exitOk;
    }

    if (options.batch)
    {
        // A line as each file finishes; a failure is said even when quiet.
        const auto batch = renderBatch (options, [&options] (const BatchFile& file, int finished, int total) {
            if (file.result.exitCode != exitOk && file.result.exitCode != exitTruePeak)
                std::cerr << "orlisk-render: " << file.input.getFileName() << ": " << file.result.error << std::endl;
            else if (! options.quiet)
                std::cerr << "rendered " << finished << "/" << total << ": " << file.input.getFileName() << std::endl;
        });
        if (batch.files.empty() && batch.error.isNotEmpty())
        {
            std::cerr << "orlisk-render: " << batch.error << std::endl;
            return batch.exitCode;
        }
        if (! options.quiet)
            std::cout << formatBatchSummary (batch);
        if (batch.error.isNotEmpty())
            std::cerr << "orlisk-render: " << batch.error << std::endl;
        return batch.exitCode;
    }

    ProgressCallback progress;
    // The progress callback stays empty when quiet or for short inputs, so render gets nothing to
    // call.
    if (! options.quiet && orlisk::render::media::durationSeconds (options.input) > progressAfterSeconds)
        progress = drawProgress;

    const auto result = render (options, progress);
    // exitTruePeak is let through here because the audio was written; its error is printed after
    // the summary.
    if (result.exitCode != exitOk && result.exitCode != exitTruePeak)
    {
        std::cerr << "orlisk-render: " << result.error << std::endl;
        return result.exitCode;
    }

    // Over the true-peak limit, everything was written: the summary first, then why it failed.
    if (! options.quiet)
        std::cout << formatSummary (result.summary) << std::flush;
    if (result.exitCode == exitTruePeak)
        std::cerr << "orlisk-render: " << result.error << std::endl;
    return result.exitCode;
}
