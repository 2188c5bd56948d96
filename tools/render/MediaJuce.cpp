// SPDX-License-Identifier: GPL-3.0-or-later
// The media module on Windows, through JUCE's own formats (there is no FFmpeg for MinGW): WAV,
// AIFF, FLAC and Ogg Vorbis in and out, MP3 in. Writes at the input's rate (no resampler here).
#include "Media.h"

#include <cmath>

namespace orlisk::render::media
{
namespace
{
// Unlike the FFmpeg build's table, this one records lossiness directly, and it marks AIFF as
// written but MP3, M4A and Opus as read-only or unsupported.
struct ContainerInfo
{
    Container container;
    const char* extension;
    const char* description;
    bool lossy;
    int stereoKbps, monoKbps;
    bool written;
};

constexpr ContainerInfo containers[] = {
    { Container::wav, "wav", "WAV", false, 0, 0, true },
    { Container::flac, "flac", "FLAC", false, 0, 0, true },
    { Container::aiff, "aiff", "AIFF", false, 0, 0, true },
    { Container::mp3, "mp3", "MP3", true, 128, 64, false },
    { Container::m4a, "m4a", "AAC (M4A)", true, 128, 64, false },
    { Container::opus, "opus", "Opus", true, 64, 48, false },
    { Container::ogg, "ogg", "Ogg Vorbis", true, 128, 64, true },
};

// An unknown value falls back to the WAV row.
const ContainerInfo& info (Container container)
{
    for (const auto& c : containers)
        if (c.container == container)
            return c;
    return containers[0];
}

// The formats read, each told by its extension; MP3 by its content too, as JUCE's reader does.
struct Formats
{
    // WAV is registered as the manager's default format. createReaderFor picks the reader by the
    // file's extension, and MP3 can also be recognised by its content.
    Formats()
    {
        manager.registerFormat (new juce::WavAudioFormat(), true);
        manager.registerFormat (new juce::AiffAudioFormat(), false);
        manager.registerFormat (new juce::FlacAudioFormat(), false);
        manager.registerFormat (new juce::OggVorbisAudioFormat(), false);
        manager.registerFormat (new juce::MP3AudioFormat(), false);
    }
    juce::AudioFormatManager manager;
};

juce::AudioFormatManager& formats()
{
    // A function-local static builds the manager once, on first use, and shares it between every
    // reader that is created.
    static Formats shared;
    return shared.manager;
}

// The tags by the names orlisk-render copies, as each format keeps them: RIFF INFO in WAV, Vorbis
// comments in Ogg. FLAC and AIFF carry none through JUCE's writers.
struct TagKey
{
    const char* name;
    const char* wav;
    const char* ogg;
};
// Album maps to RIFF's product name field, the one RIFF INFO slot that holds an album. The same
// rows drive both reading and writing, so the mapping round-trips.
const TagKey tagKeys[] = {
    { "title", juce::WavAudioFormat::riffInfoTitle, juce::OggVorbisAudioFormat::id3title },
    { "artist", juce::WavAudioFormat::riffInfoArtist, juce::OggVorbisAudioFormat::id3artist },
    { "album", juce::WavAudioFormat::riffInfoProductName, juce::OggVorbisAudioFormat::id3album },
    { "date", juce::WavAudioFormat::riffInfoDateCreated, juce::OggVorbisAudioFormat::id3date },
    { "comment", juce::WavAudioFormat::riffInfoComment2, juce::OggVorbisAudioFormat::id3comment },
};

std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file)
{
    // Ownership of the reader passes to the caller. It is null when no registered format accepts
    // the file.
    return std::unique_ptr<juce::AudioFormatReader> (formats().createReaderFor (file));
}

// An Ogg stream ends on a page marked as its last; a file cut short ends without one, or within a
// page. The last page is the one that ends exactly where the file does.
bool oggEndsCleanly (const juce::File& file)
{
    // An Ogg page has a 27-byte header, a segment table of up to 255 entries and up to 255 bytes
    // per segment. The search window is the largest possible page, so the last page always lies
    // fully inside it.
    constexpr juce::int64 largestPage = 27 + 255 + 255 * 255;
    juce::FileInputStream in (file);
    const auto size = in.getTotalLength();
    const auto tailSize = std::min (size, largestPage);
    juce::MemoryBlock tail;
    // Fails on a file it cannot open, seek or fully read. A file shorter than 27 bytes gets a tail
    // too small for any header, and the loop below never runs.
    if (! in.openedOk() || ! in.setPosition (size - tailSize) || in.readIntoMemoryBlock (tail, (ssize_t) tailSize) != (size_t) tailSize)
        return false;
    const auto* bytes = static_cast<const uint8_t*> (tail.getData());
    // The scan runs backwards from the last place a header could start, so the page nearest the
    // end is tried first.
    for (auto at = tailSize - 27; at >= 0; --at)
    {
        // A candidate needs the "OggS" capture pattern and stream version 0. A match inside packet
        // data is rejected by the length check further down.
        if (std::memcmp (bytes + at, "OggS", 4) != 0 || bytes[at + 4] != 0)
            continue;
        const int segments = bytes[at + 26];
        // The segment table must fit inside the tail before its lengths are summed.
        if (at + 27 + segments > tailSize)
            continue;
        juce::int64 end = at + 27 + segments;
        for (int i = 0; i < segments; ++i)
            end += bytes[at + 27 + i];
        // The page's total length (header, segment table, plus the summed segment lengths) must
        // land exactly on the file's end. Bit 0x04 of the header-type byte is the end-of-stream
        // flag.
        if (end == tailSize)
            return (bytes[at + 5] & 0x04) != 0;
    }
    return false;
}

// Triangular (TPDF) dither of one LSB either way, seeded alike for every file, as on Linux.
struct Dither
{
    // This is an xorshift32 generator. A zero state would stay zero, but the seeds set in open are
    // nonzero for one or two channels.
    uint32_t state;

