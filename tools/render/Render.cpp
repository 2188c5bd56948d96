// SPDX-License-Identifier: GPL-3.0-or-later
#include "Render.h"

#include "Media.h"
#include "Picture.h"
#include "core/FactoryPresets.h"
#include "core/PluginProcessor.h"
#include "core/StateCodec.h"
#include "dsp/TruePeakLimiter.h"
#include "presets/UserPresets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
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

std::unique_ptr<juce::AudioFormatWriter> createWriter (juce::AudioFormat& format, const juce::File& file,
                                                       const juce::File& shownAs, double sampleRate, int channels,
                                                       int bits, juce::String& error)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
    {
        error = "cannot write '" + shownAs.getFullPathName() + "': " + stream->getStatus().getErrorMessage();
        return {};
    }
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write '" + shownAs.getFileName() + "' at " + juce::String (sampleRate) + " Hz";
        return {};
    }
    stream.release(); // the writer owns it now
    return writer;
}

// Where the final output goes on its way to the encoder: measured, and traced for the picture.
struct OutputSink
{
    OutputSink (media::Encoder& e, int channels, double sampleRate, bool measureTruePeak, RenderTrace* t)
        : encoder (e), meter (channels, sampleRate, measureTruePeak), trace (t)
    {
    }

    media::Encoder& encoder;
    LoudnessMeter meter;
    RenderTrace* trace = nullptr;
    float peak = 0.0f;
    juce::int64 position = 0;

    bool write (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            peak = std::max (peak, buffer.getMagnitude (ch, start, numSamples));
        meter.add (buffer, start, numSamples);
        if (trace != nullptr)
            trace->addOutput (buffer, start, numSamples, position);
        position += numSamples;
        return encoder.write (buffer, start, numSamples);
    }
};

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
    settings.bits = depths.empty() ? 0 : depths.front();
    if (options.bits != 0 && ! depths.empty())
    {
        if (std::find (depths.begin(), depths.end(), options.bits) == depths.end())
            return failure (exitUsage, shown + " with " + juce::String (options.bits) + " bits: " + name + " holds "
                                           + listed (depths) + " bits");
        settings.bits = options.bits;
    }
    settings.dither = options.dither;
    if (media::isLossy (container))
        settings.bitrateKbps =
            options.bitrateKbps > 0 ? options.bitrateKbps : media::defaultBitrateKbps (container, channels);

    const auto rates = media::sampleRates (container);
    settings.outputRate = options.outputRate > 0 ? options.outputRate : media::defaultSampleRate (container, inputRate);
    if (options.outputRate > 0 && ! rates.empty() && std::find (rates.begin(), rates.end(), options.outputRate) == rates.end())
        return failure (exitUsage, shown + " at " + juce::String (options.outputRate) + " Hz: " + name + " takes "
                                       + listed (rates) + " Hz");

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

// What was delivered, as a listener hears it.
// Stretches of the output over which the limiter's ceiling can be lowered where an encoder raised
// the peaks (about 85 ms at 48 kHz).
constexpr int regionLength = 4096;

// The sample peak of every region a block of the output touches.
void addRegionPeaks (std::vector<float>& peaks, const juce::AudioBuffer<float>& buffer, int start, int numSamples,
                     juce::int64 position)
{
    for (int done = 0; done < numSamples;)
    {
        const auto region = (size_t) ((position + done) / regionLength);
        const int run = (int) std::min<juce::int64> (numSamples - done, (juce::int64) (region + 1) * regionLength - position - done);
        if (region >= peaks.size())
            peaks.resize (region + 1, 0.0f);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            peaks[region] = std::max (peaks[region], buffer.getMagnitude (ch, start + done, run));
        done += run;
    }
}

struct Delivered
{
    LoudnessFigures figures;
    float peak = 0.0f;
    std::vector<std::optional<double>> shortTerm;
    std::vector<float> regionPeaks; // of a file decoded back
};

// Decodes a written file and measures it; progress runs over the fraction done.
bool measureWritten (const juce::File& file, Delivered& delivered, juce::String& error,
                     const std::function<void (double)>& progress)
{
    const auto reader = media::openReader (file, error);
    if (reader == nullptr)
        return false;
    const int channels = (int) reader->numChannels;
    const auto length = (juce::int64) reader->lengthInSamples;
    LoudnessMeter meter (channels, reader->sampleRate);
    if (! meter.isValid())
    {
        error = "cannot measure its loudness at " + juce::String (reader->sampleRate) + " Hz";
        return false;
    }
    constexpr int block = 8192;
    juce::AudioBuffer<float> buffer (channels, block);
    float peak = 0.0f;
    delivered.regionPeaks.clear();
    for (juce::int64 pos = 0; pos < length; pos += block)
    {
        const int n = (int) std::min<juce::int64> (block, length - pos);
        if (! reader->read (&buffer, 0, n, pos, true, true))
        {
            error = "read error";
            return false;
        }
        for (int ch = 0; ch < channels; ++ch)
            peak = std::max (peak, buffer.getMagnitude (ch, 0, n));
        meter.add (buffer, 0, n);
        addRegionPeaks (delivered.regionPeaks, buffer, 0, n, pos);
        progress ((double) (pos + n) / (double) length);
    }
    delivered.figures = meter.figures();
    delivered.peak = peak;
    delivered.shortTerm = meter.shortTermCurve();
    return true;
}

// The target gain as the float the samples are multiplied by, held to what keeps the loudest
// sample at or under the ceiling after float rounding: the chain clips at exactly that float, and
// a product of floats is monotonic in each factor.
float gainForTarget (double gainDb, float chainPeak, float ceilingGain)
{
    float gain = (float) std::pow (10.0, gainDb / 20.0);
    for (int step = 0; step < 64 && chainPeak * gain > ceilingGain; ++step)
        gain = std::nextafter (gain, 0.0f);
    return gain;
}

