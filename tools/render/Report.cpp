// SPDX-License-Identifier: GPL-3.0-or-later
#include "Report.h"

#include "Media.h"

namespace orlisk::render
{
namespace
{
// An empty optional becomes a void var, which the JSON writer emits as null, so a figure that has
// no value, such as the integrated loudness of silence, stays apart from a real 0.
juce::var orNull (const std::optional<double>& value) { return value ? juce::var (*value) : juce::var(); }

// Writes one side's loudness under keys that start with the prefix: prefix "output" gives
// "output_integrated_lufs" and four more, the same five keys loudnessFrom reads back. The three
// LUFS figures may be null, while the range and true peak are always numbers.
void addLoudness (juce::DynamicObject& object, const char* prefix, const LoudnessFigures& f)
{
    const juce::String p (prefix);
    object.setProperty (p + "_integrated_lufs", orNull (f.integratedLufs));
    object.setProperty (p + "_loudness_range_lu", f.rangeLu);
    object.setProperty (p + "_max_short_term_lufs", orNull (f.maxShortTermLufs));
    object.setProperty (p + "_max_momentary_lufs", orNull (f.maxMomentaryLufs));
    // The float true peak is widened to double before it is stored.
    object.setProperty (p + "_true_peak_dbtp", (double) f.truePeakDbtp);
}

// A missing key and a JSON null both read back as void, so either gives no value; any other value
// is converted to double.
std::optional<double> optionalNumber (const juce::var& value)
{
    return value.isVoid() || value.isUndefined() ? std::nullopt : std::optional<double> ((double) value);
}

// Reverses addLoudness for one prefix. The range and the true peak have no empty state, so a
// missing or null key for them casts to 0.
LoudnessFigures loudnessFrom (const juce::var& entry, const juce::String& prefix)
{
    LoudnessFigures f;
    f.integratedLufs = optionalNumber (entry[juce::Identifier (prefix + "_integrated_lufs")]);
    f.rangeLu = (double) entry[juce::Identifier (prefix + "_loudness_range_lu")];
    f.maxShortTermLufs = optionalNumber (entry[juce::Identifier (prefix + "_max_short_term_lufs")]);
    f.maxMomentaryLufs = optionalNumber (entry[juce::Identifier (prefix + "_max_momentary_lufs")]);
    // Read as a double, then narrowed to the float the figures hold.
    f.truePeakDbtp = (float) (double) entry[juce::Identifier (prefix + "_true_peak_dbtp")];
    return f;
}

// The figures of a report's entry that the batch summary shows.
RenderSummary summaryFrom (const juce::var& entry)
{
    // Only the fields that the batch summary prints are filled; every other field keeps its
    // default value.
    RenderSummary s;
    s.input = juce::File (entry["input"].toString());
    // A file that was not written has a null output, and its output then stays the default File.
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
    // A null held-back reason becomes the empty string, and summaryObject and targetText both read
    // that as a target reached.
    s.heldBackBy = entry["target_held_back_by"].isString() ? entry["target_held_back_by"].toString() : juce::String();
    s.truePeakLimitDbtp = optionalNumber (entry["true_peak_limit_dbtp"]);
    s.truePeakOverDb = (double) entry["true_peak_over_db"];
    // A missing or null "limiter" converts to false.
    s.limiterUsed = (bool) entry["limiter"];
    s.limiterMaxReductionDb = (double) entry["limiter_max_reduction_db"];
    s.limiterOver1dbShare = (double) entry["limiter_over_1db_share"];
    return s;
}

} // namespace

// Builds the report object for one render, owned by the returned var through its reference count.
// A figure that means nothing in the run is null rather than 0: the target's gain, reached flag
// and passes when there is no target, the true-peak excess when there is no limit, and the
// limiter's figures when the limiter was not used.
juce::var summaryObject (const RenderSummary& s)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("input", s.input.getFullPathName());
    object->setProperty ("output", s.output.getFullPathName());
    object->setProperty ("duration_s", s.durationSeconds);
    object->setProperty ("sample_rate", s.sampleRate);
    object->setProperty ("channels", s.channels);
    object->setProperty ("latency_samples", s.latencySamples);
    object->setProperty ("oversampling", s.oversampling);
    object->setProperty ("block", s.blockSize);
    object->setProperty ("cpu_s", s.cpuSeconds);
    object->setProperty ("realtime_factor", s.realtimeFactor);
    object->setProperty ("input_peak_dbfs", (double) s.inputPeakDbfs);
    object->setProperty ("output_peak_dbfs", (double) s.outputPeakDbfs);
    addLoudness (*object, "input", s.inputLoudness);
    addLoudness (*object, "output", s.outputLoudness);
    object->setProperty ("ceiling_dbfs", (double) s.ceilingDbfs);
    object->setProperty ("target_lufs", orNull (s.targetLufs));
    object->setProperty ("target_gain_db", s.targetLufs ? juce::var (s.targetGainDb) : juce::var());
    // Reached means nothing held the gain back. With a target of -14 LUFS and heldBackBy "ceiling"
    // this is false; with heldBackBy empty it is true.
    object->setProperty ("target_reached", s.targetLufs ? juce::var (s.heldBackBy.isEmpty()) : juce::var());
    object->setProperty ("target_shortfall_lu", orNull (s.targetShortfallLu));
    // An empty reason is written as null, and summaryFrom turns null back into the empty string,
    // so a round trip keeps the reached state.
    object->setProperty ("target_held_back_by", s.heldBackBy.isEmpty() ? juce::var() : juce::var (s.heldBackBy));
    object->setProperty ("true_peak_limit_dbtp", orNull (s.truePeakLimitDbtp));
    object->setProperty ("true_peak_over_db", s.truePeakLimitDbtp ? juce::var (s.truePeakOverDb) : juce::var());
    object->setProperty ("limiter", s.limiterUsed);
    object->setProperty ("limiter_max_reduction_db", s.limiterUsed ? juce::var (s.limiterMaxReductionDb) : juce::var());
    object->setProperty ("limiter_over_1db_share", s.limiterUsed ? juce::var (s.limiterOver1dbShare) : juce::var());
    // A default File means no picture and writes null.
    object->setProperty ("picture", s.picture == juce::File() ? juce::var() : juce::var (s.picture.getFullPathName()));
    // The container is looked up by the format's name. A name that matches no container counts as
    // not lossy, so bits are written for it.
    const auto container = media::containerNamed (s.outputFormat);
    const bool lossy = container && media::isLossy (*container);
    object->setProperty ("output_format", s.outputFormat);
    object->setProperty ("output_sample_rate", s.outputSampleRate);
    // Exactly one of the two keys holds a number: a lossy container gets a bitrate and null bits,
    // and any other container gets bits and a null bitrate.
    object->setProperty ("output_bits", lossy ? juce::var() : juce::var (s.outputBits));
    object->setProperty ("output_bitrate_kbps", lossy ? juce::var (s.outputBitrateKbps) : juce::var());
    object->setProperty ("output_dithered", s.dithered);
    object->setProperty ("output_measured_decoded", s.measuredDecoded);
    object->setProperty ("target_passes", s.targetLufs ? juce::var (s.encodingPasses) : juce::var());
    return juce::var (object);
}