    float uniform()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The top 24 bits of the state, scaled by 2^-24, give a uniform value in [0, 1).
        return (float) (state >> 8) * (1.0f / 16777216.0f);
    }

    // The difference of two uniform values is triangular over (-1, 1). Added after scaling to
    // 16-bit steps, it spans one LSB either way.
    float next() { return uniform() - uniform(); }
};
} // namespace

const juce::StringArray& copiedTagNames()
{
    static const juce::StringArray names { "title", "artist", "album", "date", "comment" };
    return names;
}

Tags readTags (const juce::File& file)
{
    Tags tags;
    // Only text tags are read here. tags.cover stays empty, because JUCE's readers give no cover
    // picture.
    const auto reader = createReader (file);
    if (reader == nullptr)
        return tags;
    // The format name decides which key column to use. Every format other than Ogg is looked up
    // with the RIFF keys.
    const bool ogg = reader->getFormatName().containsIgnoreCase ("ogg");
    for (const auto& key : tagKeys)
    {
        // An absent key gives the empty default, and empty values are not stored.
        const auto value = reader->metadataValues.getValue (ogg ? key.ogg : key.wav, {});
        if (value.isNotEmpty())
            tags.text[key.name] = value;
    }
    return tags;
}

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file, juce::String& error)
{
    // The checks run from cheapest to dearest, so a full decode only happens on a file that passes
    // every header check.
    if (! file.existsAsFile())
    {
        error = "no such file";
        return {};
    }
    auto reader = createReader (file);
    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->numChannels < 1)
    {
        error = "not an audio file it can read (WAV, AIFF, FLAC, Ogg Vorbis or MP3), or a damaged one";
        return {};
    }
    // JUCE reads any channel count, but the render path takes mono or stereo only.
    if (reader->numChannels > 2)
    {
        error = "it has " + juce::String (reader->numChannels) + " channels; only mono and stereo are supported";
        return {};
    }
    if (reader->lengthInSamples <= 0)
    {
        error = "it holds no audio";
        return {};
    }
    // Plain PCM whose header promises more samples than the file holds: the end is missing.
    const auto formatName = reader->getFormatName();
    if (formatName.containsIgnoreCase ("wav") || formatName.containsIgnoreCase ("aiff"))
    {
        // The payload is bytes per sample times samples times channels. At 48 kHz for 10 s in
        // 24-bit stereo, that is 480,000 × 2 × 3 = 2,880,000 bytes. Header bytes are not counted,
        // so a file smaller than the payload alone must be missing audio.
        const auto payload = reader->lengthInSamples * reader->numChannels * (juce::int64) (reader->bitsPerSample / 8);
        if (payload > file.getSize())
        {
            error = "truncated: it holds less than the "
                    + juce::String ((double) reader->lengthInSamples / reader->sampleRate, 1) + " s its header gives";
            return {};
        }
    }
    // JUCE's Vorbis reader gives no error for a stream cut short, so the page structure is checked
    // directly.
    if (formatName.containsIgnoreCase ("ogg") && ! oggEndsCleanly (file))
    {
        error = "truncated: its last Ogg page is missing";
        return {};
    }
    // Decoded once through, so that damage is found before any work.
    juce::AudioBuffer<float> scratch ((int) reader->numChannels, 8192);
    for (juce::int64 at = 0; at < reader->lengthInSamples; at += scratch.getNumSamples())
    {
        // The last chunk is shortened to what remains. For 20,000 samples, the reads are 8192,
        // 8192 and 3616.
        const int n = (int) std::min<juce::int64> (scratch.getNumSamples(), reader->lengthInSamples - at);
        if (! reader->read (&scratch, 0, n, at, true, true))
        {
            // The reported time is the start of the failing chunk. For example, at = 16384 at
            // 44,100 Hz reads "0.4 s".
            error = "damaged or truncated audio data near "
                    + juce::String ((double) at / reader->sampleRate, 1) + " s";
            return {};
        }
    }
    // The same reader is returned after the pass. Later reads address their start sample
    // explicitly, so the earlier positions do not matter.
    return reader;
}

