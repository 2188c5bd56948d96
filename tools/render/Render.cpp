#include "Render.h"

#include "core/FactoryPresets.h"
#include "core/PluginProcessor.h"
#include "core/StateCodec.h"
#include "presets/UserPresets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <ctime>

namespace orlisk::render
{
namespace
{
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
}

RenderResult failure (int code, const juce::String& message) { return { code, message, {} }; }

std::optional<double> parseNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod (utf8.c_str(), &end);
    if (end == nullptr || *end != '\0' || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    return a == b || (a.exists() && b.exists() && a.getLinkedTarget() == b.getLinkedTarget());
}

std::unique_ptr<juce::AudioFormat> formatForOutput (const juce::File& file)
{
    if (file.hasFileExtension ("wav"))
        return std::make_unique<juce::WavAudioFormat>();
    if (file.hasFileExtension ("flac"))
        return std::make_unique<juce::FlacAudioFormat>();
    return {};
}

float peakDb (float peak) { return juce::Decibels::gainToDecibels (peak, -100.0f); }

// A state is a few kilobytes; a file far larger is not a preset and is not read into memory.
constexpr juce::int64 maxPresetFileBytes = 16 * 1024 * 1024;

RenderResult writePresetFile (HalvernOrliskAudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    if (! presets::writeFileSafely (file, state))
        return failure (exitFileError, "cannot write the preset '" + file.getFullPathName() + "'");
    return {};
}
} // namespace

// A program number, a program's exact name, a preset file, or a user preset's name, in that order.
RenderResult applyPreset (HalvernOrliskAudioProcessor& processor, const juce::String& preset,
                          juce::String* userPresetName)
{
    const auto digits = preset.startsWithChar ('-') ? preset.substring (1) : preset;
    if (digits.isNotEmpty() && digits.containsOnly ("0123456789"))
    {
        const int index = digits.length() <= 2 && ! preset.startsWithChar ('-') ? digits.getIntValue() : -1;
        if (index < 0 || index >= numFactoryPresets)
            return failure (exitUsage, "factory program " + preset + " does not exist: use 0 to "
                                           + juce::String (numFactoryPresets - 1) + " (see --list-presets)");
        processor.setCurrentProgram (index);
        return {};
    }

    for (int i = 0; i < numFactoryPresets; ++i)
        if (factoryPresetName (i) == preset)
        {
            processor.setCurrentProgram (i);
            return {};
        }

    // A file by its path first; else a preset the plug-in saved, by the name its menu shows.
    const auto userFolder = presets::getUserPresetDirectory();
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile (preset);
    if (! file.existsAsFile() && presets::listPresetNames (userFolder).contains (preset))
        file = userFolder.getChildFile (preset + presets::fileExtension);
    if (! file.existsAsFile())
        return failure (exitFileError, "cannot read preset '" + preset
                                           + "': no such file, and no factory program or user preset of that name");

    juce::MemoryBlock data;
    if (file.getSize() > maxPresetFileBytes || ! file.loadFileAsData (data))
        return failure (exitFileError, "cannot read preset '" + file.getFullPathName() + "'");
    // The plug-in ignores such a state without a word; here the user asked for it by name.
    if (! state::decode (data.getData(), (int) data.getSize()))
        return failure (exitUsage, "'" + file.getFullPathName() + "' is not an ORLISK preset");
    processor.setStateInformation (data.getData(), (int) data.getSize());

    if (userPresetName != nullptr && file.getParentDirectory() == userFolder
        && file.hasFileExtension (presets::fileExtension))
        *userPresetName = file.getFileNameWithoutExtension();
    return {};
}

juce::String applyParameterSetting (HalvernOrliskAudioProcessor& processor, const juce::String& id,
                                    const juce::String& valueText)
{
    auto* parameter = processor.apvts.getParameter (id);
    if (parameter == nullptr)
        return "unknown parameter ID '" + id + "'";

    const auto value = parseNumber (valueText);
    if (! value)
        return "value of " + id + " is not a number: '" + valueText + "'";

    const auto& range = parameter->getNormalisableRange();
    const bool isFloat = dynamic_cast<juce::AudioParameterFloat*> (parameter) != nullptr;
    const double tolerance = 1.0e-6 * (range.end - range.start);
    const bool inRange = *value >= range.start - tolerance && *value <= range.end + tolerance;
    const bool whole = std::abs (*value - std::round (*value)) < 1.0e-9;

    if (! inRange || (! isFloat && ! whole))
    {
        const auto allowed = isFloat ? juce::String (range.start, 1) + " to " + juce::String (range.end, 1)
                                     : "a whole number from " + juce::String ((int) range.start) + " to "
                                           + juce::String ((int) range.end);
        return "value of " + id + " out of range: '" + valueText + "' (allowed: " + allowed + ")";
    }

    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) juce::jlimit ((double) range.start,
                                                                                       (double) range.end, *value)));
    return {};
}

