// SPDX-License-Identifier: GPL-3.0-or-later
#include "Loudness.h"
#include "Media.h"
#include "tools/RenderToolFixture.h"

#include <juce_graphics/juce_graphics.h>

extern "C"
{
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>

using namespace orlisk;
using namespace orlisk::test;
namespace media = orlisk::render::media;

namespace
{
// The rate of every generated input, and the rate `encode` asks its container for unless a caller
// passes another.
constexpr double rate = 48000.0;

// Adds helpers that go through the tool's own media layer (`openReader`, `Encoder`,
// `LoudnessMeter`), so the tests judge files by what the tool itself reads and writes rather than
// by a separate decoder.
class RenderMedia : public RenderTool
{
protected:
    // Decodes any file the tool reads, as the tool reads it.
    static juce::AudioBuffer<float> decode (const juce::File& file, double* sampleRate = nullptr)
    {
        // On a failed open the error text goes into a non-fatal expectation, and an empty buffer
        // comes back, so the caller's channel and length checks then fail instead of reading
        // through a null reader.
        juce::String error;
        const auto reader = media::openReader (file, error);
        EXPECT_NE (reader, nullptr) << error;
        if (reader == nullptr)
            return {};
        // Sized from the reader's channel count and full length, so the one read below takes the
        // whole file from its first sample.
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        if (sampleRate != nullptr)
            *sampleRate = reader->sampleRate;
        return audio;
    }

    // Writes audio in any of the formats the tool writes, through its encoder.
    void encode (const char* name, const juce::AudioBuffer<float>& audio, const media::Tags& tags = {},
                 double audioRate = rate) const
    {
        // The container is chosen from the file name's extension; a name the media layer does not
        // map stops the helper at the assertion below.
        const auto file = dir.getChildFile (name);
        const auto container = media::containerForFile (file);
        ASSERT_TRUE (container.has_value());
        media::EncoderSettings settings;
        settings.container = *container;
        // Input and output rates are set equal, so nothing is resampled; the assertion stops the
        // helper if the container's default would differ from the rate asked for.
        settings.inputRate = settings.outputRate = media::defaultSampleRate (*container, (int) audioRate);
        ASSERT_EQ (settings.inputRate, (int) audioRate);
        settings.channels = audio.getNumChannels();
        // Uses the container's first listed bit depth, or 0 where it lists none, as for the lossy
        // codecs.
        settings.bits = media::bitDepths (*container).empty() ? 0 : media::bitDepths (*container).front();
        settings.bitrateKbps = media::defaultBitrateKbps (*container, settings.channels);
        settings.tags = tags;
        juce::String error;
        const auto encoder = media::Encoder::create (file, settings, error);
        ASSERT_NE (encoder, nullptr) << error;
        // `finish` must follow the last `write` for the encoder to complete the file; both report
        // failure through `encoder->error()`.
        ASSERT_TRUE (encoder->write (audio, 0, audio.getNumSamples())) << encoder->error();
        ASSERT_TRUE (encoder->finish()) << encoder->error();
    }

    // One meter over the whole buffer; its figures give the true peak and an optional integrated
    // loudness, which a caller checks before dereferencing.
    static render::LoudnessFigures measure (const juce::AudioBuffer<float>& audio, double audioRate)
    {
        render::LoudnessMeter meter (audio.getNumChannels(), audioRate);
        meter.add (audio, 0, audio.getNumSamples());
        return meter.figures();
    }

    // Parses the JSON the tool wrote under `--report`; indexing the result by a key the report
    // lacks gives a void var.
    juce::var report (const char* name) const { return juce::JSON::parse (dir.getChildFile (name)); }
};

// Each channel gets its own seed (`seed + ch`), so the channels differ; for example 3.0 s at 48000
// Hz gives n = 144000 samples per channel.
juce::AudioBuffer<float> voice (unsigned seed, int channels, double seconds, float amplitude = 0.5f,
                                double audioRate = rate)
{
    const int n = (int) (seconds * audioRate);
    juce::AudioBuffer<float> audio (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        audio.copyFrom (ch, 0, voiceLike (seed + (unsigned) ch, audioRate, n, amplitude).data(), n);
    return audio;
}

// Copies one channel into a vector for `lagByCrossCorrelation`.
std::vector<float> channel (const juce::AudioBuffer<float>& audio, int ch)
{
    return { audio.getReadPointer (ch), audio.getReadPointer (ch) + audio.getNumSamples() };
}

// How far b is from a, in dB under a's level (large is close).
double signalToErrorDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Energy of a over the energy of a − b, summed over a's channels and the shorter length. b
    // must have at least as many channels as a.
    double signal = 0.0, error = 0.0;
    const int n = std::min (a.getNumSamples(), b.getNumSamples());
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < n; ++i)
        {
            signal += (double) a.getSample (ch, i) * a.getSample (ch, i);
            const double d = (double) a.getSample (ch, i) - b.getSample (ch, i);
            error += d * d;
        }
    // The error is floored at 1e-30, so an exact copy gives a finite figure: a signal energy of
    // 1000 gives 10·log10(1000 / 1e-30) = 330 dB, which is why the float WAV case asks for 300.
    return 10.0 * std::log10 (signal / std::max (error, 1.0e-30));
}

// A bitwise comparison, stricter than `==` on floats: −0.0 and 0.0 count as different here.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace

TEST_F (RenderMedia, everyFormatIsWrittenAndReadBackAsWhatWentIn)
{
    // The bypassed chain hands the input straight to the encoder: what comes back from the file
    // is the input, exactly for float, within the quantisation for integers, and close, in time
    // and level, for the lossy codecs. Read as an input, each file gives what its decoder gives.
    const struct
    {
        // The name whose extension picks the container.
        const char* output;
        // Options placed before the file arguments.
        juce::StringArray extra;
        int channels;
        double expectedRate;
        // The least signal-to-error ratio accepted, scaled to the codec: lossless ones near their
        // quantisation, lossy ones only a few dB.
        double minSignalToErrorDb;
    } cases[] = {
        { "out.wav", {}, 2, 48000.0, 300.0 }, // exact: the error is nil
        { "out.wav", { "--bits", "24" }, 2, 48000.0, 120.0 },
        { "out.wav", { "--bits", "16", "--no-dither" }, 1, 48000.0, 80.0 },
        { "out.flac", {}, 2, 48000.0, 120.0 },
        { "out.flac", { "--bits", "16" }, 1, 48000.0, 75.0 },
        { "out.mp3", {}, 2, 48000.0, 12.0 },
        { "out.mp3", { "--bitrate", "96" }, 1, 48000.0, 12.0 },
        { "out.m4a", {}, 2, 48000.0, 12.0 },
        { "out.opus", {}, 2, 48000.0, 6.0 },
        { "out.ogg", {}, 1, 48000.0, 12.0 },
    };

    for (const auto& c : cases)
    {
        // Names the case in every failure, since all cases share one test.
        SCOPED_TRACE (juce::String (c.output) + " " + c.extra.joinIntoString (" ") + ", " + juce::String (c.channels)
                      + " channels");
        const auto input = voice (3, c.channels, 3.0);
        // The input is written at 32 bits, so the exact case can demand an error of nil.
        writeWav ("in.wav", input, rate, 32);
        auto args = c.extra;
        // `bypass=1` sends the input to the encoder unchanged, so any difference comes from the
        // encoder and the decoder alone.
        args.addArray ({ path ("in.wav"), "-o", path (c.output), "--set", "bypass=1", "--report", path ("r.json") });
        const auto r = run (args);
        ASSERT_EQ (r.exitCode, 0) << r.err;

        double outRate = 0.0;
        const auto output = decode (dir.getChildFile (c.output), &outRate);
        EXPECT_EQ (outRate, c.expectedRate);
        ASSERT_EQ (output.getNumChannels(), c.channels);
        EXPECT_EQ (output.getNumSamples(), input.getNumSamples());
        // The first channels must line up with zero lag within a 2000-sample search, so any delay
        // or padding a codec adds must not reach the decoded samples.
        EXPECT_EQ (lagByCrossCorrelation (channel (input, 0), channel (output, 0), 2000), 0);
        EXPECT_GE (signalToErrorDb (input, output), c.minSignalToErrorDb);
        // The report must state the rate the file actually holds.
        EXPECT_EQ ((int) report ("r.json")["output_sample_rate"], (int) c.expectedRate);

        // The tool reading that file: the decoder's samples, lined up, nothing lost or added.
        const auto back = run ({ path (c.output), "-o", path ("back.wav"), "--set", "bypass=1", "--quiet" });
        ASSERT_EQ (back.exitCode, 0) << back.err;
        // Bit-identical to what `decode` gave, so the tool's input path adds or drops no samples.
        EXPECT_TRUE (sameSamples (read (dir.getChildFile ("back.wav")), output));
    }
}

TEST_F (RenderMedia, theOutputRateIsResampledCleanlyAndInTime)
{
    // A sum of sines below 18 kHz has a value at every instant: the resampled file must hold the
    // same sum at its own sample times.
    const double partials[][3] = { { 220.0, 0.3, 0.1 }, { 1234.5, 0.2, 1.3 }, { 5432.1, 0.1, 2.1 }, { 17000.0, 0.05, 0.7 } };
    // Sample i at rate `at` is Σ amp·sin(2π·f·i/at + phase). Evaluated at the output rate, this is
    // the ideal resampled signal to compare against.
    auto tones = [&] (double at, int n) {
        std::vector<float> x ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            double v = 0.0;
            for (const auto& p : partials)
                v += p[1] * std::sin (juce::MathConstants<double>::twoPi * p[0] * i / at + p[2]);
            x[(size_t) i] = (float) v;
        }
        return x;
    };
    // One second of input.
    const int n = 48000;
    const auto x = tones (rate, n);
    writeWav ("in.wav", stereo (x, x), rate, 32);

    const struct
    {
        const char* output;
        const char* outRate;
        double minSignalToErrorDb;
    } cases[] = { { "out.wav", "44100", 70.0 }, { "out.flac", "96000", 70.0 }, { "out.wav", "22050", -1.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.output) + " at " + c.outRate);
        const auto r = run ({ path ("in.wav"), "-o", path (c.output), "--set", "bypass=1", "--rate", c.outRate, "--quiet" });
        ASSERT_EQ (r.exitCode, 0) << r.err;
        double outRate = 0.0;
        const auto output = decode (dir.getChildFile (c.output), &outRate);
        const int to = juce::String (c.outRate).getIntValue();
        EXPECT_EQ (outRate, (double) to);
        // The length scales by the rate ratio: 48000 · 22050 / 48000 = 22050 samples, and 96000
        // samples for the upsampled FLAC.
        ASSERT_EQ (output.getNumSamples(), (int) std::lround ((double) n * to / rate));
        if (c.minSignalToErrorDb < 0.0)
        {
            // Under the new Nyquist frequency the 17 kHz partial must go, and the rest stay.
            const auto expected = [&] {
                std::vector<float> y ((size_t) output.getNumSamples());
                for (int i = 0; i < output.getNumSamples(); ++i)
                    for (int p = 0; p < 3; ++p)
                        y[(size_t) i] += (float) (partials[p][1]
                                                  * std::sin (juce::MathConstants<double>::twoPi * partials[p][0] * i / to
                                                              + partials[p][2]));
                return y;
            }();
            juce::AudioBuffer<float> e (1, output.getNumSamples());
            e.copyFrom (0, 0, expected.data(), output.getNumSamples());
            juce::AudioBuffer<float> o (1, output.getNumSamples());
            // Only channel 0 is compared; both channels carry the same tones.
            o.copyFrom (0, 0, output, 0, 0, output.getNumSamples());
            // Twentieth of a second trimmed at each end, for example 1102 samples at 22050 Hz, so
            // the filter's ramp-in and ramp-out are left out of the figure.
            const int edge = to / 20; // the filter's start and end
            // These buffers refer into `e` and `o` from `edge` onward, without copying.
            juce::AudioBuffer<float> eMid (e.getArrayOfWritePointers(), 1, edge, output.getNumSamples() - 2 * edge);
            juce::AudioBuffer<float> oMid (o.getArrayOfWritePointers(), 1, edge, output.getNumSamples() - 2 * edge);
            EXPECT_GE (signalToErrorDb (eMid, oMid), 60.0);
            continue;
        }
        const auto expected = tones ((double) to, output.getNumSamples());
        juce::AudioBuffer<float> e (2, output.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            e.copyFrom (ch, 0, expected.data(), output.getNumSamples());
        const int edge = to / 20;
        juce::AudioBuffer<float> eMid (e.getArrayOfWritePointers(), 2, edge, output.getNumSamples() - 2 * edge);
        // The referring constructor takes non-const pointers; the buffer is only read.
        juce::AudioBuffer<float> oMid (const_cast<float* const*> (output.getArrayOfReadPointers()), 2, edge,
                                       output.getNumSamples() - 2 * edge);
        EXPECT_GE (signalToErrorDb (eMid, oMid), c.minSignalToErrorDb);
    }
}

