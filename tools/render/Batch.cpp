// SPDX-License-Identifier: GPL-3.0-or-later
#include "Batch.h"

#include "Media.h"
#include "ProcessorSetup.h"
#include "Render.h"
#include "Report.h"
#include "SplitBatch.h"

#include "core/PluginProcessor.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace orlisk::render
{
namespace
{
// A file not rendered weighs more than a bad value, which weighs more than a written file over the
// true-peak limit.
int severity (int exitCode)
{
    // Higher ranks win when exit codes are merged. Any code that is not listed and is not exitOk
    // ranks with file errors at 3.
    switch (exitCode)
    {
        case exitFileError:
            return 3;
        case exitUsage:
            return 2;
        case exitTruePeak:
            return 1;
        default:
            return exitCode == exitOk ? 0 : 3;
    }
}

// Worked cases: "song.flac" with no --format stays "song.flac", and "take.aiff" becomes
// "take.wav". A --format that names no container also falls back to WAV.
juce::String outputNameFor (const juce::File& input, const juce::String& format)
{
    // --format, else the input's own format where it can be written; AIFF, AAC and the audio of
    // videos become 32-bit float WAV.
    const auto container = format.isNotEmpty() ? media::containerNamed (format) : media::containerForFile (input);
    const auto written = container && media::canWrite (*container) ? *container : media::Container::wav;
    return input.getFileNameWithoutExtension() + "." + media::extensionOf (written);
}

// A folder that already exists counts as made.
bool makeFolder (const juce::File& folder) { return folder.isDirectory() || folder.createDirectory().wasOk(); }

// Text is padded or cut to exactly width characters. With width 8, "true peak over" becomes the
// first 5 characters plus "...", giving "true ...".
juce::String fitted (const juce::String& text, int width)
{
    if (text.length() <= width)
        return text.paddedRight (' ', width);
    return text.substring (0, width - 3) + "...";
}

// Text is right-aligned. Text longer than width is not cut, so a wide value pushes later columns
// right.
juce::String cell (const juce::String& text, int width) { return text.paddedLeft (' ', width); }

// Integrated loudness has no value for silence, which prints as -inf.
juce::String lufsCell (const std::optional<double>& lufs)
{
    return lufs ? juce::String (*lufs, 1) : juce::String ("-inf");
}
} // namespace

// Plain paths are kept as given, even ones that do not exist, so render reports them per file. A
// folder contributes only its top-level, non-hidden, readable media files, in natural order:
// "take2" before "take10".
std::vector<juce::File> expandInputs (const std::vector<juce::File>& inputs)
{
    std::vector<juce::File> files;
    for (const auto& input : inputs)
    {
        if (! input.isDirectory())
        {
            files.push_back (input);
            continue;
        }
        auto found = input.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false);
        std::vector<juce::File> audio;
        for (const auto& f : found)
            if (media::isReadableMediaName (f))
                audio.push_back (f);
        std::sort (audio.begin(), audio.end(), [] (const juce::File& a, const juce::File& b) {
            return a.getFileName().compareNatural (b.getFileName()) < 0;
        });
        files.insert (files.end(), audio.begin(), audio.end());
    }
    return files;
}

// On equal severity the first code is kept. exitTruePeak against exitUsage gives exitUsage.
int worseExitCode (int a, int b) { return severity (b) > severity (a) ? b : a; }