RenderResult configureProcessor (HalvernOrliskAudioProcessor& processor, const RenderOptions& options)
{
    if (options.preset.isNotEmpty())
        if (auto result = applyPreset (processor, options.preset); result.exitCode != exitOk)
            return result;

    for (const auto& [id, value] : options.sets)
        if (auto error = applyParameterSetting (processor, id, value); error.isNotEmpty())
            return failure (exitUsage, error);

    if (options.oversampling != 0)
        processor.setOversamplingQuality (options.oversampling == 4 ? 1 : 0);
    return {};
}

juce::String factoryPresetList()
{
    juce::String text;
    for (int i = 0; i < numFactoryPresets; ++i)
        text << i << "\t" << factoryPresetName (i) << "\n";
    return text;
}

RenderResult writePresetOnly (const RenderOptions& options)
{
    if (! options.writePreset.getParentDirectory().isDirectory())
        return failure (exitFileError, "cannot write '" + options.writePreset.getFullPathName() + "': no such folder");

    HalvernOrliskAudioProcessor processor;
    if (auto result = configureProcessor (processor, options); result.exitCode != exitOk)
        return result;
    return writePresetFile (processor, options.writePreset);
}

RenderResult render (const RenderOptions& options, const ProgressCallback& progress)
{
    if (! options.input.existsAsFile())
        return failure (exitFileError, "cannot read '" + options.input.getFullPathName() + "': no such file");
    if (sameFile (options.input, options.output))
        return failure (exitUsage, "refusing to overwrite the input file '" + options.input.getFullPathName() + "'");

    auto outputFormat = formatForOutput (options.output);
    if (outputFormat == nullptr)
        return failure (exitUsage, "cannot write '" + options.output.getFileName() + "': the output must end in .wav or .flac");
    if (! options.output.getParentDirectory().isDirectory())
        return failure (exitFileError, "cannot write '" + options.output.getFullPathName() + "': no such folder");
    const bool writesPreset = options.writePreset != juce::File();
    if (writesPreset && (sameFile (options.writePreset, options.input) || sameFile (options.writePreset, options.output)))
        return failure (exitUsage, "the preset file must be neither the input nor the output");
    if (writesPreset && ! options.writePreset.getParentDirectory().isDirectory())
        return failure (exitFileError, "cannot write '" + options.writePreset.getFullPathName() + "': no such folder");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));
    if (reader == nullptr)
        return failure (exitFileError, "cannot read '" + options.input.getFullPathName() + "': not a WAV, FLAC or AIFF file");

    const int channels = (int) reader->numChannels;
    const double sampleRate = reader->sampleRate;
    const auto length = (juce::int64) reader->lengthInSamples;
    if (channels < 1 || channels > 2)
        return failure (exitFileError, "cannot process '" + options.input.getFileName() + "': it has "
                                           + juce::String (channels) + " channels; only mono and stereo are supported");
    if (! (sampleRate >= 8000.0 && sampleRate <= 768000.0))
        return failure (exitFileError, "cannot process '" + options.input.getFileName() + "': unsupported sample rate "
                                           + juce::String (sampleRate));

    HalvernOrliskAudioProcessor processor;
    const auto channelSet = juce::AudioChannelSet::canonicalChannelSet (channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);
    if (! processor.setBusesLayout (layout))
        return failure (exitFileError, "the processor refused a " + juce::String (channels) + "-channel layout");

    if (auto result = configureProcessor (processor, options); result.exitCode != exitOk)
        return result;

    processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor.prepareToPlay (sampleRate, options.blockSize);
    const int latency = processor.getLatencySamples();

    juce::TemporaryFile temp (options.output, juce::TemporaryFile::useHiddenFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
        if (! stream->openedOk())
            return failure (exitFileError, "cannot write '" + options.output.getFullPathName() + "': "
                                               + stream->getStatus().getErrorMessage());
        const int bits = options.output.hasFileExtension ("wav") ? 32 : 24;
        writer.reset (outputFormat->createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, {}, 0));
        if (writer == nullptr)
            return failure (exitFileError, "cannot write '" + options.output.getFileName() + "' at "
                                               + juce::String (sampleRate) + " Hz");
        stream.release(); // the writer owns it now
    }

    // Feed the input, then as much silence as the latency, and drop the first latency samples
    // of the output: what is written lines up with the input sample for sample.
    const int block = options.blockSize;
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    const juce::int64 total = length + latency;
    juce::int64 toSkip = latency;
    float inputPeak = 0.0f, outputPeak = 0.0f;
    double cpuSeconds = 0.0;
    int lastPercent = -1;

    for (juce::int64 pos = 0; pos < total; pos += block)
    {
        const int n = (int) std::min<juce::int64> (block, total - pos);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);
        view.clear();
        if (pos < length)
        {
            const int fromFile = (int) std::min<juce::int64> (n, length - pos);
            if (! reader->read (&view, 0, fromFile, pos, true, true))
                return failure (exitFileError, "cannot read '" + options.input.getFullPathName() + "': read error");
            for (int ch = 0; ch < channels; ++ch)
                inputPeak = std::max (inputPeak, view.getMagnitude (ch, 0, fromFile));
        }

        const double before = threadCpuSeconds();
        processor.processBlock (view, midi);
        cpuSeconds += threadCpuSeconds() - before;

        const int skip = (int) std::min<juce::int64> (toSkip, n);
        toSkip -= skip;
        if (n > skip)
        {
            for (int ch = 0; ch < channels; ++ch)
                outputPeak = std::max (outputPeak, view.getMagnitude (ch, skip, n - skip));
            if (! writer->writeFromAudioSampleBuffer (view, skip, n - skip))
                return failure (exitFileError, "cannot write '" + options.output.getFullPathName() + "': write error");
        }

        if (progress)
        {
            const int percent = (int) (100 * (pos + n) / std::max<juce::int64> (1, total));
            if (percent != lastPercent)
                progress ((double) percent / 100.0);
            lastPercent = percent;
        }
    }
    processor.releaseResources();
    const int factor = processor.getOversamplingFactor();

    writer.reset(); // flushes and closes the file
    RenderSummary summary;
    summary.input = options.input;
    summary.output = options.output;
    summary.durationSeconds = (double) length / sampleRate;
    summary.sampleRate = sampleRate;
    summary.channels = channels;
    summary.latencySamples = latency;
    summary.oversampling = factor;
    summary.blockSize = block;
    summary.cpuSeconds = cpuSeconds;
    summary.realtimeFactor = cpuSeconds > 0.0 ? summary.durationSeconds / cpuSeconds : 0.0;
    summary.inputPeakDbfs = peakDb (inputPeak);
    summary.outputPeakDbfs = peakDb (outputPeak);

    // The preset and the report go first, so a failure leaves no output; a failure of the
    // output afterwards takes them away again.
    if (writesPreset)
        if (auto result = writePresetFile (processor, options.writePreset); result.exitCode != exitOk)
            return result;

    if (options.report != juce::File())
    {
        juce::TemporaryFile reportTemp (options.report, juce::TemporaryFile::useHiddenFile);
        if (! reportTemp.getFile().replaceWithText (summaryJson (summary)) || ! reportTemp.overwriteTargetFileWithTemporary())
        {
            if (writesPreset)
                options.writePreset.deleteFile();
            return failure (exitFileError, "cannot write the report '" + options.report.getFullPathName() + "'");
        }
    }

    if (! temp.overwriteTargetFileWithTemporary())
    {
        options.report.deleteFile();
        if (writesPreset)
            options.writePreset.deleteFile();
        return failure (exitFileError, "cannot write '" + options.output.getFullPathName() + "'");
    }

    return { exitOk, {}, summary };
}

