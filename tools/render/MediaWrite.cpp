// SPDX-License-Identifier: GPL-3.0-or-later
#include "Media.h"
#include "MediaFFmpeg.h"
#include "MediaShared.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace orlisk::render::media
{
namespace
{
// Deleter for Output: closes the AVIO context only if one was opened and the muxer writes a file
// of its own, then frees the context, so a half-opened output from any early failure in open is
// released.
struct OutputCloser
{
    void operator() (AVFormatContext* c) const
    {
        if (c->pb != nullptr && (c->oformat->flags & AVFMT_NOFILE) == 0)
            avio_closep (&c->pb);
        avformat_free_context (c);
    }
};
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;


// Picks the encoder's input format: 16 bits takes S16 and 24 bits takes S32 (24 bits in the top)
// when the encoder lists them. Anything else, or an encoder lacking those, gets planar float, then
// packed float. NONE, which open reports, means neither is listed.
AVSampleFormat chooseSampleFormat (const AVCodec& codec, int bits)
{
    // Float wherever the encoder takes it; integers only where the file holds integers.
    const AVSampleFormat preferred[] = { AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT };
    const auto takes = [&codec] (AVSampleFormat f) {
        // The encoder's list ends at AV_SAMPLE_FMT_NONE; a null list makes takes false for every
        // format.
        for (const auto* p = codec.sample_fmts; p != nullptr && *p != AV_SAMPLE_FMT_NONE; ++p)
            if (*p == f)
                return true;
        return false;
    };
    if (bits == 16 && takes (AV_SAMPLE_FMT_S16))
        return AV_SAMPLE_FMT_S16;
    if (bits == 24 && takes (AV_SAMPLE_FMT_S32))
        return AV_SAMPLE_FMT_S32;
    for (const auto f : preferred)
        if (takes (f))
            return f;
    return AV_SAMPLE_FMT_NONE;
}
} // namespace

// State of one file being written. Audio goes write → resample (only when the rates differ) →
// queue into pending → encode in whole frames → send → muxer, and finish drains it all and writes
// the trailer. error holds the first failure, after which the public Encoder methods do nothing.
struct Encoder::Impl
{
    EncoderSettings settings;
    juce::String error;
    Output output;
    ffmpeg::Codec codec;
    AVStream* audio = nullptr;
    int coverIndex = -1;
    ffmpeg::Resampler resampler;
    ffmpeg::Frame frame;
    ffmpeg::Packet packet;
    // Replaced in open by the encoder's fixed frame size when it has one.
    int frameSize = 4096;
    // Whether the last frame may be short; if not, finish pads it with zeros.
    bool smallLastFrame = true;

    // Samples at the output rate waiting for a whole frame, planar.
    std::vector<std::vector<float>> pending;
    // pending holds unsent samples between pendingStart and pendingEnd; encode advances the start,
    // queue the end.
    int pendingStart = 0, pendingEnd = 0;
    // Scratch space for the resampler's output before it is queued.
    std::vector<std::vector<float>> resampled;

    // samplesIn counts input samples and samplesOut counts samples queued at the output rate,
    // padding excluded; pts is the next frame's timestamp in output samples.
    juce::int64 samplesIn = 0, samplesOut = 0, pts = 0;
    // One generator a channel, seeded in open.
    std::vector<Dither> dither;
    // Makes finish run only once; later calls only report whether an error was kept.
    bool finished = false;
    bool refused = false; // the encoder would not take the settings

    // Keeps only the first reason, so failures that follow from it do not hide it.
    bool fail (const juce::String& why)
    {
        if (error.isEmpty())
            error = why;
        return false;
    }

    // Order matters: the output context, the encoder (its format set before avcodec_open2), then
    // every stream, since streams must exist before avformat_write_header; then the file, the
    // header, the cover packet, the resampler and the frame buffer.
    bool open (const juce::File& file, const EncoderSettings& s)
    {
        settings = s;
        const auto name = describe (s.container);
        AVFormatContext* context = nullptr;
        if (avformat_alloc_output_context2 (&context, nullptr, ffmpeg::muxerName (s.container), nullptr) < 0
            || context == nullptr)
            return fail ("this FFmpeg cannot write " + name + " files");
        output.reset (context);
        output->flags |= AVFMT_FLAG_BITEXACT; // no library versions in the file: the same bytes every time

        const auto* encoder = avcodec_find_encoder_by_name (ffmpeg::encoderName (s.container, s.bits));
        if (encoder == nullptr)
            return fail ("this FFmpeg has no " + juce::String (ffmpeg::encoderName (s.container, s.bits))
                         + " encoder for " + name);
        codec.reset (avcodec_alloc_context3 (encoder));
        if (codec == nullptr)
            return fail ("out of memory");
        codec->sample_fmt = chooseSampleFormat (*encoder, s.bits);
        if (codec->sample_fmt == AV_SAMPLE_FMT_NONE)
            return fail ("the " + juce::String (encoder->name) + " encoder takes no sample format orlisk-render gives");
        codec->sample_rate = s.outputRate;
        av_channel_layout_default (&codec->ch_layout, s.channels);
        // One tick a sample, so pts counts samples.
        codec->time_base = AVRational { 1, s.outputRate };
        // Tells the FLAC encoder how many bits of each sample are meant, so 24-bit audio handed
        // over as S32 is stored at 24 bits.
        if (s.container == Container::flac)
            codec->bits_per_raw_sample = s.bits;
        if (isLossy (s.container))
            codec->bit_rate = (int64_t) s.bitrateKbps * 1000;
        codec->flags |= AV_CODEC_FLAG_BITEXACT;
        // Muxers with this flag want the codec's headers in the stream's extradata instead of in
        // the packets.
        if ((output->oformat->flags & AVFMT_GLOBALHEADER) != 0)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (const int opened = avcodec_open2 (codec.get(), encoder, nullptr); opened < 0)
        {
            // Set only here, so that create can tell callers that the encoder rejected the rate,
            // bit rate or channels, not the file or the system.
            refused = true;
            return fail ("the " + name + " encoder refuses " + juce::String (s.outputRate) + " Hz"
                         + (isLossy (s.container) ? " at " + juce::String (s.bitrateKbps) + " kb/s" : juce::String())
                         + (s.channels == 1 ? " in mono" : " in stereo") + " (" + ffmpeg::errorText (opened) + ")");
        }

        audio = avformat_new_stream (output.get(), nullptr);
        if (audio == nullptr || avcodec_parameters_from_context (audio->codecpar, codec.get()) < 0)
            return fail ("out of memory");
        // The muxer may change the stream's time base in avformat_write_header, which is why send
        // rescales each packet.
        audio->time_base = codec->time_base;

        // Ogg keeps its comments with the stream, the others with the file.
        const bool tagsOnStream = s.container == Container::ogg || s.container == Container::opus;
        // Keys and values go to the muxer as UTF-8, on the stream for Ogg and Opus and on the file
        // otherwise.
        for (const auto& [key, value] : s.tags.text)
            av_dict_set (tagsOnStream ? &audio->metadata : &output->metadata, key.toRawUTF8(), value.toRawUTF8(), 0);

        const bool holdsCover =
            s.container == Container::mp3 || s.container == Container::flac || s.container == Container::m4a;
        // The muxers want the picture's size; a picture that does not load is left out.
        const auto size = s.tags.cover.isEmpty()
                              ? juce::Rectangle<int>()
                              : juce::ImageFileFormat::loadFrom (s.tags.cover.getData(), s.tags.cover.getSize()).getBounds();
        // A cover goes only into MP3, FLAC and M4A, and only when the picture loads with a
        // non-empty size; its bytes are passed on unchanged, labelled PNG or MJPEG by coverIsPng.
        if (holdsCover && ! size.isEmpty())
        {
            auto* cover = avformat_new_stream (output.get(), nullptr);
            if (cover == nullptr)
                return fail ("out of memory");
            cover->disposition = AV_DISPOSITION_ATTACHED_PIC;
            cover->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
            cover->codecpar->codec_id = s.tags.coverIsPng ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG;
            cover->codecpar->width = size.getWidth();
            cover->codecpar->height = size.getHeight();
            cover->time_base = AVRational { 1, 90000 };
            coverIndex = cover->index;
        }

        // Muxers flagged AVFMT_NOFILE write no file through AVIO, so none is opened for them.
        if ((output->oformat->flags & AVFMT_NOFILE) == 0)
            if (const int opened = avio_open (&output->pb, ffmpeg::fileUrl (file).c_str(), AVIO_FLAG_WRITE); opened < 0)
                return fail ("cannot create the file (" + ffmpeg::errorText (opened) + ")");
        if (const int written = avformat_write_header (output.get(), nullptr); written < 0)
            return fail ("cannot write a " + name + " header (" + ffmpeg::errorText (written) + ")");

        packet.reset (av_packet_alloc());
        frame.reset (av_frame_alloc());
        if (packet == nullptr || frame == nullptr)
            return fail ("out of memory");

        // The picture is written as one key packet at time 0, straight after the header and before
        // any audio.
        if (coverIndex >= 0)
        {
            if (av_new_packet (packet.get(), (int) s.tags.cover.getSize()) < 0)
                return fail ("out of memory");
            std::memcpy (packet->data, s.tags.cover.getData(), s.tags.cover.getSize());
            packet->stream_index = coverIndex;
            packet->flags |= AV_PKT_FLAG_KEY;
            packet->pts = packet->dts = 0;
            if (const int written = av_interleaved_write_frame (output.get(), packet.get()); written < 0)
                return fail ("cannot write the cover picture (" + ffmpeg::errorText (written) + ")");
        }

        // Without a resampler, write queues the caller's samples as they are.
        if (s.inputRate != s.outputRate && ! openResampler())
            return false;

        // Encoders that take any frame size, or report none, get 4096-sample frames; the rest get
        // their fixed size and, unless they accept a small last frame, a padded last frame.
        const bool anySize = (encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0 || codec->frame_size <= 0;
        frameSize = anySize ? 4096 : codec->frame_size;
        smallLastFrame = anySize || (encoder->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
        // The buffer is allocated once for frameSize samples; encode lowers nb_samples only for a
        // shorter last frame.
        frame->nb_samples = frameSize;
        frame->format = codec->sample_fmt;
        frame->sample_rate = codec->sample_rate;
        if (av_channel_layout_copy (&frame->ch_layout, &codec->ch_layout) < 0 || av_frame_get_buffer (frame.get(), 0) < 0)
            return fail ("out of memory");

        // Starts with room for four frames a channel; makeRoom grows it.
        pending.assign ((size_t) s.channels, std::vector<float> ((size_t) frameSize * 4));
        // Fixed seeds give the same bytes on every render, and a different seed for each channel
        // gives each its own noise; both seeds are nonzero, which a xorshift generator needs,
        // since it stays at zero forever.
        for (int ch = 0; ch < s.channels; ++ch)
            dither.push_back (Dither { 0x9e3779b9u * (uint32_t) (ch + 1) });
        return true;
    }

    // libswresample with the SoX resampler at its highest precision, else its own filter made long.
    bool openResampler()
    {
        // The same default layout serves both sides, and both sides are planar float: only the
        // rate changes.
        AVChannelLayout layout {};
        av_channel_layout_default (&layout, settings.channels);
        // Tries the SoX engine first; if swr_init fails with it, it falls back to swresample's own
        // filter, lengthened. A failed allocation goes straight to the error.
        for (const bool soxr : { true, false })
        {
            SwrContext* context = nullptr;
            if (swr_alloc_set_opts2 (&context, &layout, AV_SAMPLE_FMT_FLTP, settings.outputRate, &layout,
                                     AV_SAMPLE_FMT_FLTP, settings.inputRate, 0, nullptr)
                < 0)
                break;
            resampler.reset (context);
            if (soxr)
            {
                av_opt_set_int (context, "resampler", SWR_ENGINE_SOXR, 0);
                av_opt_set_double (context, "precision", 28.0, 0);
            }
            else
            {
                av_opt_set_int (context, "filter_size", 128, 0);
                av_opt_set_int (context, "phase_shift", 12, 0);
                av_opt_set_double (context, "cutoff", 0.97, 0);
            }
            if (swr_init (context) >= 0)
                return true;
            // Frees the context that failed to initialise before the next attempt.
            resampler.reset();
        }
        return fail ("cannot resample from " + juce::String (settings.inputRate) + " to "
                     + juce::String (settings.outputRate) + " Hz");
    }

    int pendingSamples() const { return pendingEnd - pendingStart; }

    // Room for n more samples at the end of the queue.
    void makeRoom (int n)
    {
        // Moves the unsent samples to the front, then grows to twice what is needed: with 16384
        // slots, 16000 left after the move and 1000 more coming, each channel becomes 34000 long.
        if (pendingStart > 0)
        {
            for (auto& p : pending)
                std::copy (p.begin() + pendingStart, p.begin() + pendingEnd, p.begin());
            pendingEnd -= pendingStart;
            pendingStart = 0;
        }
        if ((size_t) (pendingEnd + n) > pending[0].size())
            for (auto& p : pending)
                p.resize ((size_t) (pendingEnd + n) * 2);
    }

    // planes needs one pointer for each pending channel; every queued sample counts towards
    // samplesOut.
    void queue (const float* const* planes, int n)
    {
        makeRoom (n);
        for (size_t ch = 0; ch < pending.size(); ++ch)
            std::copy (planes[ch], planes[ch] + n, pending[ch].begin() + pendingEnd);
        pendingEnd += n;
        samplesOut += n;
    }

    // A one-channel buffer supplies channel 0 for both planes, so a stereo file gets it on both
    // sides and a mono file reads only the first. Whole frames are encoded at once; any remainder
    // waits in pending for the next call or finish.
    bool write (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
    {
        if (numSamples <= 0)
            return true;
        samplesIn += numSamples;
        if (resampler == nullptr)
        {
            const float* planes[2] = { buffer.getReadPointer (0, start),
                                       buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0, start) };
            queue (planes, numSamples);
        }
        else
        {
            const uint8_t* in[2] = { reinterpret_cast<const uint8_t*> (buffer.getReadPointer (0, start)),
                                     reinterpret_cast<const uint8_t*> (
                                         buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0, start)) };
            if (! resample (in, numSamples))
                return false;
        }
        while (pendingSamples() >= frameSize)
            if (! encode (frameSize))
                return false;
        return true;
    }

    // Runs the resampler over n samples (none: drains it), queueing no more than the output's
    // length: the input's, scaled to the new rate.
    bool resample (const uint8_t** in, int n)
    {
        // swr_get_out_samples bounds what the call can give, including samples it still holds; 16
        // more slots are a margin.
        const int room = swr_get_out_samples (resampler.get(), n) + 16;
        resampled.resize ((size_t) settings.channels);
        for (auto& r : resampled)
            r.resize ((size_t) room);
        // For mono both pointers address the same buffer, but only the first is used.
        uint8_t* out[2] = { reinterpret_cast<uint8_t*> (resampled[0].data()),
                            reinterpret_cast<uint8_t*> (resampled[(size_t) settings.channels - 1].data()) };
        const int got = swr_convert (resampler.get(), out, room, in, n);
        if (got < 0)
            return fail ("resampling failed (" + ffmpeg::errorText (got) + ")");
        // Never queues past the expected length: after 44100 samples in at 44100 → 48000 the limit
        // is 48000, so with 47990 queued only 10 of 30 new samples are kept, and the rest are
        // dropped.
        const int keep = (int) std::min<juce::int64> (got, std::max<juce::int64> (0, expectedLength() - samplesOut));
        const float* planes[2] = { resampled[0].data(), resampled[(size_t) settings.channels - 1].data() };
        queue (planes, keep);
        return true;
    }

    juce::int64 expectedLength() const
    {
        // Rounds to the nearest sample: 1000 samples at 44100 → 48000 give (48000000 + 22050) /
        // 44100 = 1088.
        return resampler == nullptr ? samplesIn
                                    : (samplesIn * settings.outputRate + settings.inputRate / 2) / settings.inputRate;
    }

    // Hands n queued samples to the encoder as one frame, quantised (and dithered) where the file
    // holds integers.
    bool encode (int n)
    {
        // The encoder may still hold a reference to the buffer from the last frame; this gives the
        // frame a buffer of its own before it is overwritten.
        if (av_frame_make_writable (frame.get()) < 0)
            return fail ("out of memory");
        frame->nb_samples = n;
        const auto format = (AVSampleFormat) frame->format;
        const int channels = settings.channels;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* in = pending[(size_t) ch].data() + pendingStart;
            const bool planar = av_sample_fmt_is_planar (format) != 0;
            uint8_t* data = frame->extended_data[planar ? ch : 0];
            const int step = planar ? 1 : channels, first = planar ? 0 : ch;
            auto& d = dither[(size_t) ch];
            switch (av_get_packed_sample_fmt (format))
            {
                case AV_SAMPLE_FMT_FLT:
                    for (int i = 0; i < n; ++i)
                        reinterpret_cast<float*> (data)[first + i * step] = in[i];
                    break;
                case AV_SAMPLE_FMT_S16:
                    for (int i = 0; i < n; ++i)
                    {
                        // Full scale is 32768 steps, with dither of up to one step either way when
                        // enabled, then rounding and clamping: 1.0 becomes 32768 and is clamped to
                        // 32767.
                        const float v = in[i] * 32768.0f + (settings.dither ? d.next() : 0.0f);
                        reinterpret_cast<int16_t*> (data)[first + i * step] =
                            (int16_t) juce::jlimit (-32768.0f, 32767.0f, std::round (v));
                    }
                    break;
                case AV_SAMPLE_FMT_S32: // 24 bits in the top of 32, as the encoders take them
                    for (int i = 0; i < n; ++i)
                    {
                        // Rounded at 24-bit scale, undithered, then shifted up 8 bits: 0.5 gives
                        // 4194304 and then 1073741824.
                        const double v = std::round ((double) in[i] * 8388608.0);
                        reinterpret_cast<int32_t*> (data)[first + i * step] =
                            (int32_t) juce::jlimit (-8388608.0, 8388607.0, v) * 256;
                    }
                    break;
                default:
                    return fail ("unexpected sample format");
            }
        }
        // The samples leave the queue only once they are copied; pts then advances by the frame's
        // length.
        pendingStart += n;
        frame->pts = pts;
        pts += n;
        return send (frame.get());
    }

    // Sends a frame (none: the end) and writes every packet the encoder has ready.
    bool send (const AVFrame* f)
    {
        if (const int sent = avcodec_send_frame (codec.get(), f); sent < 0)
            return fail ("encoding failed (" + ffmpeg::errorText (sent) + ")");
        for (;;)
        {
            const int received = avcodec_receive_packet (codec.get(), packet.get());
            if (received == AVERROR (EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
                return fail ("encoding failed (" + ffmpeg::errorText (received) + ")");
            // Converts from the codec's time base to the stream's, which the muxer may have
            // changed.
            av_packet_rescale_ts (packet.get(), codec->time_base, audio->time_base);
            packet->stream_index = audio->index;
            if (const int written = av_interleaved_write_frame (output.get(), packet.get()); written < 0)
                return fail ("write error (" + ffmpeg::errorText (written) + ")");
        }
    }

    // Order: drain the resampler, make up its shortfall, encode the whole frames, then a last
    // short or padded frame, flush the encoder with a null frame, write the trailer and close the
    // file.
    bool finish()
    {
        if (finished)
            return error.isEmpty();
        finished = true;
        if (resampler != nullptr)
        {
            // Drain it, then make up the last few samples should it give fewer than the length.
            for (;;)
            {
                const auto before = samplesOut;
                if (! resample (nullptr, 0))
                    return false;
                // Stops once a drain call adds nothing or the expected length is reached.
                if (samplesOut == before || samplesOut >= expectedLength())
                    break;
            }
            // Silence makes up any shortfall, so the file's length matches the rounded expected
            // length.
            if (const auto missing = expectedLength() - samplesOut; missing > 0)
            {
                std::vector<float> zeros ((size_t) missing, 0.0f);
                const float* planes[2] = { zeros.data(), zeros.data() };
                queue (planes, (int) missing);
            }
        }
        while (pendingSamples() >= frameSize)
            if (! encode (frameSize))
                return false;
        if (pendingSamples() > 0)
        {
            // Encoders that need whole frames get zeros up to frameSize; samplesOut is put back so
            // the padding does not count as output.
            if (! smallLastFrame)
            {
                const std::vector<float> zeros ((size_t) (frameSize - pendingSamples()), 0.0f);
                const float* planes[2] = { zeros.data(), zeros.data() };
                const auto out = samplesOut;
                queue (planes, (int) zeros.size());
                samplesOut = out;
            }
            if (! encode (pendingSamples()))
                return false;
        }
        if (! send (nullptr))
            return false;
        if (const int written = av_write_trailer (output.get()); written < 0)
            return fail ("cannot finish the file (" + ffmpeg::errorText (written) + ")");
        // Closing here lets a failure to close be reported; OutputCloser then finds pb null and
        // only frees the context.
        if (output->pb != nullptr && avio_closep (&output->pb) < 0)
            return fail ("write error");
        return true;
    }
};

Encoder::Encoder (std::unique_ptr<Impl> i) : impl (std::move (i)) {}
Encoder::~Encoder() = default;

// On failure, Impl's first error and, when asked for, whether the encoder refused the settings go
// back to the caller, and no Encoder is made.
std::unique_ptr<Encoder> Encoder::create (const juce::File& file, const EncoderSettings& settings, juce::String& error,
                                          bool* refused)
{
    ffmpeg::keepQuiet();
    auto impl = std::make_unique<Impl>();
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
    // After any error, writing returns false without touching the encoder.
    return impl->error.isEmpty() && impl->write (buffer, start, numSamples);
}

// After any error, finish returns false without draining or writing the trailer.
bool Encoder::finish() { return impl->error.isEmpty() && impl->finish(); }

const juce::String& Encoder::error() const noexcept { return impl->error; }

} // namespace orlisk::render::media
