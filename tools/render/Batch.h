#pragma once

#include "Render.h"

#include <functional>
#include <vector>

namespace orlisk::render
{

struct BatchFile
{
    juce::File input, output, picture;
    RenderResult result;
};

struct BatchResult
{
    int exitCode = exitOk;
    juce::String error;           // one line, when the batch as a whole could not start
    std::vector<BatchFile> files; // in the order given, folders expanded
    int jobs = 1;
    double wallSeconds = 0.0;
};

// Called as each file finishes, from the thread that rendered it, one call at a time.
using FileDoneCallback = std::function<void (const BatchFile& file, int finished, int total)>;

// The inputs of a batch: files as given, each folder replaced by the audio files directly inside
// it (WAV, FLAC, AIFF, MP3, M4A, AAC, Ogg, Opus), by name.
std::vector<juce::File> expandInputs (const std::vector<juce::File>& inputs);

// Renders every input with the same options into the output folder, options.jobs (or one per core)
// at a time, each file on a processor of its own. One file failing does not stop the others; the
// exit code is the worst file's, exitFileError before exitUsage before exitTruePeak. Writes one
// report for the whole batch when asked.
BatchResult renderBatch (const RenderOptions& options, const FileDoneCallback& fileDone = {});

// The batch summary: what was done, then a table with one row a file.
juce::String formatBatchSummary (const BatchResult& batch, const RenderOptions& options);
juce::String batchJson (const BatchResult& batch);

} // namespace orlisk::render
