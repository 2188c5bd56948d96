// SPDX-License-Identifier: GPL-3.0-or-later
#include "Media.h"
#include "MediaFFmpeg.h"
#include "MediaShared.h"

namespace orlisk::render::media
{
namespace
{
// One pass of FFmpeg over a file's first audio stream, a frame at a time, as planar float.
class Decoder
{
public:
    // Opens the file, settles on its first audio stream and opens a decoder for it; on failure it
    // puts the reason in error and returns false. It must succeed before next, declaredLength or
    // isOgg run, since they use input, decoder and streamIndex.
    bool open (const juce::File& file, juce::String& error)
    {
        input = ffmpeg::openInput (file, error);
        if (input == nullptr)
            return false;
        // The other streams of a video are not even looked at, where the header tells them apart.
        streamIndex = ffmpeg::firstAudioStream (*input);
        // Discarding before avformat_find_stream_info keeps the probe from reading the other
        // streams' packets; when no audio stream is known yet (a negative index), discardAllBut
        // leaves every stream in.
        discardAllBut (streamIndex);
        if (avformat_find_stream_info (input.get(), nullptr) < 0)
            return fail (error, "not an audio or video file it can read, or a damaged one");
        // Only after probing can a stream that the header left unlabelled be recognised as audio,
        // hence the second search and the second discard.
        if (streamIndex < 0)
            streamIndex = ffmpeg::firstAudioStream (*input);
        if (streamIndex < 0)
            return fail (error, "it has no audio stream");
        discardAllBut (streamIndex);

        const auto* stream = input->streams[streamIndex];
        const auto* codec = avcodec_find_decoder (stream->codecpar->codec_id);
        if (codec == nullptr)
            return fail (error, "no decoder for its " + juce::String (avcodec_get_name (stream->codecpar->codec_id))
                                    + " audio");
        decoder.reset (avcodec_alloc_context3 (codec));
        if (decoder == nullptr || avcodec_parameters_to_context (decoder.get(), stream->codecpar) < 0)
            return fail (error, "cannot decode its " + juce::String (codec->name) + " audio");
        // Tells the decoder what units the packets' timestamps are in.
        decoder->pkt_timebase = stream->time_base;
        if (avcodec_open2 (decoder.get(), codec, nullptr) < 0)
            return fail (error, "cannot decode its " + juce::String (codec->name) + " audio");

        // Channel count and rate are fixed here; convert rejects any later frame that differs from
        // them.
        channels = decoder->ch_layout.nb_channels;
        sampleRate = decoder->sample_rate;
        if (channels < 1 || sampleRate <= 0)
            return fail (error, "its audio stream has no channels or no sample rate");
        packet.reset (av_packet_alloc());
        frame.reset (av_frame_alloc());
        // One buffer a channel, left empty; convert sizes each one to the frame it holds.
        decoded.assign ((size_t) channels, {});
        return packet != nullptr && frame != nullptr;
    }

    // Decodes the next frame into decoded (available samples a channel); at the end, finished.
    bool next (juce::String& error)
    {
        // Cleared first, so a failing or final call leaves no stale samples for a reader to copy.
        available = 0;
        for (;;)
        {
            // The decoder hands out frames it already holds before asking for input: EAGAIN means
            // it needs another packet, so the loop feeds packets until a frame or the end arrives.
            const int received = avcodec_receive_frame (decoder.get(), frame.get());
            if (received >= 0)
            {
                const bool converted = convert (error);
                // The frame is released whether or not conversion worked, so the next receive can
                // fill it.
                av_frame_unref (frame.get());
                return converted;
            }
            // AVERROR_EOF comes only after the null packet sent at the end of the input, once
            // every buffered frame has been given out.
            if (received == AVERROR_EOF)
            {
                finished = true;
                return true;
            }
            if (received != AVERROR (EAGAIN))
                return fail (error, "damaged or truncated audio data near " + position());

            const int read = av_read_frame (input.get(), packet.get());
            // At the end of the file a null packet switches the decoder to draining; the loop then
            // keeps receiving its buffered frames until AVERROR_EOF.
            if (read == AVERROR_EOF)
            {
                avcodec_send_packet (decoder.get(), nullptr); // drains the decoder
                continue;
            }
            if (read < 0)
                return fail (error, "damaged or truncated near " + position() + " (" + ffmpeg::errorText (read) + ")");
            // Packets of other streams that still arrive are dropped unread.
            if (packet->stream_index != streamIndex)
            {
                av_packet_unref (packet.get());
                continue;
            }
            const int sent = avcodec_send_packet (decoder.get(), packet.get());
            av_packet_unref (packet.get());
            if (sent < 0 && sent != AVERROR (EAGAIN))
                return fail (error, "damaged or truncated audio data near " + position());
        }
    }