TEST_F (RenderMedia, aLossyTargetHoldsForTheDecodedFile)
{
    // The chain's clipper flattens the peaks at the ceiling; an encoder rebuilds them higher. What
    // a listener's decoder gets must hold the limit, and the loudness or the shortfall said.
    const auto input = voice (21, 2, 12.0, 0.7f);
    writeWav ("in.wav", input, rate, 32);
    const struct
    {
        const char* output;
        juce::StringArray extra;
    } cases[] = {
        { "out.mp3", { "--rate", "44100" } },
        { "out.m4a", {} },
        { "out.opus", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        auto args = c.extra;
        // Six dB of output gain gives the limiter and clipper peaks to hold, against a −16 LUFS
        // target and a −1 dBTP true-peak ceiling.
        args.addArray ({ path ("in.wav"), "-o", path (c.output), "--set", "outputGain=6", "--target-lufs", "-16",
                         "--true-peak-limit", "-1", "--report", path ("r.json") });
        const auto r = run (args);
        ASSERT_EQ (r.exitCode, 0) << r.err << r.out;
        // The tool must say it measured the output after decoding it back.
        EXPECT_TRUE (r.out.contains ("decoded back")) << r.out;

        double decodedRate = 0.0;
        // The delivered file is decoded and measured here, independently of the tool's own
        // figures.
        const auto delivered = decode (dir.getChildFile (c.output), &decodedRate);
        const auto figures = measure (delivered, decodedRate);
        ASSERT_TRUE (figures.integratedLufs.has_value());
        // The ceiling must hold on the decoded samples.
        EXPECT_LE (figures.truePeakDbtp, -1.0f);

        const auto json = report ("r.json");
        // The report's figures must agree with this measurement of the decoded file to 0.01.
        EXPECT_TRUE ((bool) json["output_measured_decoded"]);
        EXPECT_NEAR ((double) json["output_true_peak_dbtp"], figures.truePeakDbtp, 0.01);
        EXPECT_NEAR ((double) json["output_integrated_lufs"], *figures.integratedLufs, 0.01);
        // With no hold-back named, the loudness must reach −16 within 0.5 LU. Otherwise the stated
        // shortfall must match: a measured −17.2 LUFS needs a shortfall of 1.2 LU.
        if (json["target_held_back_by"].isVoid())
            EXPECT_NEAR (*figures.integratedLufs, -16.0, 0.5);
        else
            EXPECT_NEAR ((double) json["target_shortfall_lu"], -16.0 - *figures.integratedLufs, 0.01);
    }
}

TEST_F (RenderMedia, tagsAndCoverArtAreCarriedWhereBothFormatsHoldThem)
{
    // An 8×8 picture with one coloured pixel, written as PNG, gives a cover whose bytes can be
    // compared exactly.
    juce::Image picture (juce::Image::RGB, 8, 8, true);
    picture.setPixelAt (3, 3, juce::Colours::orange);
    juce::MemoryOutputStream png;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, png));

    media::Tags tags;
    // The non-ASCII title checks that UTF-8 text survives each container.
    tags.text = { { "title", juce::String::fromUTF8 ("Episode 12: Ünïcode") }, { "artist", "The Show" }, { "album", "Season 2" },
                  { "date", "2026" }, { "comment", "recorded at home" } };
    tags.cover = png.getMemoryBlock();
    tags.coverIsPng = true;
    // The source FLAC carries the tags and the cover, written through the tool's own encoder.
    encode ("in.flac", voice (5, 2, 2.0), tags);

    const struct
    {
        const char* output;
        bool holdsCover;
    } cases[] = { { "out.mp3", true }, { "out.m4a", true }, { "out.flac", true }, { "out.ogg", false },
                  { "out.opus", false }, { "out.wav", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        // One `--tag` replaces the artist; the empty value in `comment=` removes that tag.
        const auto r = run ({ path ("in.flac"), "-o", path (c.output), "--tag", "artist=Another Host", "--tag",
                              "comment=", "--quiet" });
        ASSERT_EQ (r.exitCode, 0) << r.err;
        const auto got = media::readTags (dir.getChildFile (c.output));
        auto expected = tags.text;
        expected["artist"] = "Another Host";
        expected.erase ("comment");
        for (const auto& [key, value] : expected)
            EXPECT_EQ (got.text.count (key) ? got.text.at (key) : juce::String ("(none)"), value) << key;
        EXPECT_EQ (got.text.count ("comment"), 0u);
        if (c.holdsCover)
            EXPECT_EQ (got.cover, tags.cover);
        else
            EXPECT_TRUE (got.cover.isEmpty());
    }
}

