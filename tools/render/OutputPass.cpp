// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputPass.h"

namespace orlisk::render
{
namespace
{
// Decodes a written file and measures it; progress runs over the fraction done.
bool measureWritten (const juce::File& file, Delivered& delivered, juce::String& error,
                     const std::function<void (double)>& progress)
{
    // openReader is handed error for its reason; on a null reader the function returns false
    // without touching delivered.
    const auto reader = media::openReader (file, error);
    if (reader == nullptr)
        return false;
    const int channels = (int) reader->numChannels;
    const auto length = (juce::int64) reader->lengthInSamples;
    LoudnessMeter meter (channels, reader->sampleRate);
    // When the meter refuses the file's rate, nothing is read and the message names that rate.
    if (! meter.isValid())
    {
        error = "cannot measure its loudness at " + juce::String (reader->sampleRate) + " Hz";
        return false;
    }
    // The file is read in blocks of 8192 frames with a shorter last one: a length of 20000 reads
    // 8192, 8192, then 3616.
    constexpr int block = 8192;
    juce::AudioBuffer<float> buffer (channels, block);
    float peak = 0.0f;
    // addRegionPeaks only grows the vector and keeps maxima in it, so peaks from an earlier
    // measurement into the same delivered would survive without this clear.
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
        // pos is the absolute frame, so each region index counts from the file's first sample.
        addRegionPeaks (delivered.regionPeaks, buffer, 0, n, pos);
        // The fraction reaches exactly 1.0 after the last block; a file of zero length runs no
        // block and reports no progress.
        progress ((double) (pos + n) / (double) length);
    }
    delivered.figures = meter.figures();
    delivered.peak = peak;
    delivered.shortTerm = meter.shortTermCurve();
    return true;
}
} // namespace

// The sample peak of every region a block of the output touches.
void addRegionPeaks (std::vector<float>& peaks, const juce::AudioBuffer<float>& buffer, int start, int numSamples,
                     juce::int64 position)
{
    for (int done = 0; done < numSamples;)
    {
        // A block may straddle region borders, so it is split into runs that each stay inside one
        // region.
        const auto region = (size_t) ((position + done) / regionLength);
        // With regionLength 4096, position 4000 and 200 samples: the first run is min(200, 4096 -
        // 4000) = 96 samples in region 0, the second the other 104 in region 1.
        const int run = (int) std::min<juce::int64> (numSamples - done, (juce::int64) (region + 1) * regionLength - position - done);
        // New regions start at zero, which any magnitude then replaces.
        if (region >= peaks.size())
            peaks.resize (region + 1, 0.0f);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            peaks[region] = std::max (peaks[region], buffer.getMagnitude (ch, start + done, run));
        done += run;
    }
}

RenderResult OutputPass::start (bool newFile, bool measureTruePeak, RenderTrace* trace)
{
    // Without newFile, a pass keeps the earlier file and encoder, and only the sink below is
    // replaced.
    if (newFile || encoder == nullptr)
    {
        file = std::make_unique<juce::TemporaryFile> (job.options.output, juce::TemporaryFile::useHiddenFile);
        bool refused = false;
        encoder = media::Encoder::create (file->getFile(), job.encoding, error, &refused);
        // refused separates settings the encoder turns down, a usage exit, from a file it cannot
        // write.
        if (encoder == nullptr)
            return failure (refused ? exitUsage : exitFileError,
                            "cannot write '" + job.options.output.getFullPathName() + "': " + error);
    }
    // A fresh sink per pass restarts its meter, peak and position at zero.
    sink = std::make_unique<OutputSink> (*encoder, job.channels, job.sampleRate, measureTruePeak, trace);
    return {};
}

RenderResult OutputPass::finish() { return encoder->finish() ? RenderResult {} : writeError(); }

RenderResult OutputPass::writeError() const
{
    // Falls back to "write error" when the encoder gives no message.
    return failure (exitFileError, "cannot write '" + job.options.output.getFullPathName() + "': "
                                       + (encoder->error().isEmpty() ? juce::String ("write error") : encoder->error()));
}

bool OutputPass::measure (Delivered& delivered, double from, double to)
{
    // Here the sink's figures are what a listener hears, and no region peaks are given.
    if (! job.measuresWritten)
    {
        delivered = { sink->meter.figures(), sink->peak, sink->meter.shortTermCurve(), {} };
        return true;
    }
    // Maps the read-back fraction onto from..to: with from 0.6 and to 1.0, half read shows as 0.8.
    return measureWritten (file->getFile(), delivered, error,
                           [&] (double done) { progress (from + (to - from) * done); });
}

RenderResult OutputPass::measureError() const
{
    return failure (exitFileError,
                    "cannot read back the encoded '" + job.options.output.getFullPathName() + "': " + error);
}

} // namespace orlisk::render