// The chain's kept output times the target gain, through the true-peak limiter, lined up with the
// input again (the limiter's latency taken off) and handed on block by block; what the limiter did
// is counted on the way.
class LimitedPass
{
public:
    LimitedPass (juce::AudioFormatReader& chainReader, int numChannels, double sampleRate, int blockSize,
                 juce::int64 numSamples, float ceilingGain)
        : chain (chainReader), channels (numChannels), block (blockSize), length (numSamples), ceiling (ceilingGain),
          buffer (numChannels, blockSize)
    {
        limiter.prepare (channels, sampleRate, block);
    }

    // sink (buffer, start, numSamples, position, gains) takes each block of the output, position
    // being where its first sample lies in the input's time, gains the limiter's for each sample.
    // ceilings: the limiter's, linear, for each region of the input in turn.
    template <typename Sink> bool run (float gain, const std::vector<float>& ceilings, Sink&& sink)
    {
        limiter.reset();
        leastGain = 1.0f;
        samplesOver1db = 0;
        const float oneDbDown = juce::Decibels::decibelsToGain (-1.0f);
        const int latency = limiter.getLatencySamples();
        for (juce::int64 pos = 0; pos < length + latency; pos += block)
        {
            const int n = (int) std::min<juce::int64> (block, length + latency - pos);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);
            view.clear();
            if (pos < length)
            {
                const int fromFile = (int) std::min<juce::int64> (n, length - pos);
                if (! chain.read (&view, 0, fromFile, pos, true, true))
                    return false;
                view.applyGain (0, fromFile, gain);
            }
            const auto first = (size_t) std::min<juce::int64> (pos, length - 1) / regionLength;
            const auto last = (size_t) std::min<juce::int64> (pos + n - 1, length - 1) / regionLength;
            limiter.setCeiling (*std::min_element (ceilings.begin() + (std::ptrdiff_t) std::min (first, ceilings.size() - 1),
                                                   ceilings.begin() + (std::ptrdiff_t) std::min (last + 1, ceilings.size())));
            limiter.process (view.getArrayOfWritePointers(), n);
            // The ceiling stays a hard line for the samples, whatever float rounding does.
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::clip (view.getWritePointer (ch), view.getReadPointer (ch), -ceiling, ceiling, n);
            const int skip = (int) juce::jlimit<juce::int64> (0, n, latency - pos);
            if (n == skip)
                continue;
            const float* gains = limiter.lastGains() + skip;
            leastGain = std::min (leastGain, juce::FloatVectorOperations::findMinimum (gains, n - skip));
            for (int i = 0; i < n - skip; ++i)
                samplesOver1db += gains[i] < oneDbDown ? 1 : 0;
            if (! sink (view, skip, n - skip, pos + skip - latency, gains))
                return false;
        }
        return true;
    }

    float leastGain = 1.0f;
    juce::int64 samplesOver1db = 0;

private:
    juce::AudioFormatReader& chain;
    int channels, block;
    juce::int64 length;
    float ceiling;
    juce::AudioBuffer<float> buffer;
    dsp::TruePeakLimiter limiter;
};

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
    processor.markPresetLoaded (file.getFileNameWithoutExtension()); // named as the preset menu would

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

    parameter->setValueNotifyingHost (
        parameter->convertTo0to1 ((float) juce::jlimit ((double) range.start, (double) range.end, *value)));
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