TEST_F (RenderMedia, sixteenBitsAreDitheredUnlessAskedNot)
{
    // A voice fading out into digital silence: dither leaves its noise floor (about one LSB, TPDF)
    // over the silence; without it, and at 24 bits, the silence stays silent.
    auto input = voice (9, 2, 2.0, 0.3f);
    // Samples 48000 to 72000 fade from full level to zero over half a second, and the last 24000
    // samples are made exact silence.
    for (int ch = 0; ch < 2; ++ch)
    {
        input.applyGainRamp (ch, 48000, 24000, 1.0f, 0.0f);
        input.clear (ch, 72000, 24000);
    }
    writeWav ("in.wav", input, rate, 32);

    const struct
    {
        const char* output;
        juce::StringArray extra;
        bool dithered;
        double lsb;
    } cases[] = {
        { "out.wav", { "--bits", "16" }, true, 1.0 / 32768.0 },
        { "out.flac", { "--bits", "16" }, true, 1.0 / 32768.0 },
        { "out.wav", { "--bits", "16", "--no-dither" }, false, 1.0 / 32768.0 },
        { "out.wav", { "--bits", "24" }, false, 1.0 / 8388608.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.output) + " " + c.extra.joinIntoString (" "));
        auto args = c.extra;
        args.addArray ({ path ("in.wav"), "-o", path (c.output), "--set", "bypass=1", "--quiet" });
        const auto r = run (args);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        const auto output = read (dir.getChildFile (c.output));
        ASSERT_EQ (output.getNumSamples(), input.getNumSamples());

        // RMS on channel 0 and peak on channel 1, both over the silent last half second and both
        // in LSBs.
        const double silenceRms = rms (output.getReadPointer (0, 72000), 24000) / c.lsb;
        const double silencePeak = peak (output.getReadPointer (1, 72000), 24000) / c.lsb;
        if (c.dithered)
        {
            // TPDF of one LSB either way, rounded: a quarter of the samples at +-1 LSB, the rest 0.
            EXPECT_NEAR (silenceRms, 0.5, 0.05);
            EXPECT_LE (silencePeak, 1.0);
        }
        else
        {
            // Without dither the silence must round to exact zeros.
            EXPECT_EQ (silenceRms, 0.0);
        }
        // The voice itself is the input to within the dither and the rounding.
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 72000; ++i)
                worst = std::max (worst, std::abs (output.getSample (ch, i) - input.getSample (ch, i)));
        // Within the voice and the fade, the dithered bound of 1.5 LSB allows one LSB of dither
        // plus half an LSB of rounding; undithered, only the half LSB of rounding is allowed.
        EXPECT_LE (worst / c.lsb, c.dithered ? 1.5 : 0.5);
    }
}

