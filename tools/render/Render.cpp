// SPDX-License-Identifier: GPL-3.0-or-later
#include "Render.h"

#include "ChainPass.h"
#include "FinalWrite.h"
#include "TargetLoop.h"

namespace orlisk::render
{
namespace
{
// Two paths count as one file when they are equal, or when both exist and resolve to the same link
// target, so a link to the input counts as the input. Files that do not exist match only by their
// paths.
bool sameFile (const juce::File& a, const juce::File& b)
{
    return a == b || (a.exists() && b.exists() && a.getLinkedTarget() == b.getLinkedTarget());
}

// For example, {16, 24} becomes "16, 24".
template <typename Number>
juce::String listed (const std::vector<Number>& values)
{
    juce::StringArray texts;
    for (const auto v : values)
        texts.add (juce::String (v));
    return texts.joinIntoString (", ");
}

// How the output is encoded: the format its extension names, with the options that fit it, at
// the input's rate unless --rate (or the format) says otherwise, and with the input's tags.
RenderResult chooseEncoding (const RenderOptions& options, media::Container container, int inputRate, int channels,
                             media::EncoderSettings& settings)
{
    const auto name = media::describe (container);
    const auto shown = "cannot write '" + options.output.getFileName() + "'";
    settings.container = container;
    settings.inputRate = inputRate;
    settings.channels = channels;

    const auto depths = media::bitDepths (container);
    // The container's first listed depth is the default. A container that lists no depths gets 0,
    // and any --bits is then ignored rather than refused.
    settings.bits = depths.empty() ? 0 : depths.front();
    if (options.bits != 0 && ! depths.empty())
    {
        if (std::find (depths.begin(), depths.end(), options.bits) == depths.end())
            return failure (exitUsage, shown + " with " + juce::String (options.bits) + " bits: " + name + " holds "
                                           + listed (depths) + " bits");
        settings.bits = options.bits;
    }
    settings.dither = options.dither;
    // Only lossy containers get a bitrate. A --bitrate of zero or less falls back to the
    // container's default for the channel count.
    if (media::isLossy (container))
        settings.bitrateKbps =
            options.bitrateKbps > 0 ? options.bitrateKbps : media::defaultBitrateKbps (container, channels);

    const auto rates = media::sampleRates (container);
    // Only an explicit --rate is checked against the container's list, and an empty list accepts
    // any rate. A rate the container chooses itself is not checked here.
    settings.outputRate = options.outputRate > 0 ? options.outputRate : media::defaultSampleRate (container, inputRate);
    if (options.outputRate > 0 && ! rates.empty() && std::find (rates.begin(), rates.end(), options.outputRate) == rates.end())
        return failure (exitUsage, shown + " at " + juce::String (options.outputRate) + " Hz: " + name + " takes "
                                       + listed (rates) + " Hz");

    // The input's tags come first and each option tag then overrides them. An empty value removes
    // the key, so a tag inherited from the input can be dropped.
    settings.tags = media::readTags (options.input);
    for (const auto& [key, value] : options.tags)
    {
        if (value.isEmpty())
            settings.tags.text.erase (key);
        else
            settings.tags.text[key] = value;
    }
    return {};
}

// The files the options name, before anything is read: an output in a format the tool writes,
// folders that exist, and no file written over another.
RenderResult checkFiles (const RenderOptions& options)
{
    if (! options.input.existsAsFile())
        return failure (exitFileError, "cannot read '" + options.input.getFullPathName() + "': no such file");
    // This check runs before the input is read, so the refusal leaves the input untouched.
    if (sameFile (options.input, options.output))
        return failure (exitUsage, "refusing to overwrite the input file '" + options.input.getFullPathName() + "'");

    // render later dereferences this optional without a test, so this refusal must keep running
    // before render reaches that point.
    const auto container = media::containerForFile (options.output);
    if (! container)
        return failure (exitUsage, "cannot write '" + options.output.getFileName() + "': the output must end in "
                                       + media::writableExtensions ("."));
    if (auto error = media::cannotWrite (*container); error.isNotEmpty())
        return failure (exitUsage, "cannot write '" + options.output.getFileName() + "': " + error);
    if (! options.output.getParentDirectory().isDirectory())
        return failure (exitFileError, "cannot write '" + options.output.getFullPathName() + "': no such folder");
    // A default-constructed File means the option was not given, so the preset and picture checks
    // below apply only when it was.
    const bool writesPreset = options.writePreset != juce::File();
    if (writesPreset
        && (sameFile (options.writePreset, options.input) || sameFile (options.writePreset, options.output)))
        return failure (exitUsage, "the preset file must be neither the input nor the output");
    if (writesPreset && ! options.writePreset.getParentDirectory().isDirectory())
        return failure (exitFileError, "cannot write '" + options.writePreset.getFullPathName() + "': no such folder");
    const bool drawsPicture = options.picture != juce::File();
    if (drawsPicture
        && (sameFile (options.picture, options.input) || sameFile (options.picture, options.output)
            || (writesPreset && sameFile (options.picture, options.writePreset))))
        return failure (exitUsage, "the picture must be neither the input, the output nor the preset file");
    // A folder at the picture's own path would block the write, so it is refused before any
    // rendering time is spent.
    if (drawsPicture && options.picture.isDirectory())
        return failure (exitFileError,
                        "cannot write the picture '" + options.picture.getFullPathName() + "': a folder is in the way");
    if (drawsPicture && ! options.picture.getParentDirectory().isDirectory())
        return failure (exitFileError, "cannot write '" + options.picture.getFullPathName() + "': no such folder");
    return {};
}

// Opens the input: mono or stereo, at a rate the chain runs at.
RenderResult openInput (const RenderOptions& options, std::unique_ptr<juce::AudioFormatReader>& reader)
{
    juce::String readError;
    reader = media::openReader (options.input, readError);
    if (reader == nullptr)
        return failure (exitFileError, "cannot read '" + options.input.getFullPathName() + "': " + readError);

    const int channels = (int) reader->numChannels;
    const double sampleRate = reader->sampleRate;
    // This tool accepts only one or two channels, and summarise and the encoder take the channel
    // count from here.
    if (channels < 1 || channels > 2)
        return failure (exitFileError, "cannot process '" + options.input.getFileName() + "': it has "
                                           + juce::String (channels) + " channels; only mono and stereo are supported");
    // The comparison is negated so that a NaN rate also fails, since both comparisons are false
    // for NaN.
    if (! (sampleRate >= 8000.0 && sampleRate <= 768000.0))
        return failure (exitFileError, "cannot process '" + options.input.getFileName() + "': unsupported sample rate "
                                           + juce::String (sampleRate));
    return {};
}

// The summary of a render, from what the chain pass and the delivery measured.
void summarise (const RenderJob& job, const ChainPass& chain, const Delivered& delivered, RenderSummary& summary)
{
    const auto& options = job.options;
    summary.input = options.input;
    summary.output = options.output;
    // The duration is measured at the input's rate, before any resampling for the output.
    summary.durationSeconds = (double) job.length / job.sampleRate;
    summary.sampleRate = job.sampleRate;
    summary.channels = job.channels;
    summary.latencySamples = chain.latency;
    summary.oversampling = chain.oversampling;
    summary.blockSize = job.block();
    summary.cpuSeconds = chain.cpuSeconds;
    // For example, 60 s of audio that took 2 s of CPU time gives 30. Zero CPU time gives 0 instead
    // of dividing by zero.
    summary.realtimeFactor = chain.cpuSeconds > 0.0 ? summary.durationSeconds / chain.cpuSeconds : 0.0;
    summary.inputPeakDbfs = peakDb (chain.inputPeak);
    summary.outputPeakDbfs = peakDb (delivered.peak);
    summary.inputLoudness = chain.inputFigures;
    summary.outputLoudness = delivered.figures;
    summary.ceilingDbfs = chain.ceilingDbfs;
    summary.targetLufs = options.targetLufs;
    // A shortfall is recorded only when a target was asked for, heldBackBy was already filled in
    // by reachTarget and an integrated loudness was measured. For example, a target of -14 reached
    // at -15.2 gives 1.2 LU.
    if (job.hasTarget() && ! summary.heldBackBy.isEmpty())
        if (const auto reached = summary.outputLoudness.integratedLufs)
            summary.targetShortfallLu = std::abs (*options.targetLufs - *reached);
    summary.truePeakLimitDbtp = options.truePeakLimitDbtp;
    // For example, a limit of -1 dBTP and a measured -0.6 dBTP give 0.4 dB. Otherwise the field
    // keeps its initial value, which render compares against 0.
    if (options.truePeakLimitDbtp && summary.outputLoudness.truePeakDbtp > *options.truePeakLimitDbtp)
        summary.truePeakOverDb = summary.outputLoudness.truePeakDbtp - *options.truePeakLimitDbtp;
    summary.picture = options.picture;
    summary.outputFormat = media::extensionOf (job.encoding.container);
    summary.outputSampleRate = job.encoding.outputRate;
    summary.outputBits = job.encoding.bits;
    summary.outputBitrateKbps = job.encoding.bitrateKbps;
    // Dither is reported only for 16-bit output, whatever the option says.
    summary.dithered = job.encoding.bits == 16 && job.encoding.dither;
    summary.measuredDecoded = job.measuresWritten;
}
} // namespace

RenderResult render (const RenderOptions& options, const ProgressCallback& progressCallback)
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    // The cheap path and format checks run before the input is opened, so a bad command line fails
    // without reading any audio.
    if (auto refused = checkFiles (options); refused.exitCode != exitOk)
        return refused;
    if (auto opened = openInput (options, reader); opened.exitCode != exitOk)
        return opened;

