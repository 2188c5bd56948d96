// SPDX-License-Identifier: GPL-3.0-or-later
#include "SplitBatch.h"

#include "Report.h"

#include <map>

namespace orlisk::render
{
namespace
{
// The report files named: files as given, each folder replaced by its .json files by name.
std::vector<juce::File> reportFiles (const RenderOptions& options)
{
    // Named files are kept as given, while each folder adds its own *.json files, hidden ones
    // skipped, in natural name order.
    std::vector<juce::File> files;
    for (const auto& given : options.reportsToMerge)
    {
        if (! given.isDirectory())
        {
            files.push_back (given);
            continue;
        }
        auto found = given.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.json");
        // "r2.json" sorts before "r10.json", so numbered retries come later and win.
        std::sort (found.begin(), found.end(), [] (const juce::File& a, const juce::File& b) {
            return a.getFileName().compareNatural (b.getFileName()) < 0;
        });
        // The merged report is skipped, so it is not read back as one of its own inputs.
        for (const auto& f : found)
            if (f != options.mergedReport)
                files.push_back (f);
    }
    return files;
}
} // namespace

Manifest readManifest (const juce::File& file)
{
    Manifest manifest;
    // A missing manifest gets its own message, and any other read failure gets the generic one
    // below.
    if (! file.existsAsFile())
    {
        manifest.error = "cannot read the manifest '" + file.getFullPathName() + "': no such file";
        return manifest;
    }
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
    {
        manifest.error = "cannot read the manifest '" + file.getFullPathName() + "'";
        return manifest;
    }
    // Split on LF only: a name may hold any other character, spaces at either end included.
    const auto text = juce::String::fromUTF8 ((const char*) data.getData(), (int) data.getSize());
    // Relative lines are resolved from the manifest's folder; absolute lines are taken as they
    // are.
    const auto folder = file.getParentDirectory();
    for (auto line : juce::StringArray::fromTokens (text, "\n", {}))
    {
        // Drops the CR of a CR LF ending; no other trimming is done.
        if (line.endsWithChar ('\r'))
            line = line.dropLastCharacters (1);
        if (line.isNotEmpty())
            manifest.inputs.push_back (folder.getChildFile (line));
    }
    return manifest;
}

// Full paths with LF endings, replaced only when the whole text was written; an empty list writes
// an empty file.
bool writeManifest (const juce::File& file, const std::vector<juce::File>& paths)
{
    juce::String text;
    for (const auto& p : paths)
        text << p.getFullPathName() << "\n";
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    return temp.getFile().replaceWithText (text, false, false, "\n") && temp.overwriteTargetFileWithTemporary();
}

BatchResult mergeReports (const RenderOptions& options)
{
    // All reports are read first, and the first missing or invalid one ends the merge with
    // readBatchReport's message.
    std::vector<BatchReport> reports;
    for (const auto& file : reportFiles (options))
    {
        juce::String error;
        auto report = readBatchReport (file, error);
        if (! report)
            return BatchResult::failure (exitFileError, error);
        reports.push_back (std::move (*report));
    }

    // The whole batch: the manifest given, else the one every report names.
    auto manifestFile = options.manifest;
    if (manifestFile == juce::File())
    {
        for (const auto& r : reports)
        {
            // Each report must name a manifest, and all of them the same one.
            const auto& named = r.manifest;
            if (named.isEmpty())
                return BatchResult::failure (exitUsage, "'" + r.file.getFileName()
                                                    + "' names no manifest: give the whole batch's with --manifest");
            if (manifestFile != juce::File() && manifestFile != juce::File (named))
                return BatchResult::failure (exitUsage, "the reports come from different manifests ('"
                                                    + manifestFile.getFullPathName() + "' and '" + named
                                                    + "'): give the whole batch's with --manifest");
            manifestFile = juce::File (named);
        }
        if (manifestFile == juce::File())
            return BatchResult::failure (exitUsage, "no reports to merge, and no --manifest to say what was to be rendered");
    }
    const auto manifest = readManifest (manifestFile);
    if (manifest.error.isNotEmpty())
        return BatchResult::failure (exitFileError, manifest.error);
    const auto inputs = expandInputs (manifest.inputs);

    // Report entries are matched to manifest positions by the exact full-path string.
    std::map<juce::String, size_t> position;
    for (size_t i = 0; i < inputs.size(); ++i)
        position.emplace (inputs[i].getFullPathName(), i);

    BatchResult batch;
    batch.manifest = manifestFile;
    batch.mergedReports = (int) reports.size();
    batch.jobs = 0;
    std::vector<juce::var> entries (inputs.size());
    for (const auto& r : reports)
    {
        const auto& output = r.output;
        // The first report with an output folder sets the folder, target and limit; later ones
        // only have to agree on the folder.
        if (batch.output == juce::File() && output.isNotEmpty())
        {
            batch.output = juce::File (output);
            batch.targetLufs = r.targetLufs;
            batch.truePeakLimitDbtp = r.truePeakLimitDbtp;
        }
        else if (output.isNotEmpty() && juce::File (output) != batch.output)
        {
            return BatchResult::failure (exitUsage, "the reports render into different folders ('"
                                                + batch.output.getFullPathName() + "' and '" + output + "')");
        }
        // readBatchReport already keeps each report's count at 1 or more, so reports with 4 jobs
        // and 1 job give 5.
        batch.jobs += r.jobs;
        // The wall time is the longest report's, not the sum.
        batch.wallSeconds = juce::jmax (batch.wallSeconds, r.wallSeconds);

        for (const auto& entry : r.entries)
        {
            const auto input = entry["input"].toString();
            const auto at = position.find (input);
            if (at == position.end())
                return BatchResult::failure (exitUsage, "'" + r.file.getFullPathName() + "' reports '" + input
                                                    + "', which is not in the manifest '"
                                                    + manifestFile.getFullPathName() + "'");
            // A later report overwrites an earlier one for the same input.
            entries[at->second] = entry;
        }
    }
    // Keeps the count at 1 or more when there are no reports.
    batch.jobs = juce::jmax (1, batch.jobs);

    std::vector<juce::File> notRendered;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        BatchFile file;
        if (entries[i].isObject())
        {
            // The entry is kept whole, along with its exit code, error, output and summary
            // figures.
            file = batchFileFrom (inputs[i], entries[i]);
        }
        else
        {
            file.input = inputs[i];
            // An input that no report covers counts as a file error.
            file.result.exitCode = exitFileError;
            file.result.error = "not rendered: no report has it";
        }
        // Only exitOk and exitTruePeak count as rendered.
        if (file.result.exitCode != exitOk && file.result.exitCode != exitTruePeak)
            notRendered.push_back (file.input);
        batch.exitCode = worseExitCode (batch.exitCode, file.result.exitCode);
        batch.files.push_back (file);
    }

    // If the report cannot be written, the failed manifest is not attempted, and the exit code
    // becomes exitFileError.
    if (! writeReport (options.mergedReport, batchJson (batch)))
    {
        batch.exitCode = exitFileError;
        batch.error = "cannot write the report '" + options.mergedReport.getFullPathName() + "'";
    }
    else if (options.failedManifest != juce::File() && ! writeManifest (options.failedManifest, notRendered))
    {
        batch.exitCode = exitFileError;
        batch.error = "cannot write the manifest '" + options.failedManifest.getFullPathName() + "'";
    }
    return batch;
}

} // namespace orlisk::render