juce::String parameterList()
{
    // Whole numbers without a decimal point, so that the text reads as --set takes it.
    auto number = [] (float v) {
        return v == std::round (v) ? juce::String ((int) v) : juce::String (v, 2).trimCharactersAtEnd ("0");
    };
    auto text = [] (std::string_view s) { return juce::String (s.data(), s.size()); };

    juce::String list;
    for (const auto& info : parameterTable)
    {
        list << text (info.id) << "\t" << text (info.name) << "\t";
        if (info.kind == ParamKind::floating)
            list << number (info.minValue) << " to " << number (info.maxValue)
                 << (info.label.empty() ? juce::String() : " " + text (info.label));
        else if (info.kind == ParamKind::toggle)
            list << "0 or 1";
        else
            for (int i = 0; i < info.numItems; ++i)
                list << (i > 0 ? ", " : "") << i << " " << text (info.items[(size_t) i]);
        list << " (default " << number (info.defaultValue) << ")\n";
    }
    return list;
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

    const auto container = media::containerForFile (options.output);
    if (! container)
        return failure (exitUsage, "cannot write '" + options.output.getFileName()
                                       + "': the output must end in .wav, .flac, .mp3, .m4a, .opus or .ogg");
    if (! options.output.getParentDirectory().isDirectory())
        return failure (exitFileError, "cannot write '" + options.output.getFullPathName() + "': no such folder");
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
    if (drawsPicture && options.picture.isDirectory())
        return failure (exitFileError,
                        "cannot write the picture '" + options.picture.getFullPathName() + "': a folder is in the way");
    if (drawsPicture && ! options.picture.getParentDirectory().isDirectory())
        return failure (exitFileError, "cannot write '" + options.picture.getFullPathName() + "': no such folder");

    juce::String readError;
    const auto reader = media::openReader (options.input, readError);
    if (reader == nullptr)
        return failure (exitFileError, "cannot read '" + options.input.getFullPathName() + "': " + readError);

    const int channels = (int) reader->numChannels;
    const double sampleRate = reader->sampleRate;
    const auto length = (juce::int64) reader->lengthInSamples;
    if (channels < 1 || channels > 2)
        return failure (exitFileError, "cannot process '" + options.input.getFileName() + "': it has "
                                           + juce::String (channels) + " channels; only mono and stereo are supported");
    if (! (sampleRate >= 8000.0 && sampleRate <= 768000.0))
        return failure (exitFileError, "cannot process '" + options.input.getFileName() + "': unsupported sample rate "
                                           + juce::String (sampleRate));

    media::EncoderSettings encoding;
    if (auto chosen = chooseEncoding (options, *container, juce::roundToInt (sampleRate), channels, encoding);
        chosen.exitCode != exitOk)
        return chosen;
    // What a lossy encoder or a resampler delivers is only known by decoding it again.
    const bool measuresWritten = media::isLossy (*container) || encoding.outputRate != juce::roundToInt (sampleRate);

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
    const float ceilingDbfs = processor.apvts.getRawParameterValue ("ceiling")->load();

    // Every encoding pass writes a temporary file beside the output; the one delivered is renamed.
    juce::String error;
    auto newPass = [&] (std::unique_ptr<juce::TemporaryFile>& file, std::unique_ptr<media::Encoder>& encoder) {
        file = std::make_unique<juce::TemporaryFile> (options.output, juce::TemporaryFile::useHiddenFile);
        bool refused = false;
        encoder = media::Encoder::create (file->getFile(), encoding, error, &refused);
        if (encoder == nullptr)
            return failure (refused ? exitUsage : exitFileError,
                            "cannot write '" + options.output.getFullPathName() + "': " + error);
        return RenderResult {};
    };
    std::unique_ptr<juce::TemporaryFile> temp;
    std::unique_ptr<media::Encoder> encoder;
    if (auto made = newPass (temp, encoder); made.exitCode != exitOk)
        return made;

    // With a target, the chain's output is kept exactly (32-bit float) beside the output until its
    // loudness is known; the second pass applies the gain on the way to the output file.
    const bool hasTarget = options.targetLufs.has_value();
    juce::WavAudioFormat wav;
    juce::TemporaryFile chainTemp (
        options.output.getSiblingFile (options.output.getFileNameWithoutExtension() + "-chain.wav"),
        juce::TemporaryFile::useHiddenFile);
    std::unique_ptr<juce::AudioFormatWriter> chainWriter;
    if (hasTarget)
    {
        chainWriter = createWriter (wav, chainTemp.getFile(), options.output, sampleRate, channels, 32, error);
        if (chainWriter == nullptr)
            return failure (exitFileError, error);
    }

    RenderTrace trace;
    if (drawsPicture)
        trace.prepare (length, sampleRate);
    LoudnessMeter inputMeter (channels, sampleRate);
    LoudnessMeter chainMeter (channels, sampleRate, options.truePeakLimitDbtp.has_value());
    auto sink =
        std::make_unique<OutputSink> (*encoder, channels, sampleRate, ! measuresWritten, drawsPicture ? &trace : nullptr);
    if (! inputMeter.isValid() || ! chainMeter.isValid() || ! sink->meter.isValid())
        return failure (exitFileError, "cannot measure the loudness of '" + options.input.getFileName() + "' at "
                                           + juce::String (sampleRate) + " Hz");

    // Feed the input, then as much silence as the latency, and drop the first latency samples
    // of the output: what is written lines up with the input sample for sample.
    const int block = options.blockSize;
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    const juce::int64 total = length + latency;
    juce::int64 toSkip = latency;
    float inputPeak = 0.0f, chainPeak = 0.0f;
    double cpuSeconds = 0.0;
    // Of the progress: the chain is the dear part; encoding and decoding again come after it.
    const double chainShare = hasTarget ? (measuresWritten ? 0.6 : 0.9) : (measuresWritten ? 0.9 : 1.0);
    int lastPercent = -1;
    auto reportProgress = [&] (double fraction) {
        const int percent = (int) (100.0 * fraction);
        if (progress && percent > lastPercent)
            progress ((double) percent / 100.0);
        lastPercent = std::max (lastPercent, percent);
    };
    const auto writeError = [&] {
        return failure (exitFileError, "cannot write '" + options.output.getFullPathName() + "': "
                                           + (encoder->error().isEmpty() ? juce::String ("write error") : encoder->error()));
    };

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
            inputMeter.add (view, 0, fromFile);
            if (drawsPicture)
                trace.addInput (view, 0, fromFile, pos);
        }

        const double before = threadCpuSeconds();
        processor.processBlock (view, midi);
        cpuSeconds += threadCpuSeconds() - before;
        // The reductions belong to the block just processed, which leaves the chain one latency later.
        if (drawsPicture)
            trace.addReduction (pos + n - latency, processor.getMeters().levelerReductionDb,
                                processor.getMeters().gateReductionDb);

        const int skip = (int) std::min<juce::int64> (toSkip, n);
        toSkip -= skip;
        if (n > skip)
        {
            if (hasTarget)
            {
                for (int ch = 0; ch < channels; ++ch)
                    chainPeak = std::max (chainPeak, view.getMagnitude (ch, skip, n - skip));
                chainMeter.add (view, skip, n - skip);
                if (! chainWriter->writeFromAudioSampleBuffer (view, skip, n - skip))
                    return failure (exitFileError,
                                    "cannot write '" + options.output.getFullPathName() + "': write error");
            }
            else if (! sink->write (view, skip, n - skip))
            {
                return writeError();
            }
        }
        reportProgress (chainShare * (double) (pos + n) / (double) std::max<juce::int64> (1, total));
    }
    processor.releaseResources();
    const int factor = processor.getOversamplingFactor();

    RenderSummary summary;
    Delivered delivered;
    auto measure = [&] (const juce::File& file, double from, double to) {
        if (! measuresWritten)
        {
            delivered = { sink->meter.figures(), sink->peak, sink->meter.shortTermCurve(), {} };
            return true;
        }
        return measureWritten (file, delivered, error,
                               [&] (double done) { reportProgress (from + (to - from) * done); });
    };
    const auto measureError = [&] {
        return failure (exitFileError,
                        "cannot read back the encoded '" + options.output.getFullPathName() + "': " + error);
    };

    if (! hasTarget)
    {
        if (! encoder->finish())
            return writeError();
        if (! measure (temp->getFile(), chainShare, 1.0))
            return measureError();
    }
    else
    {
        chainWriter.reset(); // flushes and closes the kept chain output
        auto chainFigures = chainMeter.figures();
        chainFigures.samplePeakDbfs = peakDb (chainPeak);
        const float ceilingGain = juce::Decibels::decibelsToGain (ceilingDbfs);
        auto gain = targetGain (*options.targetLufs, chainFigures, ceilingDbfs, options.truePeakLimitDbtp);
        float linear = gainForTarget (gain.gainDb, chainPeak, ceilingGain);

        std::unique_ptr<juce::AudioFormatReader> chainReader (
            wav.createReaderFor (new juce::FileInputStream (chainTemp.getFile()), true));
        if (chainReader == nullptr || (juce::int64) chainReader->lengthInSamples != length)
            return failure (exitFileError,
                            "cannot read back the rendered audio beside '" + options.output.getFullPathName() + "'");

        // The kept chain output times one gain, through the encoder; traced for the picture when
        // asked (a pass whose output may not be the one delivered is not).
        auto encodePass = [&] (float passGain, RenderTrace* passTrace, double from, double to) {
            sink->trace = passTrace;
            for (juce::int64 pos = 0; pos < length; pos += block)
            {
                const int n = (int) std::min<juce::int64> (block, length - pos);
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);
                if (! chainReader->read (&view, 0, n, pos, true, true))
                    return failure (exitFileError, "cannot read back the rendered audio beside '"
                                                       + options.output.getFullPathName() + "'");
                view.applyGain (passGain);
                if (! sink->write (view, 0, n))
                    return writeError();
                reportProgress (from + (to - from) * (double) (pos + n) / (double) length);
            }
            return sink->encoder.finish() ? RenderResult {} : writeError();
        };

        // With a true-peak limit, a limiter after the gain takes down the peaks that would cross it,
        // and the gain is found by measuring what leaves the limiter.
        const bool limits = options.truePeakLimitDbtp.has_value() && options.limiter && chainFigures.integratedLufs;
        float limiterLeastGain = 1.0f;
        juce::int64 limiterSamplesOver1db = 0;
        auto deliverLimited = [&]() -> RenderResult {
            LimitedPass limited (*chainReader, channels, sampleRate, block, length, ceilingGain);
            const double limitDb = *options.truePeakLimitDbtp;
            // The limiter's own ceiling: a hair under the limit when the samples are delivered as
            // they are; for a lossy output under it by a first guess at what the encoder adds, then
            // by what the decoded file shows it added. Never over the chain's ceiling.
            constexpr double pcmMarginDb = 0.02, lossyGuessDb = 0.3, lossyMarginDb = 0.1, lossyRoomDb = 0.4;
            double limiterDb = std::min ((double) ceilingDbfs, limitDb - (measuresWritten ? lossyGuessDb : pcmMarginDb));
            // The most the limiter is asked to take off; a target further away is reported short.
            constexpr double maxReductionDb = 24.0;
            const double maxGainDb = limiterDb - chainFigures.truePeakDbtp + maxReductionDb;
            double gainDb = std::min (*options.targetLufs - *chainFigures.integratedLufs, maxGainDb);
            const auto toLinear = [] (double db) { return (float) std::pow (10.0, db / 20.0); };
            // Where an encoder raised the peaks more than elsewhere (at a sharp onset, say), the
            // limiter's ceiling is lowered over that region only, by these dB.
            std::vector<double> regionCuts ((size_t) ((length + regionLength - 1) / regionLength), 0.0);
            std::vector<float> ceilings (regionCuts.size());
            const auto ceilingsAt = [&] (double db) -> const std::vector<float>& {
                for (size_t r = 0; r < ceilings.size(); ++r)
                    ceilings[r] = toLinear (db - regionCuts[r]);
                return ceilings;
            };

            // Passes that only measure the loudness of what leaves the limiter, until it is `wanted`:
            // the limiter makes the loudness grow slower than the gain, so each step follows the
            // slope the passes so far show.
            std::optional<double> pcmLufs;
            auto settle = [&] (double wanted) {
                std::optional<std::pair<double, double>> previous; // gain, loudness
                for (int pass = 0; pass < 8; ++pass)
                {
                    LoudnessMeter meter (channels, sampleRate, false);
                    if (! limited.run (toLinear (gainDb), ceilingsAt (limiterDb),
                                       [&] (const juce::AudioBuffer<float>& b, int start, int n, juce::int64, const float*) {
                                           meter.add (b, start, n);
                                           return true;
                                       }))
                        return false;
                    pcmLufs = meter.figures().integratedLufs;
                    if (! pcmLufs)
                        return true;
                    const double miss = wanted - *pcmLufs;
                    if (std::abs (miss) <= 0.01)
                        return true;
                    double slope = 1.0;
                    if (previous && std::abs (gainDb - previous->first) > 1.0e-6)
                        slope = juce::jlimit (0.05, 1.0, (*pcmLufs - previous->second) / (gainDb - previous->first));
                    previous = std::make_pair (gainDb, *pcmLufs);
                    const double next = std::min (maxGainDb, gainDb + miss / slope);
                    if (std::abs (next - gainDb) < 1.0e-4) // the limiter at its most
                        return true;
                    gainDb = next;
                }
                return true;
            };
            const auto chainReadError = [&] {
                return failure (exitFileError,
                                "cannot read back the rendered audio beside '" + options.output.getFullPathName() + "'");
            };
            std::vector<float> pcmRegionPeaks;
            auto encodeLimited = [&] (double from, double to) {
                sink->trace = nullptr;
                pcmRegionPeaks.clear();
                const bool read = limited.run (toLinear (gainDb), ceilingsAt (limiterDb),
                                               [&] (const juce::AudioBuffer<float>& b, int start, int n, juce::int64 position,
                                                    const float*) {
                                                   reportProgress (from + (to - from) * (double) (position + n) / (double) length);
                                                   addRegionPeaks (pcmRegionPeaks, b, start, n, position);
                                                   return sink->write (b, start, n);
                                               });
                if (! read)
                    return sink->encoder.error().isNotEmpty() ? writeError() : chainReadError();
                return sink->encoder.finish() ? RenderResult {} : writeError();
            };

            const auto within = [&] (const Delivered& d) { return d.figures.truePeakDbtp <= limitDb; };
            const auto missBy = [&] (const Delivered& d) {
                return d.figures.integratedLufs ? std::abs (*options.targetLufs - *d.figures.integratedLufs) : 0.0;
            };
            std::unique_ptr<juce::TemporaryFile> bestFile;
            Delivered best;
            double bestGainDb = gainDb, bestLimiterDb = limiterDb;
            auto bestCuts = regionCuts;
            double wanted = *options.targetLufs;
            constexpr int maxPasses = 4;
            double from = chainShare;
            for (int pass = 1;; ++pass)
            {
                if (! settle (wanted))
                    return chainReadError();
                if (pass > 1)
                    if (auto made = newPass (temp, encoder); made.exitCode != exitOk)
                        return made;
                // The true peak of what went into the encoder too: what the encoder added is the
                // difference, whether the limiter acted or not.
                sink = std::make_unique<OutputSink> (*encoder, channels, sampleRate, true, nullptr);
                const double to = pass == maxPasses ? 1.0 : from + (1.0 - from) * 0.6;
                if (auto passed = encodeLimited (from, from + (to - from) * 0.6); passed.exitCode != exitOk)
                    return passed;
                if (! measure (temp->getFile(), from + (to - from) * 0.6, to))
                    return measureError();
                from = to;
                summary.encodingPasses = pass;
                if (bestFile == nullptr || (within (delivered) && ! within (best))
                    || (within (delivered) == within (best) && missBy (delivered) < missBy (best)))
                {
                    bestFile = std::move (temp);
                    best = delivered;
                    bestGainDb = gainDb;
                    bestLimiterDb = limiterDb;
                    bestCuts = regionCuts;
                    limiterLeastGain = limited.leastGain;
                    limiterSamplesOver1db = limited.samplesOver1db;
                }
                if (! delivered.figures.integratedLufs || ! pcmLufs || pass == maxPasses)
                    break;
                const bool atMost = gainDb >= maxGainDb - 1.0e-4 && *pcmLufs < wanted - 0.01;
                // An encoder that took the peaks down leaves room the limiter need not have taken.
                const double highest = std::min ((double) ceilingDbfs, limitDb - pcmMarginDb);
                const bool roomLeft = limited.leastGain < 1.0f && limitDb - delivered.figures.truePeakDbtp > lossyRoomDb
                                      && limiterDb < highest - 0.01;
                if (within (delivered) && (missBy (delivered) <= 0.05 || atMost) && ! roomLeft)
                    break;
                // Correct the limiter's ceiling by what the encoder did to the peaks, and the
                // loudness by what it changed.
                if (roomLeft)
                {
                    const double added = delivered.figures.truePeakDbtp - sink->meter.figures().truePeakDbtp;
                    limiterDb = std::min (highest, limitDb - added - lossyMarginDb);
                }
                else if (! within (delivered) && ! measuresWritten)
                {
                    limiterDb -= delivered.figures.truePeakDbtp - limitDb + pcmMarginDb;
                }
                else if (! within (delivered))
                {
                    // Each region whose decoded peak comes near the limit gets a ceiling under it by
                    // what the encoder added there (the true peak over the samples counted in).
                    const double overSamples = delivered.figures.truePeakDbtp - peakDb (delivered.peak);
                    const auto regions = std::min ({ regionCuts.size(), pcmRegionPeaks.size(), delivered.regionPeaks.size() });
                    for (size_t r = 0; r < regions; ++r)
                    {
                        const double decodedDb = peakDb (delivered.regionPeaks[r]) + std::max (0.0, overSamples);
                        if (decodedDb <= limitDb - lossyMarginDb)
                            continue;
                        const double need = limitDb - lossyMarginDb - (decodedDb - peakDb (pcmRegionPeaks[r]));
                        regionCuts[r] = juce::jlimit (regionCuts[r], maxReductionDb, limiterDb - need);
                    }
                }
                wanted += *options.targetLufs - *delivered.figures.integratedLufs;
            }
            temp = std::move (bestFile);
            delivered = best;
            gainDb = bestGainDb;
            limiterDb = bestLimiterDb;
            regionCuts = bestCuts;
            linear = toLinear (gainDb);
            const bool heldBack = delivered.figures.integratedLufs && missBy (delivered) > 0.05
                                  && *delivered.figures.integratedLufs < *options.targetLufs
                                  && gainDb >= maxGainDb - 1.0e-4;
            gain = { gainDb, ! heldBack, heldBack ? juce::String ("true-peak limit") : juce::String() };

            // The delivered pass again, without encoding it; a failed read would draw a picture
            // of audio that is not there.
            if (drawsPicture
                && ! limited.run (linear, ceilingsAt (limiterDb),
                                  [&] (const juce::AudioBuffer<float>& b, int start, int n, juce::int64 position,
                                       const float* gains) {
                                      trace.addOutput (b, start, n, position);
                                      trace.addLimiter (gains, n, position);
                                      return true;
                                  }))
                return chainReadError();
            return {};
        };

        if (limits)
        {
            if (auto delivery = deliverLimited(); delivery.exitCode != exitOk)
                return delivery;
        }
        else if (! measuresWritten)
        {
            // The samples written are the samples measured: one pass gives the final figures.
            if (auto passed = encodePass (linear, drawsPicture ? &trace : nullptr, chainShare, 1.0);
                passed.exitCode != exitOk)
                return passed;
            measure ({}, 1.0, 1.0);
        }
        else
        {
            // Encode, decode, measure, and correct the gain by what the encoder changed, until the
            // delivered file sits at the target within the limits; the best pass is delivered.
            constexpr int maxPasses = 4;
            constexpr double settledDb = 0.05;
            const auto limit = options.truePeakLimitDbtp;
            // Aimed a little under the limit: a lossy encoder's peaks do not follow the gain exactly.
            const auto aimedLimit = limit ? std::optional<double> (*limit - settledDb) : std::nullopt;
            const auto within = [&] (const Delivered& d) { return ! limit || d.figures.truePeakDbtp <= *limit; };
            const auto missBy = [&] (const Delivered& d) {
                return d.figures.integratedLufs ? std::abs (*options.targetLufs - *d.figures.integratedLufs) : 0.0;
            };

            std::unique_ptr<juce::TemporaryFile> bestFile;
            Delivered best;
            float bestGain = linear;
            double from = chainShare;
            for (int pass = 1;; ++pass)
            {
                if (pass > 1)
                    if (auto made = newPass (temp, encoder); made.exitCode != exitOk)
                        return made;
                sink = std::make_unique<OutputSink> (*encoder, channels, sampleRate, false, nullptr);
                const double to = pass == maxPasses ? 1.0 : from + (1.0 - from) * 0.6;
                if (auto passed = encodePass (linear, nullptr, from, from + (to - from) * 0.6); passed.exitCode != exitOk)
                    return passed;
                if (! measure (temp->getFile(), from + (to - from) * 0.6, to))
                    return measureError();
                from = to;
                summary.encodingPasses = pass;

                if (bestFile == nullptr || (within (delivered) && ! within (best))
                    || (within (delivered) == within (best) && missBy (delivered) < missBy (best)))
                {
                    bestFile = std::move (temp);
                    best = delivered;
                    bestGain = linear;
                }
                if (! delivered.figures.integratedLufs)
                    break;

                // What the chain's output would read at unity gain, going by what was delivered.
                const double passDb = juce::Decibels::gainToDecibels ((double) linear, -200.0);
                auto asChain = delivered.figures;
                *asChain.integratedLufs -= passDb;
                asChain.truePeakDbtp = (float) (asChain.truePeakDbtp - passDb);
                asChain.samplePeakDbfs = peakDb (chainPeak);
                const auto next = targetGain (*options.targetLufs, asChain, ceilingDbfs, aimedLimit);
                const float nextLinear = gainForTarget (next.gainDb, chainPeak, ceilingGain);
                const bool settled =
                    std::abs (juce::Decibels::gainToDecibels ((double) nextLinear, -200.0) - passDb) <= settledDb;
                if ((settled && within (delivered)) || pass == maxPasses)
                    break;
                linear = nextLinear;
            }
            temp = std::move (bestFile);
            delivered = best;
            linear = bestGain;

            // Held back or not, judged on what is delivered.
            auto asChain = delivered.figures;
            const double deliveredDb = juce::Decibels::gainToDecibels ((double) linear, -200.0);
            if (asChain.integratedLufs)
                *asChain.integratedLufs -= deliveredDb;
            asChain.truePeakDbtp = (float) (asChain.truePeakDbtp - deliveredDb);
            asChain.samplePeakDbfs = peakDb (chainPeak);
            gain = targetGain (*options.targetLufs, asChain, ceilingDbfs, aimedLimit);
            if (std::abs (gain.gainDb) <= settledDb && gain.heldBackBy != "silence")
                gain.heldBackBy = {};

            if (drawsPicture) // the delivered pass, without encoding it again
            {
                for (juce::int64 pos = 0; pos < length; pos += block)
                {
                    const int n = (int) std::min<juce::int64> (block, length - pos);
                    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);
                    if (! chainReader->read (&view, 0, n, pos, true, true))
                        return failure (exitFileError, "cannot read back the rendered audio beside '"
                                                           + options.output.getFullPathName() + "'");
                    view.applyGain (linear);
                    trace.addOutput (view, 0, n, pos);
                }
            }
        }
        summary.targetGainDb = juce::Decibels::gainToDecibels ((double) linear, -200.0);
        summary.heldBackBy = gain.heldBackBy;
        summary.limiterUsed = limits;
        summary.limiterMaxReductionDb = std::max (0.0, -juce::Decibels::gainToDecibels ((double) limiterLeastGain, -200.0));
        summary.limiterOver1dbShare = length > 0 ? (double) limiterSamplesOver1db / (double) length : 0.0;
        reportProgress (1.0);
    }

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
    summary.outputPeakDbfs = peakDb (delivered.peak);
    summary.inputLoudness = inputMeter.figures();
    summary.outputLoudness = delivered.figures;
    summary.ceilingDbfs = ceilingDbfs;
    summary.targetLufs = options.targetLufs;
    if (hasTarget && ! summary.heldBackBy.isEmpty())
        if (const auto reached = summary.outputLoudness.integratedLufs)
            summary.targetShortfallLu = std::abs (*options.targetLufs - *reached);
    summary.truePeakLimitDbtp = options.truePeakLimitDbtp;
    if (options.truePeakLimitDbtp && summary.outputLoudness.truePeakDbtp > *options.truePeakLimitDbtp)
        summary.truePeakOverDb = summary.outputLoudness.truePeakDbtp - *options.truePeakLimitDbtp;
    summary.picture = options.picture;
    summary.outputFormat = media::extensionOf (*container);
    summary.outputSampleRate = encoding.outputRate;
    summary.outputBits = encoding.bits;
    summary.outputBitrateKbps = encoding.bitrateKbps;
    summary.dithered = encoding.bits == 16 && encoding.dither;
    summary.measuredDecoded = measuresWritten;
    trace.inputShortTerm = inputMeter.shortTermCurve();
    trace.outputShortTerm = delivered.shortTerm;

    // The preset, the report and the picture go first, so a failure leaves no output; a failure
    // of the output afterwards takes them away again.
    auto undo = [&] {
        if (writesPreset)
            options.writePreset.deleteFile();
        if (options.report != juce::File())
            options.report.deleteFile();
        if (drawsPicture)
            options.picture.deleteFile();
    };

    if (writesPreset)
        if (auto result = writePresetFile (processor, options.writePreset); result.exitCode != exitOk)
            return result;

    if (options.report != juce::File())
    {
        juce::TemporaryFile reportTemp (options.report, juce::TemporaryFile::useHiddenFile);
        if (! reportTemp.getFile().replaceWithText (summaryJson (summary))
            || ! reportTemp.overwriteTargetFileWithTemporary())
        {
            if (writesPreset)
                options.writePreset.deleteFile();
            return failure (exitFileError, "cannot write the report '" + options.report.getFullPathName() + "'");
        }
    }

    if (drawsPicture && ! writePicture (trace, summary, options.picture))
    {
        undo();
        return failure (exitFileError, "cannot write the picture '" + options.picture.getFullPathName() + "'");
    }

    if (! temp->overwriteTargetFileWithTemporary())
    {
        undo();
        return failure (exitFileError, "cannot write '" + options.output.getFullPathName() + "'");
    }

    if (summary.truePeakOverDb > 0.0)
        return { exitTruePeak,
                 "the true peak of '" + options.output.getFileName() + "' is "
                     + juce::String (summary.outputLoudness.truePeakDbtp, 2) + " dBTP, over the limit of "
                     + juce::String (*options.truePeakLimitDbtp, 2) + " dBTP by "
                     + juce::String (summary.truePeakOverDb, 2) + " dB (written all the same)",
                 summary };
    return { exitOk, {}, summary };
}

