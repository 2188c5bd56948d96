// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Loudness.h"
#include "Media.h"
#include "Picture.h"
#include "Render.h"

#include <memory>

// What the passes of one render share: its fixed facts, its progress, and the output as it is
// encoded, pass by pass, into a hidden temporary file beside it.
namespace orlisk::render
{

// One render's fixed facts: what it reads and how it writes.
struct RenderJob
{
    const RenderOptions& options;
    int channels = 0;
    double sampleRate = 0.0;
    juce::int64 length = 0; // of the input, in samples
    media::EncoderSettings encoding;
    // What a lossy encoder or a resampler delivers is only known by decoding it again.
    bool measuresWritten = false;

    int block() const { return options.blockSize; }
    bool hasTarget() const { return options.targetLufs.has_value(); }
    bool drawsPicture() const { return options.picture != juce::File(); }
    // Of the progress: the chain is the dear part; encoding and decoding again come after it.
    double chainShare() const
    {
        return hasTarget() ? (measuresWritten ? 0.6 : 0.9) : (measuresWritten ? 0.9 : 1.0);
    }
};

// The progress shown: whole percents that only go up.
class Progress
{
public:
    explicit Progress (const ProgressCallback& callback) : report (callback) {}

    void operator() (double fraction)
    {
        const int percent = (int) (100.0 * fraction);
        if (report && percent > lastPercent)
            report ((double) percent / 100.0);
        lastPercent = std::max (lastPercent, percent);
    }

private:
    const ProgressCallback& report;
    int lastPercent = -1;
};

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

// Stretches of the output over which the limiter's ceiling can be lowered where an encoder raised
// the peaks (about 85 ms at 48 kHz).
constexpr int regionLength = 4096;

// The sample peak of every region a block of the output touches.
void addRegionPeaks (std::vector<float>& peaks, const juce::AudioBuffer<float>& buffer, int start, int numSamples,
                     juce::int64 position);

// What was delivered, as a listener hears it.
struct Delivered
{
    LoudnessFigures figures;
    float peak = 0.0f;
    std::vector<std::optional<double>> shortTerm;
    std::vector<float> regionPeaks; // of a file decoded back
};

// The output as it is encoded: each pass a hidden temporary file beside it, an encoder writing it
// and a sink measuring what goes in. The file of the pass delivered is the one moved over the output.
class OutputPass
{
public:
    OutputPass (const RenderJob& renderJob, Progress& passProgress) : job (renderJob), progress (passProgress) {}

    // Readies a pass: with newFile (always for the first) a new temporary file and an encoder
    // writing it, then a new sink on that encoder. Not exitOk when the encoder cannot be made.
    RenderResult start (bool newFile, bool measureTruePeak, RenderTrace* trace);

    // Ends the encoding of the pass.
    RenderResult finish();
    RenderResult writeError() const;

    // What the pass delivered: as the sink measured it, or, when that is not what a listener
    // hears, the written file decoded back (the progress running from `from` to `to`).
    bool measure (Delivered& delivered, double from, double to);
    RenderResult measureError() const;

    std::unique_ptr<juce::TemporaryFile> file;
    std::unique_ptr<media::Encoder> encoder;
    std::unique_ptr<OutputSink> sink;

private:
    const RenderJob& job;
    Progress& progress;
    juce::String error;
};

} // namespace orlisk::render