    RenderJob job { options, (int) reader->numChannels, reader->sampleRate, (juce::int64) reader->lengthInSamples, {},
                    false };
    // checkFiles has already refused an output with no container, so the optional holds a value
    // here.
    const auto container = *media::containerForFile (options.output);
    if (auto chosen = chooseEncoding (options, container, juce::roundToInt (job.sampleRate), job.channels, job.encoding);
        chosen.exitCode != exitOk)
        return chosen;
    // This is set when the written samples differ from the chain's, meaning a lossy container or
    // an output rate other than the input's rounded rate, such as 44100 Hz in and 48000 Hz out.
    // output.start receives its negation.
    job.measuresWritten = media::isLossy (container) || job.encoding.outputRate != juce::roundToInt (job.sampleRate);

    ChainPass chain (job);
    if (auto prepared = chain.prepare(); prepared.exitCode != exitOk)
        return prepared;

    // The first encoding pass, and with a target the chain's output kept beside it.
    Progress progress (progressCallback);
    RenderTrace trace;
    OutputPass output (job, progress);
    // The trace is passed to the output only when a picture is wanted. It is prepared after the
    // output starts but before the chain runs and fills it.
    if (auto made = output.start (true, ! job.measuresWritten, job.drawsPicture() ? &trace : nullptr);
        made.exitCode != exitOk)
        return made;
    KeptChain kept;
    if (job.hasTarget())
        if (auto made = kept.create (job); made.exitCode != exitOk)
            return made;
    if (job.drawsPicture())
        trace.prepare (job.length, job.sampleRate);