double durationSeconds (const juce::File& file)
{
    const auto reader = createReader (file);
    // Returns 0 when no reader opens or the rate is not positive.
    return reader == nullptr || reader->sampleRate <= 0.0 ? 0.0 : (double) reader->lengthInSamples / reader->sampleRate;
}

// The extension list matches the readers registered in Formats.
bool isReadableMediaName (const juce::File& file) { return file.hasFileExtension ("wav;flac;aif;aiff;mp3;ogg;oga"); }

std::optional<Container> containerForFile (const juce::File& file)
{
    // The leading dot is dropped, and the match is case-insensitive. "aif" finds no container.
    return containerNamed (file.getFileExtension().trimCharactersAtStart ("."));
}

std::optional<Container> containerNamed (const juce::String& name)
{
    for (const auto& c : containers)
        if (name.equalsIgnoreCase (c.extension))
            return c.container;
    return std::nullopt;
}

juce::String extensionOf (Container container) { return info (container).extension; }

juce::String describe (Container container) { return info (container).description; }

bool isLossy (Container container) { return info (container).lossy; }

bool canWrite (Container container) { return info (container).written; }

juce::String buildNote()
{
    // The help text must match the containers table and bitDepths. If the formats written change,
    // this text has to change with them.
    return "This Windows build reads WAV, AIFF, FLAC, Ogg Vorbis and MP3 and writes .wav, .flac, .aiff\n"
           "(24 or 16 bits) and .ogg, at the input's sample rate; tags are kept in WAV and Ogg.\n";
}

std::vector<int> bitDepths (Container container)
{
    if (container == Container::wav)
        return { 32, 24, 16 };
    // AIFF takes integer depths only, like FLAC. WAV alone offers 32-bit float.
    if (container == Container::flac || container == Container::aiff)
        return { 24, 16 };
    return {};
}

// Always empty, because this build does no resampling. defaultSampleRate therefore always returns
// the input's rate.
std::vector<int> sampleRates (Container) { return {}; }

int defaultSampleRate (Container, int inputRate) { return inputRate; }

int defaultBitrateKbps (Container container, int channels)
{
    const auto& c = info (container);
    return channels == 1 ? c.monoKbps : c.stereoKbps;
}