BatchResult renderBatch (const RenderOptions& options, const FileDoneCallback& fileDone)
{
    // Manifest entries are appended after the command-line inputs.
    auto given = options.inputs;
    if (options.manifest != juce::File())
    {
        auto manifest = readManifest (options.manifest);
        if (manifest.error.isNotEmpty())
            return BatchResult::failure (exitFileError, manifest.error);
        if (manifest.inputs.empty() && given.empty())
            return BatchResult::failure (exitFileError,
                                 "the manifest '" + options.manifest.getFullPathName() + "' lists no files");
        given.insert (given.end(), manifest.inputs.begin(), manifest.inputs.end());
    }
    const auto inputs = expandInputs (given);
    if (inputs.empty())
        return BatchResult::failure (exitFileError,
                             "no WAV, FLAC, AIFF, MP3, M4A, AAC, Ogg or Opus files in '" + given.front().getFullPathName() + "'");

    // A bad --preset or --set is the same for every file: said once, before anything is made.
    {
        // One throwaway processor checks --preset and --set for the whole batch and is destroyed
        // before any file is rendered.
        HalvernOrliskAudioProcessor processor;
        if (auto check = configureProcessor (processor, options); check.exitCode != exitOk)
            return BatchResult::failure (check.exitCode, check.error);
    }

    const bool drawsPictures = options.picture != juce::File();
    std::vector<BatchFile> files;
    // Collisions are caught before anything is written. With --format wav, "a.flac" and "a.mp3"
    // both map to a.wav. With pictures on, "a.wav" and "a.flac" both map to a.png.
    std::map<juce::String, juce::File> taken; // every file the batch writes, by full path
    for (const auto& input : inputs)
    {
        BatchFile file;
        file.input = input;
        file.output = options.output.getChildFile (outputNameFor (input, options.format));
        if (drawsPictures)
            file.picture = options.picture.getChildFile (input.getFileNameWithoutExtension() + ".png");
        for (const auto& written : { file.output, file.picture })
        {
            if (written == juce::File())
                continue;
            const auto [at, isNew] = taken.emplace (written.getFullPathName(), input);
            if (! isNew)
                return BatchResult::failure (exitUsage, "'" + at->second.getFileName() + "' and '" + input.getFileName()
                                                    + "' would both be written to '" + written.getFullPathName() + "'");
        }
        files.push_back (file);
    }
    // The count and the collision check cover the whole batch before sharding, so a shard cannot
    // miss a clash with a file in another shard.
    const int wholeBatchFiles = (int) files.size();
    if (options.shard)
    {
        std::vector<BatchFile> slice;
        for (size_t i = 0; i < files.size(); ++i)
            if (inShard (i, *options.shard))
                slice.push_back (files[i]);
        files = std::move (slice);
    }

    // Only the last folder level is created; its parent must already exist.
    if (! options.output.getParentDirectory().isDirectory() || ! makeFolder (options.output))
        return BatchResult::failure (exitFileError, "cannot make the output folder '" + options.output.getFullPathName() + "'");
    if (drawsPictures && (! options.picture.getParentDirectory().isDirectory() || ! makeFolder (options.picture)))
        return BatchResult::failure (exitFileError,
                             "cannot make the picture folder '" + options.picture.getFullPathName() + "'");
    // The preset is written once here. Each file's options clear writePreset and report below, so
    // render does not repeat them.
    if (options.writePreset != juce::File())
        if (auto written = writePresetOnly (options); written.exitCode != exitOk)
            return BatchResult::failure (written.exitCode, written.error);

    BatchResult batch;
    batch.output = options.output;
    batch.targetLufs = options.targetLufs;
    batch.truePeakLimitDbtp = options.truePeakLimitDbtp;
    batch.shard = options.shard;
    batch.manifest = options.manifest;
    batch.wholeBatchFiles = wholeBatchFiles;
    const int total = (int) files.size();
    const int cores = juce::jmax (1, juce::SystemStats::getNumCpus());
    // --jobs, or the core count, is clamped to 1..number of files. With 8 cores and 3 files it
    // gives 3, and with no files it gives 1.
    batch.jobs = juce::jlimit (1, juce::jmax (1, total), options.jobs > 0 ? options.jobs : cores);
    const double start = juce::Time::getMillisecondCounterHiRes();

    std::atomic<int> next { 0 };
    std::mutex doneLock;
    int finished = 0;
    // next++ hands each index to exactly one thread, and each thread writes only its own files
    // element. The lock serialises the finished count and fileDone, which runs on worker threads
    // with counts rising by one.
    auto work = [&] {
        for (int i = next++; i < total; i = next++)
        {
            auto& file = files[(size_t) i];
            auto fileOptions = options;
            // batch is cleared so that render handles just this one file.
            fileOptions.batch = false;
            fileOptions.input = file.input;
            fileOptions.output = file.output;
            fileOptions.picture = file.picture;
            fileOptions.report = juce::File();
            fileOptions.writePreset = juce::File();
            file.result = render (fileOptions);

            const std::scoped_lock lock (doneLock);
            ++finished;
            if (fileDone)
                fileDone (file, finished, total);
        }
    };
    std::vector<std::thread> threads;
    // jobs − 1 threads are started, and the calling thread works too.
    for (int j = 1; j < batch.jobs; ++j)
        threads.emplace_back (work);
    work();
    for (auto& t : threads)
        t.join();

    batch.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    // The batch's exit code is the most severe of its files' codes.
    for (const auto& file : files)
        batch.exitCode = worseExitCode (batch.exitCode, file.result.exitCode);
    batch.files = std::move (files);

    // A report that cannot be written overrides the files' exit code with exitFileError.
    if (options.report != juce::File() && ! writeReport (options.report, batchJson (batch)))
    {
        batch.exitCode = exitFileError;
        batch.error = "cannot write the report '" + options.report.getFullPathName() + "'";
    }
    return batch;
}