    // How many samples a channel the header promises, when it says so from more than the bit rate.
    std::optional<juce::int64> declaredLength() const
    {
        // A duration worked out from the bit rate is only a guess, so no length is claimed. The
        // stream's own duration is preferred: 441000 ticks of 1/90000 s at 44100 Hz give 216090
        // samples. The file's duration, in AV_TIME_BASE units of a microsecond, comes next:
        // 5000000 at 48000 Hz gives 240000.
        if (av_fmt_ctx_get_duration_estimation_method (input.get()) == AVFMT_DURATION_FROM_BITRATE)
            return std::nullopt;
        const auto* stream = input->streams[streamIndex];
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            return av_rescale_q (stream->duration, stream->time_base, AVRational { 1, sampleRate });
        if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
            return av_rescale (input->duration, sampleRate, AV_TIME_BASE);
        return std::nullopt;
    }

    // True when the demuxer's name contains "ogg"; openReader uses it to decide whether to call
    // oggEndsCleanly.
    bool isOgg() const { return juce::String (input->iformat->name).contains ("ogg"); }

    // These fields are public so that openReader and FFmpegReader read them directly.
    int channels = 0, sampleRate = 0;
    // One vector a channel, holding the current frame as float; only the first available samples
    // are valid after next.
    std::vector<std::vector<float>> decoded;
    int available = 0;
    bool finished = false;
    // Running total over all frames; used for the seconds in error messages and as openReader's
    // exact length.
    juce::int64 samplesDecoded = 0;

private:
    static bool fail (juce::String& error, const juce::String& why)
    {
        error = why;
        return false;
    }

    // Marks every stream but kept as discarded so the demuxer skips its packets; a negative kept
    // changes nothing.
    void discardAllBut (int kept)
    {
        if (kept >= 0)
            for (unsigned int i = 0; i < input->nb_streams; ++i)
                input->streams[i]->discard = (int) i == kept ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }

    // For example, 66150 samples at 44100 Hz read as "1.5 s".
    juce::String position() const { return juce::String ((double) samplesDecoded / sampleRate, 1) + " s"; }

    // Copies the frame into decoded as float. Planar formats give each channel its own plane read
    // with a step of 1; packed formats share plane 0, where channel ch starts at index ch and
    // steps by the channel count, so in stereo channel 1 reads 1, 3, 5 and so on.
    bool convert (juce::String& error)
    {
        const int n = frame->nb_samples;
        if (frame->ch_layout.nb_channels != channels || frame->sample_rate != sampleRate)
            return fail (error, "its channels or sample rate change at " + position());
        for (auto& d : decoded)
            d.resize ((size_t) n);

        const auto format = (AVSampleFormat) frame->format;
        const bool planar = av_sample_fmt_is_planar (format) != 0;
        for (int ch = 0; ch < channels; ++ch)
        {
            const uint8_t* data = frame->extended_data[planar ? ch : 0];
            const int step = planar ? 1 : channels, first = planar ? 0 : ch;
            float* out = decoded[(size_t) ch].data();
            // Mapping to the packed format lets one case serve both the planar and the packed
            // layout of each type.
            switch (av_get_packed_sample_fmt (format))
            {
                case AV_SAMPLE_FMT_FLT:
                    for (int i = 0; i < n; ++i)
                        out[i] = reinterpret_cast<const float*> (data)[first + i * step];
                    break;
                case AV_SAMPLE_FMT_DBL:
                    for (int i = 0; i < n; ++i)
                        out[i] = (float) reinterpret_cast<const double*> (data)[first + i * step];
                    break;
                case AV_SAMPLE_FMT_S16:
                    for (int i = 0; i < n; ++i)
                        out[i] = (float) reinterpret_cast<const int16_t*> (data)[first + i * step] * (1.0f / 32768.0f);
                    break;
                case AV_SAMPLE_FMT_S32:
                    for (int i = 0; i < n; ++i)
                        out[i] = (float) ((double) reinterpret_cast<const int32_t*> (data)[first + i * step]
                                          * (1.0 / 2147483648.0));
                    break;
                case AV_SAMPLE_FMT_U8:
                    for (int i = 0; i < n; ++i)
                        out[i] = (float) (data[first + i * step] - 128) * (1.0f / 128.0f);
                    break;
                default:
                    // Any other sample format ends decoding, naming the format.
                    return fail (error, "its decoder gives samples as " + juce::String (av_get_sample_fmt_name (format)));
            }
        }
        available = n;
        samplesDecoded += n;
        return true;
    }

