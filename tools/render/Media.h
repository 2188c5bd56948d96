// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading and writing the media files orlisk-render takes and delivers, so that the render loop
// only ever sees float samples. Integer and float PCM come in exactly (a float WAV bit for bit).
// Two builds of this one interface: FFmpeg's libraries on Linux (Media, MediaRead, MediaWrite),
// JUCE's own formats on Windows, where there is no FFmpeg (MediaJuce).

#include <juce_audio_formats/juce_audio_formats.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orlisk::render::media
{

// The tags carried from input to output: text by FFmpeg's common names (title, artist, album,
// date, comment) and a cover picture.
struct Tags
{
    std::map<juce::String, juce::String> text;
    juce::MemoryBlock cover; // JPEG or PNG bytes; empty when there is none
    bool coverIsPng = false;
};

// The text tags orlisk-render copies from input to output.
const juce::StringArray& copiedTagNames();

// The tags of a media file as far as they can be read; none when they cannot.
Tags readTags (const juce::File& file);

// Opens an audio file for reading as float, forwards from the start (MP3, AAC/M4A, Ogg Vorbis,
// Opus, FLAC, WAV, AIFF, or the first audio stream of a video). The file is decoded once as it
// opens, so that its exact length is known and a corrupt or truncated file is refused before
// anything is rendered. Empty on failure, with the reason in error (one line, without the file's
// name).
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file, juce::String& error);

// The length of a media file in seconds from its header, without decoding it; 0 when unknown.
double durationSeconds (const juce::File& file);

// Whether a file's name says it is one of the media files orlisk-render reads (for folders).
bool isReadableMediaName (const juce::File& file);

// The containers orlisk-render knows, each with the one codec it is delivered in; canWrite says
// which of them this build writes.
enum class Container
{
    wav,
    flac,
    aiff,
    mp3,
    m4a,
    opus,
    ogg,
};

std::optional<Container> containerForFile (const juce::File& file); // by the file's extension
std::optional<Container> containerNamed (const juce::String& name);  // "mp3", "wav", ...
juce::String extensionOf (Container container);                     // without the dot
juce::String describe (Container container);                        // "MP3", "AAC (M4A)", ...
bool isLossy (Container container);
bool canWrite (Container container);
// The one line for a container this build does not write, naming those it does; empty when it writes it.
juce::String cannotWrite (Container container);
// The extensions this build writes, each after prefix, as a list for a message: ".wav, .flac or .ogg".
juce::String writableExtensions (const juce::String& prefix);
// What the help adds about this build's formats; empty where it reads and writes all of them.
juce::String buildNote();
// Bits per sample it can hold, default first; empty for the lossy ones.
std::vector<int> bitDepths (Container container);
// The sample rates its encoder takes; empty when any rate from 8 kHz up will do.
std::vector<int> sampleRates (Container container);
// The rate an output gets when none is asked for: the input's when the encoder takes it, else the
// nearest above (or the highest there is).
int defaultSampleRate (Container container, int inputRate);
// What a voice needs, in kb/s.
int defaultBitrateKbps (Container container, int channels);

struct EncoderSettings
{
    Container container = Container::wav;
    int inputRate = 48000;  // the rate of what is written to the encoder
    int outputRate = 48000; // resampled (libswresample, soxr) when it differs
    int channels = 2;
    int bits = 32;       // WAV and FLAC; 32 is float
    bool dither = true;  // TPDF dither when quantising to 16 bits
    int bitrateKbps = 0; // lossy containers
    Tags tags;
};

// Encodes float audio into a file, resampling and quantising on the way. Writing to a file it
// does not finish leaves a partial file, which the caller removes.
class Encoder
{
public:
    // Empty on failure, with the reason in error; refused says the encoder would not take the
    // settings (a bit rate or rate it has no mode for) rather than the file not being writable.
    static std::unique_ptr<Encoder> create (const juce::File& file, const EncoderSettings& settings,
                                            juce::String& error, bool* refused = nullptr);
    ~Encoder();
    Encoder (const Encoder&) = delete;
    Encoder& operator= (const Encoder&) = delete;

    // Adds samples at the input rate. False on an error, with the reason in error().
    bool write (const juce::AudioBuffer<float>& buffer, int start, int numSamples);
    // Flushes the resampler and the encoder, writes the trailer and closes the file.
    bool finish();
    const juce::String& error() const noexcept;

private:
    struct Impl;
    explicit Encoder (std::unique_ptr<Impl>);
    std::unique_ptr<Impl> impl;
};

} // namespace orlisk::render::media
