// SPDX-License-Identifier: GPL-3.0-or-later
#include "Shards.h"

#include <map>

namespace orlisk::render
{
namespace
{
// A missing key and a JSON null both read as void and give no value; any other value is converted
// to double.
std::optional<double> optionalNumber (const juce::var& value)
{
    return value.isVoid() || value.isUndefined() ? std::nullopt : std::optional<double> ((double) value);
}

// Reads the five loudness keys for one side, e.g. prefix "input" reads "input_integrated_lufs" and
// the four keys after it.
LoudnessFigures loudnessFrom (const juce::var& entry, const juce::String& prefix)
{
    LoudnessFigures f;
    f.integratedLufs = optionalNumber (entry[juce::Identifier (prefix + "_integrated_lufs")]);
    // The range has no empty state, so a missing or null key reads as 0; the true peak below does
    // the same.
    f.rangeLu = (double) entry[juce::Identifier (prefix + "_loudness_range_lu")];
    f.maxShortTermLufs = optionalNumber (entry[juce::Identifier (prefix + "_max_short_term_lufs")]);
    f.maxMomentaryLufs = optionalNumber (entry[juce::Identifier (prefix + "_max_momentary_lufs")]);
    f.truePeakDbtp = (float) (double) entry[juce::Identifier (prefix + "_true_peak_dbtp")];
    return f;
}

// The figures of a report's entry that the batch summary shows.
RenderSummary summaryFrom (const juce::var& entry)
{
    // Only the figures that the batch summary prints are filled; every other field of the summary
    // keeps its default.
    RenderSummary s;
    s.input = juce::File (entry["input"].toString());
    // A file that was not written has a null output here, which leaves the default File.
    if (entry["output"].isString())
        s.output = juce::File (entry["output"].toString());
    s.durationSeconds = (double) entry["duration_s"];
    s.sampleRate = (double) entry["sample_rate"];
    s.channels = (int) entry["channels"];
    s.cpuSeconds = (double) entry["cpu_s"];
    s.inputLoudness = loudnessFrom (entry, "input");
    s.outputLoudness = loudnessFrom (entry, "output");
    s.targetLufs = optionalNumber (entry["target_lufs"]);
    s.targetGainDb = (double) entry["target_gain_db"];
    s.targetShortfallLu = optionalNumber (entry["target_shortfall_lu"]);
    // A null reason becomes the empty string, which the summary text reads as a target reached.
    s.heldBackBy = entry["target_held_back_by"].isString() ? entry["target_held_back_by"].toString() : juce::String();
    s.truePeakLimitDbtp = optionalNumber (entry["true_peak_limit_dbtp"]);
    s.truePeakOverDb = (double) entry["true_peak_over_db"];
    // A missing or null "limiter" converts to false.
    s.limiterUsed = (bool) entry["limiter"];
    s.limiterMaxReductionDb = (double) entry["limiter_max_reduction_db"];
    s.limiterOver1dbShare = (double) entry["limiter_over_1db_share"];
    return s;
}

// The report files named: files as given, each folder replaced by its .json files by name.
std::vector<juce::File> reportFiles (const RenderOptions& options)
{
    // A file named directly is kept even when it is missing or not a report, so that the merge can
    // stop on it with its own message. A folder is read one level deep.
    std::vector<juce::File> files;
    for (const auto& given : options.reportsToMerge)
    {
        if (! given.isDirectory())
        {
            files.push_back (given);
            continue;
        }
        // Not recursive: only the folder's own files, hidden ones skipped, matching *.json.
        auto found = given.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.json");
        // Natural order puts "shard2.json" before "shard10.json", and mergeReports lets a later
        // report win, so numbered retries are taken in number order.
        std::sort (found.begin(), found.end(), [] (const juce::File& a, const juce::File& b) {
            return a.getFileName().compareNatural (b.getFileName()) < 0;
        });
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
    // Checked first, so a missing manifest gets its own message.
    if (! file.existsAsFile())
    {
        manifest.error = "cannot read the manifest '" + file.getFullPathName() + "': no such file";
        return manifest;
    }
    juce::MemoryBlock data;
    // Any other read failure gets the generic message.
    if (! file.loadFileAsData (data))
    {
        manifest.error = "cannot read the manifest '" + file.getFullPathName() + "'";
        return manifest;
    }
    // Split on LF only: a name may hold any other character, spaces at either end included.
    const auto text = juce::String::fromUTF8 ((const char*) data.getData(), (int) data.getSize());
    // Each line is resolved from the manifest's own folder; getChildFile takes an absolute path as
    // it is.
    const auto folder = file.getParentDirectory();
    // No quote characters are given, so quotes stay part of a name. Blank lines come out as empty
    // tokens and are skipped below.
    for (auto line : juce::StringArray::fromTokens (text, "\n", {}))
    {
        // For CR LF files a trailing CR is dropped, e.g. "take 1.wav\r" becomes "take 1.wav"; only
        // that one character is removed, and no other trimming is done.
        if (line.endsWithChar ('\r'))
            line = line.dropLastCharacters (1);
        if (line.isNotEmpty())
            manifest.inputs.push_back (folder.getChildFile (line));
    }
    return manifest;
}

// Writes full paths with LF endings and no byte-order mark, so readManifest reads them back
// unchanged. An empty list writes an empty file.
bool writeManifest (const juce::File& file, const std::vector<juce::File>& paths)
{
    juce::String text;
    for (const auto& p : paths)
        text << p.getFullPathName() << "\n";
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    // The text goes to a hidden temporary file beside the target, which replaces the target only
    // when the write succeeded.
    return temp.getFile().replaceWithText (text, false, false, "\n") && temp.overwriteTargetFileWithTemporary();
}

BatchResult mergeReports (const RenderOptions& options)
{
    // Each report is paired with its file, for the names in error messages.
    struct Report
    {
        juce::File file;
        juce::var json;
    };
    std::vector<Report> reports;
    for (const auto& file : reportFiles (options))
    {
        // Every report is read before anything is merged, and the first one that is missing or not
        // a batch report stops the merge with nothing written.
        if (! file.existsAsFile())
            return BatchResult::failure (exitFileError, "cannot read the report '" + file.getFullPathName() + "': no such file");
        auto json = juce::JSON::parse (file);
        if (! json.isObject() || json["files"].getArray() == nullptr)
            return BatchResult::failure (exitFileError,
                                 "'" + file.getFullPathName() + "' is not a batch report of orlisk-render");
        reports.push_back ({ file, json });
    }

    // The whole batch: the manifest given, else the one every report names.
    auto manifestFile = options.manifest;
    // With no --manifest given, each report must name one, and they must all name the same one.
    if (manifestFile == juce::File())
    {
        for (const auto& r : reports)
        {
            const auto named = r.json["manifest"].toString();
            if (named.isEmpty())
                return BatchResult::failure (exitUsage, "'" + r.file.getFileName()
                                                    + "' names no manifest: give the whole batch's with --manifest");
            if (manifestFile != juce::File() && manifestFile != juce::File (named))
                return BatchResult::failure (exitUsage, "the reports come from different manifests ('"
                                                    + manifestFile.getFullPathName() + "' and '" + named
                                                    + "'): give the whole batch's with --manifest");
            manifestFile = juce::File (named);
        }
        // Reached only when there are no reports to take a manifest from.
        if (manifestFile == juce::File())
            return BatchResult::failure (exitUsage, "no reports to merge, and no --manifest to say what was to be rendered");
    }
    const auto manifest = readManifest (manifestFile);
    if (manifest.error.isNotEmpty())
        return BatchResult::failure (exitFileError, manifest.error);
    // The inputs come in the order expandInputs gives them, and that order is the order of the
    // merged report.
    const auto inputs = expandInputs (manifest.inputs);

    // Maps each input's full path to its index. A report entry is matched by its "input" string
    // exactly, and if a path occurs twice, emplace keeps its first index.
    std::map<juce::String, size_t> position;
    for (size_t i = 0; i < inputs.size(); ++i)
        position.emplace (inputs[i].getFullPathName(), i);

    BatchResult batch;
    batch.manifest = manifestFile;
    batch.mergedReports = (int) reports.size();
    // Jobs are summed over the reports, starting from 0.
    batch.jobs = 0;
    std::vector<juce::var> entries (inputs.size());
    for (const auto& r : reports)
    {
        const auto output = r.json["output"].toString();
        // The first report with an output folder sets the batch's folder, target and limit. Later
        // reports are only checked for the same folder, and a report with no folder is not
        // checked.
        if (batch.output == juce::File() && output.isNotEmpty())
        {
            batch.output = juce::File (output);
            batch.targetLufs = optionalNumber (r.json["target_lufs"]);
            batch.truePeakLimitDbtp = optionalNumber (r.json["true_peak_limit_dbtp"]);
        }
        else if (output.isNotEmpty() && juce::File (output) != batch.output)
        {
            return BatchResult::failure (exitUsage, "the reports render into different folders ('"
                                                + batch.output.getFullPathName() + "' and '" + output + "')");
        }
        // Each report adds at least 1 job: a report with 4 jobs and one with none give 5.
        batch.jobs += juce::jmax (1, (int) r.json["jobs"]);
        // The wall time is the longest report's, not the sum: 120 s and 95 s give 120 s.
        batch.wallSeconds = juce::jmax (batch.wallSeconds, (double) r.json["wall_s"]);

        for (const auto& entry : *r.json["files"].getArray())
        {
            const auto input = entry["input"].toString();
            const auto at = position.find (input);
            if (at == position.end())
                return BatchResult::failure (exitUsage, "'" + r.file.getFullPathName() + "' reports '" + input
                                                    + "', which is not in the manifest '"
                                                    + manifestFile.getFullPathName() + "'");
            // A later report overwrites an earlier entry for the same input, so a retry listed
            // after the first run wins.
            entries[at->second] = entry;
        }
    }
    // Keeps the count at 1 or more when no reports were merged.
    batch.jobs = juce::jmax (1, batch.jobs);

    std::vector<juce::File> notRendered;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        BatchFile file;
        file.input = inputs[i];
        // A slot that no report filled is still void.
        if (entries[i].isObject())
        {
            file.reported = entries[i];
            file.result.exitCode = (int) entries[i]["exit_code"];
            if (entries[i]["error"].isString())
                file.result.error = entries[i]["error"].toString();
            if (entries[i]["output"].isString())
                file.output = juce::File (entries[i]["output"].toString());
            file.result.summary = summaryFrom (entries[i]);
        }
        else
        {
            // An input that no report covers counts as a file error and goes on the list of files
            // not rendered.
            file.result.exitCode = exitFileError;
            file.result.error = "not rendered: no report has it";
        }
        // Any code other than exitOk or exitTruePeak puts the file on the failed list.
        if (file.result.exitCode != exitOk && file.result.exitCode != exitTruePeak)
            notRendered.push_back (file.input);
        // The batch's code is folded over the files in manifest order.
        batch.exitCode = worseExitCode (batch.exitCode, file.result.exitCode);
        batch.files.push_back (file);
    }

    // The merged report goes through a hidden temporary file. If that write fails, the failed
    // manifest is not attempted.
    juce::TemporaryFile reportTemp (options.mergedReport, juce::TemporaryFile::useHiddenFile);
    if (! reportTemp.getFile().replaceWithText (batchJson (batch)) || ! reportTemp.overwriteTargetFileWithTemporary())
    {
        batch.exitCode = exitFileError;
        batch.error = "cannot write the report '" + options.mergedReport.getFullPathName() + "'";
    }
    else if (options.failedManifest != juce::File() && ! writeManifest (options.failedManifest, notRendered))
    {
        // A failed write replaces the batch's exit code with exitFileError.
        batch.exitCode = exitFileError;
        batch.error = "cannot write the manifest '" + options.failedManifest.getFullPathName() + "'";
    }
    return batch;
}

} // namespace orlisk::render