juce::String formatLufs (const std::optional<double>& lufs)
{
    return lufs ? juce::String (*lufs, 1) + " LUFS" : juce::String ("-inf LUFS");
}

juce::String signedDb (double db, int decimals) { return (db >= 0.0 ? "+" : "") + juce::String (db, decimals); }

juce::String formatSummary (const RenderSummary& s)
{
    auto row = [] (const char* name, const juce::String& value) {
        return juce::String (name).paddedRight (' ', 17) + value + "\n";
    };
    auto loudness = [] (const LoudnessFigures& f) {
        return formatLufs (f.integratedLufs) + " integrated, range " + juce::String (f.rangeLu, 1)
               + " LU, max short-term " + formatLufs (f.maxShortTermLufs) + ", max momentary "
               + formatLufs (f.maxMomentaryLufs);
    };
    juce::String text;
    text << "ORLISK render: " << s.input.getFileName() << " -> " << s.output.getFileName() << "\n";
    text << row ("duration", juce::String (s.durationSeconds, 3) + " s");
    text << row ("sample rate", juce::String (juce::roundToInt (s.sampleRate)) + " Hz");
    text << row ("channels", juce::String (s.channels));
    if (s.outputFormat.isNotEmpty())
        text << row ("output format", outputFormatText (s));
    if (s.measuredDecoded)
        text << row ("measured on", "the written file, decoded back: the output figures are what is delivered");
    text << row ("latency", juce::String (s.latencySamples) + " samples");
    text << row ("oversampling", "x" + juce::String (s.oversampling));
    text << row ("block", juce::String (s.blockSize) + " samples");
    text << row ("cpu", juce::String (s.cpuSeconds, 3) + " s");
    text << row ("realtime", juce::String (s.realtimeFactor, 1) + "x");
    text << row ("input peak", juce::String (s.inputPeakDbfs, 2) + " dBFS, true peak "
                                   + juce::String (s.inputLoudness.truePeakDbtp, 2) + " dBTP");
    text << row ("input loudness", loudness (s.inputLoudness));
    text << row ("output peak", juce::String (s.outputPeakDbfs, 2) + " dBFS, true peak "
                                    + juce::String (s.outputLoudness.truePeakDbtp, 2) + " dBTP");
    text << row ("output loudness", loudness (s.outputLoudness));
    text << row ("ceiling", juce::String (s.ceilingDbfs, 1) + " dBFS");
    if (s.targetLufs)
        text << row ("target", targetText (s));
    if (s.truePeakLimitDbtp)
        text << row ("true-peak limit", truePeakText (s));
    if (s.limiterUsed)
        text << row ("limiter", limiterText (s));
    if (s.picture != juce::File())
        text << row ("picture", s.picture.getFullPathName());
    return text;
}

