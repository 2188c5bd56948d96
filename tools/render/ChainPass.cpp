// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChainPass.h"

#include "ProcessorSetup.h"
#include "core/MonoFold.h"

#include <ctime>

namespace orlisk::render
{
namespace
{
// The CPU time the calling thread has used so far, in seconds; the difference of two readings
// times only this thread's work, whatever other threads run meanwhile.
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
}

// On failure, sets `error` and returns an empty pointer. `shownAs` is the path named in the
// messages, so a hidden temporary file is reported under the output's name.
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
} // namespace

// For an output "song.flac", this makes a hidden temporary file beside "song-chain.wav".
RenderResult KeptChain::create (const RenderJob& job)
{
    const auto& output = job.options.output;
    file = std::make_unique<juce::TemporaryFile> (
        output.getSiblingFile (output.getFileNameWithoutExtension() + "-chain.wav"), juce::TemporaryFile::useHiddenFile);
    juce::String error;
    // 32-bit WAV keeps the chain's float samples exactly, so the target loop reads back what the
    // chain made.
    writer = createWriter (wav, file->getFile(), output, job.sampleRate, job.channels, 32, error);
    if (writer == nullptr)
        return failure (exitFileError, error);
    return {};
}

// Needs a successful create(); a false return becomes run()'s write error.
bool KeptChain::write (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    return writer->writeFromAudioSampleBuffer (buffer, start, numSamples);
}

RenderResult KeptChain::openForReading (const RenderJob& job)
{
    writer.reset(); // flushes and closes the kept chain output
    // On success the reader takes the new stream.
    readBack.reset (wav.createReaderFor (new juce::FileInputStream (file->getFile()), true));
    // run() drops the latency, so a complete kept file has exactly the input's length; a shorter
    // one means a lost write.
    if (readBack == nullptr || (juce::int64) readBack->lengthInSamples != job.length)
        return failure (exitFileError,
                        "cannot read back the rendered audio beside '" + job.options.output.getFullPathName() + "'");
    return {};
}

RenderResult ChainPass::prepare()
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (job.channels));
    // The output is always stereo, even for a mono input; run() folds it back to one channel.
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    if (! processor.setBusesLayout (layout))
        return failure (exitFileError, "the processor refused a " + juce::String (job.channels) + "-channel layout");

    if (auto result = configureProcessor (processor, job.options); result.exitCode != exitOk)
        return result;

    processor.setRateAndBufferSizeDetails (job.sampleRate, job.block());
    processor.prepareToPlay (job.sampleRate, job.block());
    // Read after prepareToPlay, once the options (oversampling among them) have set the processor
    // up.
    latency = processor.getLatencySamples();
    // Later compared with the chain's sample peak to bound a loudness gain.
    ceilingDbfs = processor.apvts.getRawParameterValue ("ceiling")->load();
    return {};
}

RenderResult ChainPass::run (juce::AudioFormatReader& input, OutputPass& output, KeptChain* kept, RenderTrace& trace,
                             Progress& progress)
{
    const int channels = job.channels;
    const auto length = job.length;
    const bool drawsPicture = job.drawsPicture();
    LoudnessMeter inputMeter (channels, job.sampleRate);
    // The chain's true peak is interpolated only when a true-peak limit asks for it.
    LoudnessMeter chainMeter (channels, job.sampleRate, job.options.truePeakLimitDbtp.has_value());
    if (! inputMeter.isValid() || ! chainMeter.isValid() || ! output.sink->meter.isValid())
        return failure (exitFileError, "cannot measure the loudness of '" + job.options.input.getFileName() + "' at "
                                           + juce::String (job.sampleRate) + " Hz");

    const int block = job.block();
    juce::AudioBuffer<float> buffer (2, block); // the chain's two sides; a mono input fills the first
    juce::MidiBuffer midi;
    // For example, length 1000, latency 100 and block 512 give blocks of 512, 512 and 76. Their
    // first 100 samples are dropped, so 412 + 512 + 76 = 1000 samples leave, as many as came in.
    const juce::int64 total = length + latency;
    juce::int64 toSkip = latency;
    const double share = job.chainShare();

    for (juce::int64 pos = 0; pos < total; pos += block)
    {
        const int n = (int) std::min<juce::int64> (block, total - pos);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);
        // Past the end of the file the chain is fed silence, which flushes its latency out.
        view.clear();
        if (pos < length)
        {
            const int fromFile = (int) std::min<juce::int64> (n, length - pos);
            if (! input.read (&view, 0, fromFile, pos, true, true))
                return failure (exitFileError, "cannot read '" + job.options.input.getFullPathName() + "': read error");
            for (int ch = 0; ch < channels; ++ch)
                inputPeak = std::max (inputPeak, view.getMagnitude (ch, 0, fromFile));
            inputMeter.add (view, 0, fromFile);
            if (drawsPicture)
                trace.addInput (view, 0, fromFile, pos);
        }

        const double before = threadCpuSeconds();
        juce::AudioBuffer<float> sides (buffer.getArrayOfWritePointers(), 2, n);
        processor.processBlock (sides, midi);
        if (channels == 1)
            foldToMono (sides.getReadPointer (0), sides.getReadPointer (1), sides.getWritePointer (0), n);
        cpuSeconds += threadCpuSeconds() - before;
        // The reductions belong to the block just processed, which leaves the chain one latency later.
        if (drawsPicture)
        {
            const auto meters = processor.getMeters();
            // With pos 0, n 512 and latency 100, the block's reductions are placed at sample 412.
            trace.addReduction (pos + n - latency, meters.levelerReductionDb, meters.gateReductionDb);
        }

        // Only the first blocks lose samples; after that `toSkip` is zero.
        const int skip = (int) std::min<juce::int64> (toSkip, n);
        toSkip -= skip;
        if (n > skip)
        {
            // With a target, the chain's output is measured here, because the encoder only gets it
            // after the gain is known.
            if (kept != nullptr)
            {
                for (int ch = 0; ch < channels; ++ch)
                    chainPeak = std::max (chainPeak, view.getMagnitude (ch, skip, n - skip));
                chainMeter.add (view, skip, n - skip);
                if (! kept->write (view, skip, n - skip))
                    return failure (exitFileError,
                                    "cannot write '" + job.options.output.getFullPathName() + "': write error");
            }
            else if (! output.sink->write (view, skip, n - skip))
            {
                return output.writeError();
            }
        }
        // The chain pass fills only `share` of the whole progress. For example, share 0.5 halfway
        // through reports 0.25.
        progress (share * (double) (pos + n) / (double) std::max<juce::int64> (1, total));
    }
    processor.releaseResources();
    // Read after the run, as the processor ran it.
    oversampling = processor.getOversamplingFactor();

    inputFigures = inputMeter.figures();
    inputShortTerm = inputMeter.shortTermCurve();
    chainFigures = chainMeter.figures();
    // Without `kept`, chainPeak stays 0 and this reads -100 dB.
    chainFigures.samplePeakDbfs = peakDb (chainPeak);
    return {};
}

} // namespace orlisk::render
