// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the media readers and writers share about FFmpeg: owners for its objects, and opening a
// file safely. Only the media module includes this.

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "Media.h"

#include <memory>

namespace orlisk::render::media::ffmpeg
{
struct InputCloser
{
    void operator() (AVFormatContext* c) const { avformat_close_input (&c); }
};
struct CodecFreer
{
    void operator() (AVCodecContext* c) const { avcodec_free_context (&c); }
};
struct PacketFreer
{
    void operator() (AVPacket* p) const { av_packet_free (&p); }
};
struct FrameFreer
{
    void operator() (AVFrame* f) const { av_frame_free (&f); }
};
struct ResamplerFreer
{
    void operator() (SwrContext* s) const { swr_free (&s); }
};

using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Resampler = std::unique_ptr<SwrContext, ResamplerFreer>;

// FFmpeg's own messages would break the one-line errors: it stays quiet, and errors are ours.
void keepQuiet();

// A path FFmpeg takes as a plain local file whatever its characters ("file:" and the full path).
std::string fileUrl (const juce::File& file);

// FFmpeg's text for an error code.
juce::String errorText (int code);

// Opens a media file for reading: local files only, and only the demuxers of audio and video
// files, so that a playlist or a script posing as media cannot make FFmpeg open anything else.
Input openInput (const juce::File& file, juce::String& error);

// The first audio stream, or -1.
int firstAudioStream (const AVFormatContext& input);

// The muxer of a container, and the encoder it is written with (bits matter for WAV only).
const char* muxerName (Container container);
const char* encoderName (Container container, int bits);
} // namespace orlisk::render::media::ffmpeg