juce::String targetText (const RenderSummary& s)
{
    if (! s.targetLufs)
        return {};
    auto text = juce::String (*s.targetLufs, 1) + " LUFS: ";
    if (s.heldBackBy == "silence")
        return text + "not reached, the output has no gated loudness (silent, or under 0.4 s)";
    text << "gain " << signedDb (s.targetGainDb, 2) << " dB, ";
    const auto passes = s.encodingPasses > 1 ? " (" + juce::String (s.encodingPasses) + " encoding passes)" : juce::String();
    if (s.heldBackBy.isEmpty())
        return text + "reached" + passes;
    return text + juce::String (s.targetShortfallLu.value_or (0.0), 1) + " LU short, held back by the "
           + (s.heldBackBy == "ceiling"
                  ? "ceiling at " + juce::String (s.ceilingDbfs, 1) + " dBFS"
                  : "true-peak limit at " + juce::String (s.truePeakLimitDbtp.value_or (0.0), 1) + " dBTP")
           + passes;
}

juce::String outputFormatText (const RenderSummary& s)
{
    const auto container = media::containerNamed (s.outputFormat);
    if (! container)
        return s.outputFormat;
    juce::StringArray parts { media::describe (*container) };
    if (media::isLossy (*container))
        parts.add (juce::String (s.outputBitrateKbps) + " kb/s");
    else
        parts.add (s.outputBits == 32 ? juce::String ("32-bit float")
                                      : juce::String (s.outputBits) + "-bit" + (s.dithered ? ", TPDF dither" : ""));
    parts.add (juce::String (juce::roundToInt (s.outputSampleRate)) + " Hz");
    return parts.joinIntoString (", ");
}