juce::String formatBatchSummary (const BatchResult& batch)
{
    int written = 0, failed = 0, shortOfTarget = 0, over = 0;
    double audioSeconds = 0.0, cpuSeconds = 0.0;
    int nameWidth = 4;
    for (const auto& f : batch.files)
    {
        const auto& r = f.result;
        // A file over the true-peak limit was still written, so it counts as rendered and adds to
        // the totals.
        if (r.exitCode == exitOk || r.exitCode == exitTruePeak)
        {
            ++written;
            audioSeconds += r.summary.durationSeconds;
            cpuSeconds += r.summary.cpuSeconds;
            // A file counts as short only when a target was set and something held it back.
            shortOfTarget += r.summary.targetLufs && ! r.summary.heldBackBy.isEmpty() ? 1 : 0;
            over += r.exitCode == exitTruePeak ? 1 : 0;
        }
        else
        {
            ++failed;
        }
        // The file column is at least 4 wide, for "file", and at most 36. Longer names are cut by
        // fitted.
        nameWidth = juce::jmax (nameWidth, juce::jmin (36, f.input.getFileName().length()));
    }

    juce::String text;
    text << "ORLISK render: " << (int) batch.files.size() << " files into " << batch.output.getFullPathName() << "\n";
    // Labels are padded to 17 characters so the values line up.
    if (batch.shard)
        text << juce::String ("shard").paddedRight (' ', 17) << batch.shard->index << "/" << batch.shard->count
             << " of " << batch.wholeBatchFiles << " files in " << batch.manifest.getFullPathName() << "\n";
    if (batch.mergedReports > 0)
        text << juce::String ("merged").paddedRight (' ', 17) << batch.mergedReports
             << (batch.mergedReports == 1 ? " report" : " reports") << " (jobs added up, wall time the longest)\n";
    text << juce::String ("jobs").paddedRight (' ', 17) << batch.jobs << " at once\n";
    text << juce::String ("wall time").paddedRight (' ', 17) << juce::String (batch.wallSeconds, 2) << " s for "
         << juce::String (audioSeconds, 1) << " s of audio (cpu " << juce::String (cpuSeconds, 2) << " s)\n";
    if (batch.targetLufs)
        text << juce::String ("target").paddedRight (' ', 17) << juce::String (*batch.targetLufs, 1) << " LUFS\n";
    if (batch.truePeakLimitDbtp)
        text << juce::String ("true-peak limit").paddedRight (' ', 17) << juce::String (*batch.truePeakLimitDbtp, 1)
             << " dBTP\n";
    juce::StringArray result { juce::String (written) + " rendered" };
    if (shortOfTarget > 0)
        result.add (juce::String (shortOfTarget) + " short of the target");
    if (over > 0)
        result.add (juce::String (over) + " over the true-peak limit");
    result.add (juce::String (failed) + " failed");
    text << juce::String ("result").paddedRight (' ', 17) << result.joinIntoString (", ") << "\n\n";

    text << fitted ("file", nameWidth) << "  " << fitted ("result", 8) << cell ("length", 9) << cell ("in LUFS", 9)
         << cell ("out LUFS", 10) << cell ("LRA", 6) << cell ("dBTP", 7) << cell ("gain", 7) << "  note\n";
    for (const auto& f : batch.files)
    {
        const auto& r = f.result;
        text << fitted (f.input.getFileName(), nameWidth) << "  ";
        if (r.exitCode != exitOk && r.exitCode != exitTruePeak)
        {
            text << fitted ("FAILED", 8) << "  " << r.error << "\n";
            continue;
        }
        const auto& s = r.summary;
        const bool heldBack = s.targetLufs && ! s.heldBackBy.isEmpty();
        const auto status = r.exitCode == exitTruePeak ? "OVER TP" : (heldBack ? "short" : "ok");
        text << fitted (status, 8) << cell (juce::String (s.durationSeconds, 1) + " s", 9)
             << cell (lufsCell (s.inputLoudness.integratedLufs), 9)
             << cell (lufsCell (s.outputLoudness.integratedLufs), 10)
             << cell (juce::String (s.outputLoudness.rangeLu, 1), 6)
             << cell (juce::String (s.outputLoudness.truePeakDbtp, 1), 7)
             << cell (s.targetLufs ? signedDb (s.targetGainDb, 1) : juce::String ("-"), 7) << "  ";
        juce::StringArray notes;
        if (heldBack)
            notes.add (s.heldBackBy == "silence" ? juce::String ("silent: no loudness to bring to the target")
                                                 : juce::String (s.targetShortfallLu.value_or (0.0), 1)
                                                       + " LU short, held by the " + s.heldBackBy);
        if (r.exitCode == exitTruePeak)
            notes.add ("true peak over the limit by " + juce::String (s.truePeakOverDb, 2) + " dB");
        // trimEnd drops the trailing spaces after the gain cell, so a row with no notes ends
        // cleanly. Failed rows already ended at the error.
        text = text.trimEnd() + (notes.isEmpty() ? "" : "  " + notes.joinIntoString ("; ")) + "\n";
    }
    return text;
}

} // namespace orlisk::render
