// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Summary.h"

#include <functional>
#include <vector>

namespace orlisk::render
{

struct BatchFile
{
    juce::File input, output, picture;
    RenderResult result;
    juce::var reported; // in a merge: the file's entry as its report gave it
};

struct BatchResult
{
    int exitCode = exitOk;
    juce::String error;           // one line, when the batch as a whole could not start
    std::vector<BatchFile> files; // in the order given, folders expanded
    int jobs = 1;
    double wallSeconds = 0.0;

    // What the batch was asked for, as its summary shows it: the output folder, the target and
    // the limit (in a merge, as the reports give them).
    juce::File output;
    std::optional<double> targetLufs, truePeakLimitDbtp;
    // A shard's slice, the manifest it was cut from and the number of files in the whole batch.
    std::optional<Shard> shard;
    juce::File manifest;
    int wholeBatchFiles = 0;
    int mergedReports = 0; // in a merge: how many reports it combined (jobs add up, wall time is the longest)

    // A batch (or a merge) that could not start, and why.
    static BatchResult failure (int code, const juce::String& why)
    {
        BatchResult result;
        result.exitCode = code;
        result.error = why;
        return result;
    }
};

// Called as each file finishes, from the thread that rendered it, one call at a time.
using FileDoneCallback = std::function<void (const BatchFile& file, int finished, int total)>;

// The inputs of a batch: files as given, each folder replaced by the audio files directly inside
// it (WAV, FLAC, AIFF, MP3, M4A, AAC, Ogg, Opus), by name. With a manifest, its lines follow the
// command line's inputs.
std::vector<juce::File> expandInputs (const std::vector<juce::File>& inputs);

// Renders every input with the same options into the output folder, options.jobs (or one per core)
// at a time, each file on a processor of its own. One file failing does not stop the others; the
// exit code is the worst file's, exitFileError before exitUsage before exitTruePeak. Writes one
// report for the whole batch when asked. A shard renders its slice of the whole batch, which is
// checked as a whole first, so that every shard refuses a bad batch alike.
BatchResult renderBatch (const RenderOptions& options, const FileDoneCallback& fileDone = {});

// The batch summary: what was done, then a table with one row a file.
juce::String formatBatchSummary (const BatchResult& batch);

// The worse of two exit codes: exitFileError before exitUsage before exitTruePeak.
int worseExitCode (int a, int b);

} // namespace orlisk::render