juce::String truePeakText (const RenderSummary& s)
{
    if (! s.truePeakLimitDbtp)
        return {};
    const auto limit = juce::String (*s.truePeakLimitDbtp, 1) + " dBTP: ";
    if (s.truePeakOverDb > 0.0)
        return limit + "EXCEEDED by " + juce::String (s.truePeakOverDb, 2) + " dB";
    return limit + "met, " + juce::String (*s.truePeakLimitDbtp - s.outputLoudness.truePeakDbtp, 2) + " dB to spare";
}

juce::String limiterText (const RenderSummary& s)
{
    if (! s.limiterUsed)
        return {};
    if (s.limiterMaxReductionDb < 0.005)
        return "idle, no true peak reached the limit";
    return "took peaks down by up to " + juce::String (s.limiterMaxReductionDb, 1) + " dB, by more than 1 dB for "
           + juce::String (100.0 * s.limiterOver1dbShare, 2) + " % of the time";
}

namespace
{
juce::var orNull (const std::optional<double>& value) { return value ? juce::var (*value) : juce::var(); }

void addLoudness (juce::DynamicObject& object, const char* prefix, const LoudnessFigures& f)
{
    const juce::String p (prefix);
    object.setProperty (p + "_integrated_lufs", orNull (f.integratedLufs));
    object.setProperty (p + "_loudness_range_lu", f.rangeLu);
    object.setProperty (p + "_max_short_term_lufs", orNull (f.maxShortTermLufs));
    object.setProperty (p + "_max_momentary_lufs", orNull (f.maxMomentaryLufs));
    object.setProperty (p + "_true_peak_dbtp", (double) f.truePeakDbtp);
}
} // namespace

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
    object->setProperty ("target_reached", s.targetLufs ? juce::var (s.heldBackBy.isEmpty()) : juce::var());
    object->setProperty ("target_shortfall_lu", orNull (s.targetShortfallLu));
    object->setProperty ("target_held_back_by", s.heldBackBy.isEmpty() ? juce::var() : juce::var (s.heldBackBy));
    object->setProperty ("true_peak_limit_dbtp", orNull (s.truePeakLimitDbtp));
    object->setProperty ("true_peak_over_db", s.truePeakLimitDbtp ? juce::var (s.truePeakOverDb) : juce::var());
    object->setProperty ("limiter", s.limiterUsed);
    object->setProperty ("limiter_max_reduction_db", s.limiterUsed ? juce::var (s.limiterMaxReductionDb) : juce::var());
    object->setProperty ("limiter_over_1db_share", s.limiterUsed ? juce::var (s.limiterOver1dbShare) : juce::var());
    object->setProperty ("picture", s.picture == juce::File() ? juce::var() : juce::var (s.picture.getFullPathName()));
    const auto container = media::containerNamed (s.outputFormat);
    const bool lossy = container && media::isLossy (*container);
    object->setProperty ("output_format", s.outputFormat);
    object->setProperty ("output_sample_rate", s.outputSampleRate);
    object->setProperty ("output_bits", lossy ? juce::var() : juce::var (s.outputBits));
    object->setProperty ("output_bitrate_kbps", lossy ? juce::var (s.outputBitrateKbps) : juce::var());
    object->setProperty ("output_dithered", s.dithered);
    object->setProperty ("output_measured_decoded", s.measuredDecoded);
    object->setProperty ("target_passes", s.targetLufs ? juce::var (s.encodingPasses) : juce::var());
    return juce::var (object);
}

juce::String summaryJson (const RenderSummary& s) { return juce::JSON::toString (summaryObject (s)) + "\n"; }

} // namespace orlisk::render
