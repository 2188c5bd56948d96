// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Batch.h"

// The JSON report (--report), for machines: one render's summary, or a batch's with an entry a
// file. Written and read back here only, so that a merge reads exactly what a shard wrote.
namespace orlisk::render
{

// A render's summary as the report's keys.
juce::var summaryObject (const RenderSummary& summary);
juce::String summaryJson (const RenderSummary& summary);

// The report of a batch: its figures, and each file's summary with its input, output, exit code
// and error.
juce::String batchJson (const BatchResult& batch);

// Writes a report whole, through a hidden temporary file beside it: false, and the file as it
// was, when that fails.
bool writeReport (const juce::File& file, const juce::String& json);

// A batch report read back, as a merge needs it: the names as written, and each file's entry.
struct BatchReport
{
    juce::File file;
    juce::String manifest; // empty when the batch was not cut from one
    juce::String output;   // the folder; empty when the batch rendered nothing
    std::optional<double> targetLufs, truePeakLimitDbtp;
    int jobs = 1;
    double wallSeconds = 0.0;
    std::vector<juce::var> entries;
};

// Reads a batch report; nothing, and the error line, when the file is missing or not a batch
// report of orlisk-render.
std::optional<BatchReport> readBatchReport (const juce::File& file, juce::String& error);

// The file of a batch at `input`, as its report entry gives it: its output, its exit code and
// error, and the figures of its summary that the batch summary shows; the entry kept as it is.
BatchFile batchFileFrom (const juce::File& input, const juce::var& entry);

} // namespace orlisk::render