    ffmpeg::Input input;
    ffmpeg::Codec decoder;
    ffmpeg::Packet packet;
    ffmpeg::Frame frame;
    // Stays -1 until open finds an audio stream.
    int streamIndex = -1;
};

// Reads forwards through a fresh decoder; going back starts it over.
class FFmpegReader final : public juce::AudioFormatReader
{
public:
    // Reports 32-bit float data, so readSamples writes floats through the int pointers it
    // receives; length is the count openReader settles on.
    FFmpegReader (const juce::File& f, int numChannelsIn, int rate, juce::int64 length)
        : juce::AudioFormatReader (nullptr, "FFmpeg"), file (f)
    {
        sampleRate = rate;
        bitsPerSample = 32;
        lengthInSamples = length;
        numChannels = (unsigned int) numChannelsIn;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // The decoder only goes forwards: a read starting before position reopens the file and
        // decodes from the start, so after reading to 100000 a request at 50000 decodes and skips
        // 50000 samples again.
        if (decoder == nullptr || startSampleInFile < position)
            if (! restart())
                return false;

        // Past the end there is only silence, even where the decoder gives an encoder's padding.
        const int wanted = (int) juce::jlimit<juce::int64> (0, numSamples, lengthInSamples - startSampleInFile);
        // done counts samples written to the destination; wanted never exceeds the samples left
        // before lengthInSamples, e.g. length 1000, start 900 and 256 asked gives 100, and a start
        // past the end gives 0.
        int done = 0;
        while (done < wanted)
        {
            // When the current frame is used up, the next one is decoded; if the decoder has
            // finished, the loop stops short and the rest is zero-filled below.
            if (used == decoder->available)
            {
                if (decoder->finished)
                    break;
                juce::String error;
                if (! decoder->next (error))
                    return false;
                used = 0;
                continue;
            }
            // Drops samples that lie before startSampleInFile: with position 0, a start of 5000
            // and 1024-sample frames, four whole frames and 904 samples of the fifth are skipped.
            const auto skip = std::min<juce::int64> (decoder->available - used, startSampleInFile - position);
            if (skip > 0)
            {
                used += (int) skip;
                position += skip;
                continue;
            }
            const int n = std::min (decoder->available - used, wanted - done);
            // Copies only channels the file has, and skips null destinations.
            for (int ch = 0; ch < numDestChannels; ++ch)
                if (destChannels[ch] != nullptr && ch < (int) numChannels)
                    std::memcpy (reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + done,
                                 decoder->decoded[(size_t) ch].data() + used, sizeof (float) * (size_t) n);
            used += n;
            done += n;
            position += n;
            startSampleInFile += n;
        }

        // Zero-fills from done to numSamples, which covers both reads past the end and a decoder
        // that ends early.
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr)
                std::fill_n (reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + done,
                             numSamples - done, 0.0f);
        return true;
    }

private:
    // Opens a new Decoder on the same file; the reason for any failure is dropped, and readSamples
    // just returns false.
    bool restart()
    {
        decoder = std::make_unique<Decoder>();
        position = 0;
        used = 0;
        juce::String error;
        return decoder->open (file, error);
    }

    // Kept so the file can be reopened whenever reading goes back.
    juce::File file;
    std::unique_ptr<Decoder> decoder;
    juce::int64 position = 0; // of the next sample the decoder gives
    int used = 0;             // of the decoder's current frame
};

} // namespace

// Checks the whole file before handing out a reader: existence, channel count, a complete decode,
// a length matching the header and, for Ogg, a clean end.
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "no such file";
        return {};
    }
    // Decoded once through, so that the length is exact and damage is found before any work.
    Decoder decoder;
    if (! decoder.open (file, error))
        return {};
    // More than two channels is refused before the costly full pass.
    if (decoder.channels > 2)
    {
        error = "it has " + juce::String (decoder.channels) + " channels; only mono and stereo are supported";
        return {};
    }
    // The pass stops at the first damaged spot, and the message from next is returned as it is.
    while (! decoder.finished)
        if (! decoder.next (error))
            return {};
    const auto length = decoder.samplesDecoded;
    // A file that decodes cleanly but gives no samples is refused too.
    if (length == 0)
    {
        error = "it holds no audio";
        return {};
    }
    // A header that promises more than the data holds: the end is missing. The slack covers an
    // encoder's priming and padding, which the header counts and the decoder drops.
    if (const auto declared = decoder.declaredLength())
        if (length < *declared - juce::jmax<juce::int64> (decoder.sampleRate / 10, *declared / 200))
        {
            // With 441000 samples declared at 44100 Hz, the slack is max(4410, 2205) = 4410, so
            // fewer than 436590 decoded samples counts as truncated; both lengths are shown in
            // seconds to one decimal place.
            error = "truncated: it holds " + juce::String ((double) length / decoder.sampleRate, 1) + " s of the "
                    + juce::String ((double) *declared / decoder.sampleRate, 1) + " s its header gives";
            return {};
        }
    // Ogg files also go through oggEndsCleanly, and its failure is reported as a missing last
    // page.
    if (decoder.isOgg() && ! oggEndsCleanly (file))
    {
        error = "truncated: its last Ogg page is missing";
        return {};
    }
    // An encoder's last frame is whole; the container says where the sound ends within it.
    auto delivered = length;
    // Decoding past the declared end by at most 8192 samples is taken as the last frame's padding:
    // 442368 decoded against 441000 declared gives 441000. A larger excess keeps the decoded
    // count.
    if (const auto declared = decoder.declaredLength(); declared && *declared < length && length - *declared <= 8192)
        delivered = *declared;
    // The checking Decoder is dropped here; the reader decodes the file afresh on its first read.
    return std::make_unique<FFmpegReader> (file, decoder.channels, decoder.sampleRate, delivered);
}

} // namespace orlisk::render::media