// Holds the writer and per-channel dither for one output file. It is created through open, fed
// through write, and closed by finish.
struct Encoder::Impl
{
    EncoderSettings settings;
    juce::String error;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::vector<Dither> dither;
    juce::HeapBlock<int> quantised;
    int quantisedSize = 0;
    bool finished = false;
    bool refused = false;

    // Keeps the first error only, so a later failure does not hide its cause. It always returns
    // false, so callers can return its result directly.
    bool fail (const juce::String& why)
    {
        if (error.isEmpty())
            error = why;
        return false;
    }

    // Containers without a JUCE writer get null. open reaches this only after cannotWrite has let
    // the container through.
    std::unique_ptr<juce::AudioFormat> format() const
    {
        switch (settings.container)
        {
            case Container::wav: return std::make_unique<juce::WavAudioFormat>();
            case Container::flac: return std::make_unique<juce::FlacAudioFormat>();
            case Container::aiff: return std::make_unique<juce::AiffAudioFormat>();
            case Container::ogg: return std::make_unique<juce::OggVorbisAudioFormat>();
            case Container::mp3:
            case Container::m4a:
            case Container::opus: break;
        }
        return {};
    }

    // The Vorbis quality whose nominal rate (the encoder's own list, for stereo; mono takes about
    // half) is nearest the one asked for.
    int oggQuality() const
    {
        // The options are JUCE's strings for the Vorbis qualities, and getIntValue reads their
        // leading number. Mono asks for twice its rate: 64 kb/s mono is matched against 128. On a
        // tie, the lower index stays.
        const auto options = juce::OggVorbisAudioFormat().getQualityOptions();
        const int wanted = settings.channels == 1 ? settings.bitrateKbps * 2 : settings.bitrateKbps;
        int best = 0;
        for (int i = 0; i < options.size(); ++i)
            if (std::abs (options[i].getIntValue() - wanted) < std::abs (options[best].getIntValue() - wanted))
                best = i;
        return best;
    }

    bool open (const juce::File& file, const EncoderSettings& s)
    {
        settings = s;
        const auto name = describe (s.container);
        // A container this build does not write, or a resample request, sets refused. Those are
        // setting problems, while a file that cannot be created is not refused.
        if (auto why = cannotWrite (s.container); why.isNotEmpty())
        {
            refused = true;
            return fail (why);
        }
        if (s.outputRate != s.inputRate)
        {
            refused = true;
            return fail ("this orlisk-render writes at the input's rate (" + juce::String (s.inputRate)
                         + " Hz): it has no resampler for " + juce::String (s.outputRate) + " Hz");
        }
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        if (! stream->openedOk())
            return fail ("cannot create the file (" + stream->getStatus().getErrorMessage() + ")");

        juce::StringPairArray metadata;
        for (const auto& key : tagKeys)
            if (const auto tag = s.tags.text.find (key.name); tag != s.tags.text.end())
                metadata.set (s.container == Container::ogg ? key.ogg : key.wav, tag->second);
        // Only WAV and Ogg writers carry these tags, so the map is emptied for FLAC and AIFF.
        if (s.container != Container::wav && s.container != Container::ogg)
            metadata.clear();

        const auto f = format();
        // Vorbis has no bit depth, so the writer is given 32 bits. FLAC gets quality option 5 and
        // every other format option 0.
        const int bits = s.container == Container::ogg ? 32 : s.bits;
        const int quality = s.container == Container::ogg ? oggQuality() : (s.container == Container::flac ? 5 : 0);
        writer.reset (f->createWriterFor (stream.get(), s.outputRate, (unsigned int) s.channels, bits, metadata, quality));
        if (writer == nullptr)
        {
            // If there is no writer, the stream is still owned by the unique_ptr and is deleted on
            // return. It is released only once a writer exists.
            refused = true;
            return fail ("the " + name + " writer refuses " + juce::String (s.outputRate) + " Hz at " + juce::String (bits)
                         + " bits" + (s.channels == 1 ? " in mono" : " in stereo"));
        }
        stream.release(); // the writer owns it now
        for (int ch = 0; ch < s.channels; ++ch)
            dither.push_back (Dither { 0x9e3779b9u * (uint32_t) (ch + 1) });
        return true;
    }