juce::String formatSummary (const RenderSummary& s)
{
    auto row = [] (const char* name, const juce::String& value) { return juce::String (name).paddedRight (' ', 16) + value + "\n"; };
    juce::String text;
    text << "ORLISK render: " << s.input.getFileName() << " -> " << s.output.getFileName() << "\n";
    text << row ("duration", juce::String (s.durationSeconds, 3) + " s");
    text << row ("sample rate", juce::String (juce::roundToInt (s.sampleRate)) + " Hz");
    text << row ("channels", juce::String (s.channels));
    text << row ("latency", juce::String (s.latencySamples) + " samples");
    text << row ("oversampling", "x" + juce::String (s.oversampling));
    text << row ("block", juce::String (s.blockSize) + " samples");
    text << row ("cpu", juce::String (s.cpuSeconds, 3) + " s");
    text << row ("realtime", juce::String (s.realtimeFactor, 1) + "x");
    text << row ("input peak", juce::String (s.inputPeakDbfs, 2) + " dBFS");
    text << row ("output peak", juce::String (s.outputPeakDbfs, 2) + " dBFS");
    return text;
}

juce::String summaryJson (const RenderSummary& s)
{
    auto* object = new juce::DynamicObject();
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
    return juce::JSON::toString (juce::var (object)) + "\n";
}

} // namespace orlisk::render
