// SPDX-License-Identifier: GPL-3.0-or-later
#include "Media.h"
#include "MediaFFmpeg.h"

#include <algorithm>
#include <mutex>

namespace orlisk::render::media
{
namespace ffmpeg
{
// std::call_once sets the level a single time, even when several threads open files at once; later
// calls return at once.
void keepQuiet()
{
    static std::once_flag once;
    std::call_once (once, [] { av_log_set_level (AV_LOG_QUIET); });
}

// The "file:" prefix makes FFmpeg read the path with its file protocol, the only one openInput's
// whitelist allows, rather than guessing a protocol from a colon in the name.
std::string fileUrl (const juce::File& file) { return "file:" + file.getFullPathName().toStdString(); }

juce::String errorText (int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror (code, text, sizeof (text));
    // trim drops any surrounding whitespace, so the text fits into a one-line error.
    return juce::String (text).trim();
}

Input openInput (const juce::File& file, juce::String& error)
{
    keepQuiet();
    AVDictionary* options = nullptr;
    // The whitelists go in the options dictionary. avformat_open_input takes the entries it knows,
    // and the dictionary is freed just after, whether or not the open succeeds.
    av_dict_set (&options, "protocol_whitelist", "file", 0);
    av_dict_set (&options, "format_whitelist",
                 "mp3,aac,mov,ogg,flac,wav,w64,aiff,caf,matroska,avi,asf,mpegts,mpeg,flv,amr,ac3,eac3", 0);
    AVFormatContext* context = nullptr;
    const int opened = avformat_open_input (&context, fileUrl (file).c_str(), nullptr, &options);
    av_dict_free (&options);
    if (opened < 0)
    {
        // Only a missing file gets its own message. Every other failure (unknown format, a demuxer
        // outside the list, damage) gets the same line.
        error = opened == AVERROR (ENOENT) ? "no such file" : "not an audio or video file it can read, or a damaged one";
        return {};
    }
    // From here the context is owned by Input, and InputCloser closes it.
    return Input (context);
}

int firstAudioStream (const AVFormatContext& input)
{
    // Streams marked as attached pictures (cover art stored as a video stream) are skipped, so the
    // index is of real audio.
    for (unsigned int i = 0; i < input.nb_streams; ++i)
        if (input.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO
            && (input.streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
            return (int) i;
    return -1;
}
} // namespace ffmpeg

const juce::StringArray& copiedTagNames()
{
    // These names are looked up as they stand in the container's metadata, so they must match
    // FFmpeg's common tag keys.
    static const juce::StringArray names { "title", "artist", "album", "date", "comment" };
    return names;
}

Tags readTags (const juce::File& file)
{
    Tags tags;
    juce::String error;
    const auto input = ffmpeg::openInput (file, error);
    if (input == nullptr)
        return tags;

    // Containers keep tags on the file (ID3, MP4, RIFF, FLAC) or on the stream (Ogg).
    const int audio = ffmpeg::firstAudioStream (*input);
    for (const auto& name : copiedTagNames())
    {
        const AVDictionaryEntry* entry = av_dict_get (input->metadata, name.toRawUTF8(), nullptr, 0);
        // The file-level value wins, and the stream's is only a fallback. An entry that is present
        // but empty counts as absent.
        if (entry == nullptr && audio >= 0)
            entry = av_dict_get (input->streams[audio]->metadata, name.toRawUTF8(), nullptr, 0);
        if (entry != nullptr && entry->value != nullptr && *entry->value != '\0')
            tags.text[name] = juce::String::fromUTF8 (entry->value);
    }

    for (unsigned int i = 0; i < input->nb_streams; ++i)
    {
        const auto* stream = input->streams[i];
        const auto codec = stream->codecpar->codec_id;
        // Only the first attached picture in JPEG or PNG is kept. Other picture codecs are
        // ignored, and break stops at the first match.
        if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0 && stream->attached_pic.size > 0
            && (codec == AV_CODEC_ID_MJPEG || codec == AV_CODEC_ID_PNG))
        {
            tags.cover.replaceAll (stream->attached_pic.data, (size_t) stream->attached_pic.size);
            tags.coverIsPng = codec == AV_CODEC_ID_PNG;
            break;
        }
    }
    return tags;
}

double durationSeconds (const juce::File& file)
{
    juce::String error;
    const auto input = ffmpeg::openInput (file, error);
    // Returns 0 if the file will not open, if stream probing fails, or if no duration is known.
    if (input == nullptr || avformat_find_stream_info (input.get(), nullptr) < 0 || input->duration == AV_NOPTS_VALUE)
        return 0.0;
    // input->duration is in AV_TIME_BASE units (microseconds): 90,500,000 gives 90.5 s.
    return (double) input->duration / AV_TIME_BASE;
}

bool isReadableMediaName (const juce::File& file)
{
    // The extension list reaches beyond the container table (m4b, aac, oga, aif). Video files are
    // left out, so a folder scan picks up audio files only.
    return file.hasFileExtension ("wav;flac;aif;aiff;mp3;m4a;m4b;aac;ogg;oga;opus");
}

namespace
{
// A null encoder marks a lossless container. isLossy tests exactly that, and encoderName handles
// WAV and FLAC before ever reading the field.
struct ContainerInfo
{
    Container container;
    const char* extension;
    const char* description;
    const char* muxer;
    const char* encoder; // for the lossy ones
    int stereoKbps, monoKbps;
    bool written;
};

// Bit rates for a voice: transparent speech at what podcast hosts and players expect. AIFF is read
// only: a batch turns it into WAV.
constexpr ContainerInfo containers[] = {
    { Container::wav, "wav", "WAV", "wav", nullptr, 0, 0, true },
    { Container::flac, "flac", "FLAC", "flac", nullptr, 0, 0, true },
    { Container::aiff, "aiff", "AIFF", "aiff", nullptr, 0, 0, false },
    { Container::mp3, "mp3", "MP3", "mp3", "libmp3lame", 128, 64, true },
    { Container::m4a, "m4a", "AAC (M4A)", "ipod", "aac", 128, 64, true },
    { Container::opus, "opus", "Opus", "opus", "libopus", 64, 48, true },
    { Container::ogg, "ogg", "Ogg Vorbis", "ogg", "libvorbis", 128, 64, true },
};

// An unknown value falls back to the WAV entry, so every lookup returns a valid row.
const ContainerInfo& info (Container container)
{
    for (const auto& c : containers)
        if (c.container == container)
            return c;
    return containers[0];
}
} // namespace

namespace ffmpeg
{
const char* muxerName (Container container) { return info (container).muxer; }

const char* encoderName (Container container, int bits)
{
    if (container == Container::wav)
        return bits == 16 ? "pcm_s16le" : (bits == 24 ? "pcm_s24le" : "pcm_f32le");
    if (container == Container::flac)
        return "flac";
    return info (container).encoder;
}
} // namespace ffmpeg

std::optional<Container> containerForFile (const juce::File& file)
{
    // ".MP3" becomes "MP3" and matches case-insensitively. "aif" matches nothing, because only
    // "aiff" is in the table.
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

bool isLossy (Container container) { return info (container).encoder != nullptr; }

bool canWrite (Container container) { return info (container).written; }

juce::String buildNote() { return {}; }

std::vector<int> bitDepths (Container container)
{
    if (container == Container::wav)
        return { 32, 24, 16 };
    if (container == Container::flac)
        return { 24, 16 };
    return {};
}

std::vector<int> sampleRates (Container container)
{
    // Opus is pinned to 48 kHz before the encoder's list is consulted.
    if (container == Container::opus)
        return { 48000 }; // what every Opus decoder plays at
    std::vector<int> rates;
    // Lossless containers have no encoder here, and an encoder without a list accepts any rate.
    // Both give an empty vector.
    if (const auto* encoderName = info (container).encoder)
        if (const auto* codec = avcodec_find_encoder_by_name (encoderName); codec != nullptr)
            for (const int* r = codec->supported_samplerates; r != nullptr && *r != 0; ++r)
                rates.push_back (*r);
    // The list is sorted ascending because defaultSampleRate takes the first rate at or above the
    // input's.
    std::sort (rates.begin(), rates.end());
    return rates;
}

int defaultSampleRate (Container container, int inputRate)
{
    const auto rates = sampleRates (container);
    // With rates {32000, 44100, 48000}, an input at 44100 keeps 44100, 22050 goes up to 32000, and
    // 96000 falls to 48000.
    if (rates.empty())
        return inputRate;
    for (const int r : rates)
        if (r >= inputRate)
            return r;
    return rates.back();
}

int defaultBitrateKbps (Container container, int channels)
{
    const auto& c = info (container);
    // Any count other than one gets the stereo rate. Lossless containers give 0.
    return channels == 1 ? c.monoKbps : c.stereoKbps;
}

} // namespace orlisk::render::media