    // Integers as JUCE's writers take them (left-aligned in 32 bits), rounded (and dithered at 16
    // bits) here, as the Linux build quantises; float and Vorbis go as they are.
    bool write (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
    {
        if (numSamples <= 0)
            return true;
        // A mono buffer supplies channel 0 for both pointers. Only settings.channels of them are
        // read.
        const float* planes[2] = { buffer.getReadPointer (0, start),
                                   buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0, start) };
        // 32-bit WAV/FLAC/AIFF and every Ogg write go to the writer as floats. Only 16 and 24 bits
        // are quantised here.
        const bool integers = settings.container != Container::ogg && settings.bits != 32;
        if (! integers)
            return writer->writeFromFloatArrays (planes, settings.channels, numSamples) ? true : fail ("write error");

        // The scratch buffer only ever grows, and it is laid out channel by channel (channel ch
        // starts at ch × numSamples).
        if (quantisedSize < numSamples * settings.channels)
        {
            quantisedSize = numSamples * settings.channels;
            quantised.malloc ((size_t) quantisedSize);
        }
        // The array has one slot more than the most channels. That last slot stays null to end the
        // list, as JUCE's integer writer expects.
        const int* channels[3] = {};
        for (int ch = 0; ch < settings.channels; ++ch)
        {
            int* out = quantised.get() + ch * numSamples;
            auto& d = dither[(size_t) ch];
            for (int i = 0; i < numSamples; ++i)
            {
                if (settings.bits == 16)
                {
                    const float v = planes[ch][i] * 32768.0f + (settings.dither ? d.next() : 0.0f);
                    // Scaled by 32768, dithered, rounded and clamped, then shifted up 16 bits. An
                    // input of 0.5 gives 16384 and then 1,073,741,824. An input of 1.0 clamps to
                    // 32767.
                    out[i] = (int) juce::jlimit (-32768.0f, 32767.0f, std::round (v)) * 65536;
                }
                else
                {
                    const double v = std::round ((double) planes[ch][i] * 8388608.0);
                    // Scaled by 2^23, clamped and shifted up 8 bits. An input of 1.0 gives
                    // 8,388,608, which clamps to 8,388,607 and becomes 2,147,483,392. There is no
                    // dither at 24 bits.
                    out[i] = (int) juce::jlimit (-8388608.0, 8388607.0, v) * 256;
                }
            }
            channels[ch] = out;
        }
        return writer->write (channels, numSamples) ? true : fail ("write error");
    }

    bool finish()
    {
        // A second call changes nothing and reports whether the encoder is still free of errors.
        if (finished)
            return error.isEmpty();
        finished = true;
        writer->flush();
        writer.reset(); // writes the header's final lengths and closes the file
        return true;
    }
};

Encoder::Encoder (std::unique_ptr<Impl> i) : impl (std::move (i)) {}
Encoder::~Encoder() = default;

std::unique_ptr<Encoder> Encoder::create (const juce::File& file, const EncoderSettings& settings, juce::String& error,
                                          bool* refused)
{
    auto impl = std::make_unique<Impl>();
    // On failure the Impl is discarded, and its error and refused flag are copied out for the
    // caller.
    if (! impl->open (file, settings))
    {
        error = impl->error;
        if (refused != nullptr)
            *refused = impl->refused;
        return {};
    }
    return std::unique_ptr<Encoder> (new Encoder (std::move (impl)));
}

bool Encoder::write (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    // After the first error, every later write fails at once, without reaching the writer.
    return impl->error.isEmpty() && impl->write (buffer, start, numSamples);
}

// After an error, finish returns false without calling Impl::finish. The writer is then only
// closed when the Encoder is destroyed.
bool Encoder::finish() { return impl->error.isEmpty() && impl->finish(); }

const juce::String& Encoder::error() const noexcept { return impl->error; }

} // namespace orlisk::render::media