TEST_F (RenderMedia, theFirstAudioStreamOfAVideoIsRendered)
{
    // A film with a picture track, a dialogue track and a music track, written here with FFmpeg.
    const auto dialogue = voice (11, 2, 2.0), music = voice (12, 2, 2.0);
    const auto file = dir.getChildFile ("film.mov");
    {
        // An output context for FFmpeg's "mov" muxer; the picture stream is added first, so it is
        // stream 0.
        AVFormatContext* film = nullptr;
        ASSERT_GE (avformat_alloc_output_context2 (&film, nullptr, "mov", nullptr), 0);
        juce::Image frame (juce::Image::RGB, 16, 16, true);
        juce::MemoryOutputStream png;
        // The same blank 16×16 PNG serves as every video frame.
        juce::PNGImageFormat().writeImageToStream (frame, png);

        auto* video = avformat_new_stream (film, nullptr);
        video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        video->codecpar->codec_id = AV_CODEC_ID_PNG;
        video->codecpar->width = video->codecpar->height = 16;
        video->time_base = { 1, 10 };
        // Streams 1 and 2 are stereo 16-bit little-endian PCM at 48 kHz; `block_align` 4 is two
        // channels of two bytes.
        for (int t = 0; t < 2; ++t)
        {
            auto* audio = avformat_new_stream (film, nullptr);
            audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
            audio->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
            audio->codecpar->sample_rate = 48000;
            av_channel_layout_default (&audio->codecpar->ch_layout, 2);
            audio->codecpar->bits_per_coded_sample = 16;
            audio->codecpar->block_align = 4;
            audio->time_base = { 1, 48000 };
        }
        // The "file:" prefix opens the path through FFmpeg's file protocol.
        ASSERT_GE (avio_open (&film->pb, ("file:" + file.getFullPathName()).toRawUTF8(), AVIO_FLAG_WRITE), 0);
        ASSERT_GE (avformat_write_header (film, nullptr), 0);
        AVPacket* packet = av_packet_alloc();
        // Twenty tenths give two seconds: each tenth holds one frame and 4800 samples per track,
        // 0.1 s at 48 kHz, which is 4800 · 4 bytes per packet.
        for (int tenth = 0; tenth < 20; ++tenth)
        {
            av_new_packet (packet, (int) png.getDataSize());
            std::memcpy (packet->data, png.getData(), png.getDataSize());
            packet->stream_index = 0;
            packet->pts = packet->dts = tenth;
            packet->duration = 1;
            packet->flags |= AV_PKT_FLAG_KEY;
            // Rescaled to the stream's time base, which the muxer may have changed in
            // `avformat_write_header`.
            av_packet_rescale_ts (packet, { 1, 10 }, film->streams[0]->time_base);
            ASSERT_GE (av_interleaved_write_frame (film, packet), 0);
            for (int t = 0; t < 2; ++t)
            {
                const auto& track = t == 0 ? dialogue : music;
                av_new_packet (packet, 4800 * 4);
                auto* samples = reinterpret_cast<int16_t*> (packet->data);
                for (int i = 0; i < 4800; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        samples[i * 2 + ch] = (int16_t) std::lround (track.getSample (ch, tenth * 4800 + i) * 32767.0f);
                packet->stream_index = 1 + t;
                packet->pts = packet->dts = tenth * 4800;
                packet->duration = 4800;
                av_packet_rescale_ts (packet, { 1, 48000 }, film->streams[1 + t]->time_base);
                ASSERT_GE (av_interleaved_write_frame (film, packet), 0);
            }
        }
        av_packet_free (&packet);
        ASSERT_GE (av_write_trailer (film), 0);
        avio_closep (&film->pb);
        avformat_free_context (film);
    }

    const auto r = run ({ file.getFullPathName(), "-o", path ("dialogue.wav"), "--set", "bypass=1", "--quiet" });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto output = read (dir.getChildFile ("dialogue.wav"));
    ASSERT_EQ (output.getNumSamples(), dialogue.getNumSamples());
    // Had the music track been rendered, its unrelated samples would leave an error about as large
    // as the signal, near 0 dB.
    EXPECT_GE (signalToErrorDb (dialogue, output), 80.0); // 16 bits of the dialogue, not the music
}

TEST_F (RenderMedia, batchesWriteTheFormatAskedForOrKeepTheInputs)
{
    const auto in = dir.getChildFile ("in");
    ASSERT_TRUE (in.createDirectory());
    // A 24-bit WAV and, below, a mono 24-bit AIFF, for a folder of mixed inputs.
    writeWav ("in/a.wav", voice (1, 2, 1.0), rate, 24);
    {
        const auto aiff = voice (2, 1, 1.0);
        // The inner scope destroys the writer before the tool runs, so the AIFF is finished when
        // the tool reads it.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::AiffAudioFormat().createWriterFor (
            new juce::FileOutputStream (in.getChildFile ("b.aiff")), rate, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (aiff, 0, aiff.getNumSamples());
    }
    encode ("in/c.mp3", voice (3, 2, 1.0));
    encode ("in/d.m4a", voice (4, 1, 1.0));
    encode ("in/e.ogg", voice (5, 2, 1.0));

    const struct
    {
        const char* format;
        juce::StringArray expected;
    } cases[] = {
        { nullptr, { "a.wav", "b.wav", "c.mp3", "d.m4a", "e.ogg" } },
        { "opus", { "a.opus", "b.opus", "c.opus", "d.opus", "e.opus" } },
        { "flac", { "a.flac", "b.flac", "c.flac", "d.flac", "e.flac" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.format != nullptr ? c.format : "kept");
        const auto out = dir.getChildFile (juce::String ("out-") + (c.format != nullptr ? c.format : "kept"));
        // Two jobs, so the batch runs with more than one worker.
        juce::StringArray args { in.getFullPathName(), "-o", out.getFullPathName(), "--jobs", "2", "--quiet" };
        if (c.format != nullptr)
            args.addArray ({ "--format", c.format });
        const auto r = run (args);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        juce::StringArray names;
        // Lists files and folders one level deep, so any stray entry makes the names differ.
        for (const auto& f : out.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        // A case-sensitive sort, matching the order of the expected lists.
        names.sort (false);
        EXPECT_EQ (names, c.expected);
        for (const auto& name : names)
        {
            double outRate = 0.0;
            // Each output must decode to some audio at 48000 Hz, whatever its input's format.
            EXPECT_GT (decode (out.getChildFile (name), &outRate).getNumSamples(), 0) << name;
            EXPECT_EQ (outRate, 48000.0) << name;
        }
    }
}

TEST_F (RenderMedia, damagedInputsAndMisfittingOptionsAreRefusedCleanly)
{
    writeWav ("in.wav", voice (1, 2, 1.0), rate, 32);
    // Six seconds of MP3, cut or damaged below, then deleted.
    encode ("whole.mp3", voice (2, 2, 6.0));
    juce::MemoryBlock mp3;
    ASSERT_TRUE (dir.getChildFile ("whole.mp3").loadFileAsData (mp3));
    // Cut within a frame, and after the headers' promise of six seconds.
    dir.getChildFile ("cut.mp3").replaceWithData (mp3.getData(), mp3.getSize() * 6 / 10 + 7);
    // Noise where the middle frames were.
    juce::MemoryBlock damaged (mp3);
    // The fixed seed makes the same 4000 bytes of noise on every run.
    juce::Random random (3);
    for (size_t i = damaged.getSize() / 2; i < damaged.getSize() / 2 + 4000; ++i)
        damaged[i] = (char) random.nextInt (256);
    dir.getChildFile ("damaged.mp3").replaceWithData (damaged.getData(), damaged.getSize());
    // An Ogg file and a WAV file cut short, and a FLAC cut within its frames.
    encode ("whole.ogg", voice (4, 2, 3.0));
    encode ("whole.flac", voice (4, 2, 3.0));
    writeWav ("whole.wav", voice (4, 2, 3.0), rate, 24);
    for (const char* name : { "ogg", "flac", "wav" })
    {
        juce::MemoryBlock whole;
        ASSERT_TRUE (dir.getChildFile (juce::String ("whole.") + name).loadFileAsData (whole));
        // Each file is halved plus one byte, and the whole copy is deleted, so only the cut files
        // remain.
        dir.getChildFile (juce::String ("cut.") + name).replaceWithData (whole.getData(), whole.getSize() / 2 + 1);
        dir.getChildFile (juce::String ("whole.") + name).deleteFile();
    }
    dir.getChildFile ("playlist.m3u8").replaceWithText ("#EXTM3U\n#EXTINF:10,\nhttp://example.com/a.mp3\n");
    dir.getChildFile ("whole.mp3").deleteFile();

    const auto in = path ("in.wav");
    // The number in each row is the exit code expected: 1 for each unreadable input, 2 for each
    // option that does not fit; the last text must appear in the message.
    const FailureCase cases[] = {
        { "a truncated MP3", { path ("cut.mp3"), "-o", path ("out.wav") }, 1, "cut.mp3" },
        { "a damaged MP3", { path ("damaged.mp3"), "-o", path ("out.wav") }, 1, "damaged.mp3" },
        { "a truncated Ogg Vorbis", { path ("cut.ogg"), "-o", path ("out.wav") }, 1, "truncated" },
        { "a truncated FLAC", { path ("cut.flac"), "-o", path ("out.wav") }, 1, "truncated" },
        { "a truncated WAV", { path ("cut.wav"), "-o", path ("out.wav") }, 1, "truncated" },
        { "a playlist posing as media", { path ("playlist.m3u8"), "-o", path ("out.wav") }, 1, "playlist.m3u8" },
        { "bits for a lossy output", { in, "-o", path ("out.mp3"), "--bits", "16" }, 2, "--bits" },
        { "32 bits in FLAC", { in, "-o", path ("out.flac"), "--bits", "32" }, 2, "FLAC holds 24, 16 bits" },
        { "bits that no format holds", { in, "-o", path ("out.wav"), "--bits", "8" }, 2, "--bits" },
        { "a bit rate for WAV", { in, "-o", path ("out.wav"), "--bitrate", "128" }, 2, "--bitrate" },
        { "a bit rate out of range", { in, "-o", path ("out.mp3"), "--bitrate", "2000" }, 2, "--bitrate" },
        { "a bit rate the encoder refuses", { in, "-o", path ("out.ogg"), "--bitrate", "8" }, 2, "Ogg Vorbis" },
        { "Opus at 44.1 kHz", { in, "-o", path ("out.opus"), "--rate", "44100" }, 2, "48000" },
        { "MP3 at 96 kHz", { in, "-o", path ("out.mp3"), "--rate", "96000" }, 2, "44100" },
        { "a rate that is not a number", { in, "-o", path ("out.wav"), "--rate", "fast" }, 2, "--rate" },
        { "a format for one file", { in, "-o", path ("out.wav"), "--format", "mp3" }, 2, "--format" },
        { "a tag without a value", { in, "-o", path ("out.mp3"), "--tag", "title" }, 2, "--tag" },
    };
    expectCleanFailures (cases);

    // The reasons, not only the names.
    EXPECT_TRUE (run ({ path ("cut.mp3"), "-o", path ("out.wav") }).err.contains ("truncated"));
    // The damaged MP3 must likewise be called damaged, not only named.
    EXPECT_TRUE (run ({ path ("damaged.mp3"), "-o", path ("out.wav") }).err.contains ("damaged"));
}