    // The kept copy of the chain's output is handed over only when there is a target, since
    // reachTarget later works from it.
    if (auto ran = chain.run (*reader, output, job.hasTarget() ? &kept : nullptr, trace, progress); ran.exitCode != exitOk)
        return ran;

    RenderSummary summary;
    Delivered delivered;
    // With a target, reachTarget finishes the output and fills delivered and summary. Without one,
    // the first pass is final and is measured directly.
    if (job.hasTarget())
    {
        if (auto reached = reachTarget (job, chain, kept, output, trace, progress, delivered, summary);
            reached.exitCode != exitOk)
            return reached;
    }
    else
    {
        if (auto finished = output.finish(); finished.exitCode != exitOk)
            return finished;
        if (! output.measure (delivered, job.chainShare(), 1.0))
            return output.measureError();
    }
    summarise (job, chain, delivered, summary);
    // The short-term curves are copied in after measuring because the output's curve exists only
    // once delivery has been measured.
    trace.inputShortTerm = chain.inputShortTerm;
    trace.outputShortTerm = delivered.shortTerm;

    // Results are written before the true-peak test. An output over the limit is therefore still
    // kept, and is reported through exitTruePeak together with the summary.
    if (auto written = writeResults (options, chain.processor, summary, trace, *output.file); written.exitCode != exitOk)
        return written;
    if (summary.truePeakOverDb > 0.0)
        return { exitTruePeak,
                 "the true peak of '" + options.output.getFileName() + "' is "
                     + juce::String (summary.outputLoudness.truePeakDbtp, 2) + " dBTP, over the limit of "
                     + juce::String (*options.truePeakLimitDbtp, 2) + " dBTP by "
                     + juce::String (summary.truePeakOverDb, 2) + " dB (written all the same)",
                 summary };
    return { exitOk, {}, summary };
}

} // namespace orlisk::render