// The JSON text ends with a newline.
juce::String summaryJson (const RenderSummary& s) { return juce::JSON::toString (summaryObject (s)) + "\n"; }

juce::String batchJson (const BatchResult& batch)
{
    juce::Array<juce::var> files;
    for (const auto& f : batch.files)
    {
        // Both exitOk and exitTruePeak count as written, so the output path is kept for those
        // files; any other code reports a null output.
        const bool written = f.result.exitCode == exitOk || f.result.exitCode == exitTruePeak;
        // An entry read back from a report is kept whole, so its figures pass through a merge
        // unchanged, including the ones summaryFrom never reads. Otherwise a written file gets a
        // fresh summary, and any other file gets an empty object.
        auto entry = f.reported.isObject()
                         ? f.reported
                         : (written ? summaryObject (f.result.summary) : juce::var (new juce::DynamicObject()));
        // These four keys are set on every entry, however the entry was built, so they come from
        // this batch's own result for the file.
        auto* object = entry.getDynamicObject();
        object->setProperty ("input", f.input.getFullPathName());
        object->setProperty ("output", written ? juce::var (f.output.getFullPathName()) : juce::var());
        object->setProperty ("exit_code", f.result.exitCode);
        // An empty error is written as null, and batchFileFrom then leaves the error empty.
        object->setProperty ("error", f.result.error.isEmpty() ? juce::var() : juce::var (f.result.error));
        files.add (entry);
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("files", files);
    root->setProperty ("exit_code", batch.exitCode);
    root->setProperty ("jobs", batch.jobs);
    root->setProperty ("wall_s", batch.wallSeconds);
    // A default File output is written as null, which readBatchReport reads back as an empty
    // string.
    root->setProperty ("output", batch.output == juce::File() ? juce::var() : juce::var (batch.output.getFullPathName()));
    root->setProperty ("target_lufs", batch.targetLufs ? juce::var (*batch.targetLufs) : juce::var());
    root->setProperty ("true_peak_limit_dbtp",
                       batch.truePeakLimitDbtp ? juce::var (*batch.truePeakLimitDbtp) : juce::var());
    // Only a shard's run has these keys. The shard is written as "index/count", so index 2 of 4
    // gives "2/4", followed by the manifest and the file count of the whole batch.
    if (batch.shard)
    {
        root->setProperty ("shard", juce::String (batch.shard->index) + "/" + juce::String (batch.shard->count));
        root->setProperty ("manifest", batch.manifest.getFullPathName());
        root->setProperty ("manifest_files", batch.wholeBatchFiles);
    }
    return juce::JSON::toString (juce::var (root)) + "\n";
}

// The text goes to a hidden temporary file beside the target, which then replaces the target. The
// && skips the replace when the write fails, so the target is left as it was, and TemporaryFile's
// destructor removes the leftover temporary.
bool writeReport (const juce::File& file, const juce::String& json)
{
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    return temp.getFile().replaceWithText (json) && temp.overwriteTargetFileWithTemporary();
}

std::optional<BatchReport> readBatchReport (const juce::File& file, juce::String& error)
{
    // Checked first, so a missing file gets its own message instead of the generic one that a
    // failed parse leads to.
    if (! file.existsAsFile())
    {
        error = "cannot read the report '" + file.getFullPathName() + "': no such file";
        return std::nullopt;
    }
    const auto json = juce::JSON::parse (file);
    // A batch report is a top-level object whose "files" is an array. A failed parse, a single
    // render's summary (which has no "files" key) or any other JSON yields nullptr here.
    const auto* files = json.isObject() ? json["files"].getArray() : nullptr;
    if (files == nullptr)
    {
        error = "'" + file.getFullPathName() + "' is not a batch report of orlisk-render";
        return std::nullopt;
    }
    BatchReport report;
    report.file = file;
    // An absent or null key reads as an empty string, so a report with no manifest or no output
    // folder gives empty names.
    report.manifest = json["manifest"].toString();
    report.output = json["output"].toString();
    report.targetLufs = optionalNumber (json["target_lufs"]);
    report.truePeakLimitDbtp = optionalNumber (json["true_peak_limit_dbtp"]);
    // Kept at 1 or more, so a report whose count is missing or zero still counts as one job.
    report.jobs = juce::jmax (1, (int) json["jobs"]);
    report.wallSeconds = (double) json["wall_s"];
    // The entries are copied as vars, in the order the file lists them.
    report.entries.assign (files->begin(), files->end());
    return report;
}

BatchFile batchFileFrom (const juce::File& input, const juce::var& entry)
{
    BatchFile file;
    file.input = input;
    file.reported = entry;
    // A missing exit code reads as 0.
    file.result.exitCode = (int) entry["exit_code"];
    if (entry["error"].isString())
        file.result.error = entry["error"].toString();
    // Only a string output, which batchJson writes only for a written file, sets the output; a
    // null output leaves the default File.
    if (entry["output"].isString())
        file.output = juce::File (entry["output"].toString());
    file.result.summary = summaryFrom (entry);
    return file;
}

} // namespace orlisk::render
