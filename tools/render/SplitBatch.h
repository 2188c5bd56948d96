// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Batch.h"

// A batch split across machines and joined again: the manifest every machine reads the whole
// batch from, the slice (shard) of it each one renders, and the slices' reports merged into the
// report of the whole batch.
namespace orlisk::render
{

// A manifest: the inputs of a batch, one path a line. Relative paths are taken from the manifest's
// own folder, so that every machine that sees the folder reads the same files; empty lines are
// skipped, and a line may end in CR LF.
struct Manifest
{
    std::vector<juce::File> inputs;
    juce::String error; // one line, when the file cannot be read
};

Manifest readManifest (const juce::File& file);

// Writes paths one a line, replacing the file only when the whole list is written.
bool writeManifest (const juce::File& file, const std::vector<juce::File>& paths);

// Whether the file at a position of the whole batch belongs to a shard.
inline bool inShard (size_t position, const Shard& shard)
{
    return (int) (position % (size_t) shard.count) == shard.index;
}

// Combines the reports of a batch's shards (options.reportsToMerge: files, or folders whose JSON
// files are read in name order) into the report a local batch over the whole manifest gives, in
// its order: options.manifest, or the one the reports name. Where reports disagree about a file,
// the one given later wins, so a retry's report goes after the first. A file in no report counts
// as not rendered. Writes options.mergedReport, and options.failedManifest when asked: every file
// not rendered, one path a line.
BatchResult mergeReports (const RenderOptions& options);

} // namespace orlisk::render
