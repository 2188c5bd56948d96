// SPDX-License-Identifier: GPL-3.0-or-later
#include "TargetLoop.h"

#include "dsp/TruePeakLimiter.h"

#include <cmath>

namespace orlisk::render
{
namespace
{
// The target gain as the float the samples are multiplied by, held to what keeps the loudest
// sample at or under the ceiling after float rounding: the chain clips at exactly that float, and
// a product of floats is monotonic in each factor.
float gainForTarget (double gainDb, float chainPeak, float ceilingGain)
{
    float gain = (float) std::pow (10.0, gainDb / 20.0);
    for (int step = 0; step < 64 && chainPeak * gain > ceilingGain; ++step)
        gain = std::nextafter (gain, 0.0f);
    return gain;
}

// The chain's kept output times the target gain, through the true-peak limiter, lined up with the
// input again (the limiter's latency taken off) and handed on block by block; what the limiter did
// is counted on the way.
class LimitedPass
{
public:
    LimitedPass (juce::AudioFormatReader& chainReader, int numChannels, double sampleRate, int blockSize,
                 juce::int64 numSamples, float ceilingGain)
        : chain (chainReader), channels (numChannels), block (blockSize), length (numSamples), ceiling (ceilingGain),
          buffer (numChannels, blockSize)
    {
        limiter.prepare (channels, sampleRate, block);
    }

    // sink (buffer, start, numSamples, position, gains) takes each block of the output, position
    // being where its first sample lies in the input's time, gains the limiter's for each sample.
    // ceilings: the limiter's, linear, for each region of the input in turn.
    template <typename Sink> bool run (float gain, const std::vector<float>& ceilings, Sink&& sink)
    {
        limiter.reset();
        leastGain = 1.0f;
        samplesOver1db = 0;
        const float oneDbDown = juce::Decibels::decibelsToGain (-1.0f);
        const int latency = limiter.getLatencySamples();
        for (juce::int64 pos = 0; pos < length + latency; pos += block)
        {
            const int n = (int) std::min<juce::int64> (block, length + latency - pos);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);
            view.clear();
            if (pos < length)
            {
                const int fromFile = (int) std::min<juce::int64> (n, length - pos);
                if (! chain.read (&view, 0, fromFile, pos, true, true))
                    return false;
                view.applyGain (0, fromFile, gain);
            }
            const auto first = (size_t) std::min<juce::int64> (pos, length - 1) / regionLength;
            const auto last = (size_t) std::min<juce::int64> (pos + n - 1, length - 1) / regionLength;
            limiter.setCeiling (*std::min_element (ceilings.begin() + (std::ptrdiff_t) std::min (first, ceilings.size() - 1),
                                                   ceilings.begin() + (std::ptrdiff_t) std::min (last + 1, ceilings.size())));
            limiter.process (view.getArrayOfWritePointers(), n);
            // The ceiling stays a hard line for the samples, whatever float rounding does.
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::clip (view.getWritePointer (ch), view.getReadPointer (ch), -ceiling, ceiling, n);
            const int skip = (int) juce::jlimit<juce::int64> (0, n, latency - pos);
            if (n == skip)
                continue;
            const float* gains = limiter.lastGains() + skip;
            leastGain = std::min (leastGain, juce::FloatVectorOperations::findMinimum (gains, n - skip));
            for (int i = 0; i < n - skip; ++i)
                samplesOver1db += gains[i] < oneDbDown ? 1 : 0;
            if (! sink (view, skip, n - skip, pos + skip - latency, gains))
                return false;
        }
        return true;
    }

    float leastGain = 1.0f;
    juce::int64 samplesOver1db = 0;

private:
    juce::AudioFormatReader& chain;
    int channels, block;
    juce::int64 length;
    float ceiling;
    juce::AudioBuffer<float> buffer;
    dsp::TruePeakLimiter limiter;
};

class TargetLoop
{
public:
    TargetLoop (const RenderJob& j, const ChainPass& c, KeptChain& k, OutputPass& o, RenderTrace& t, Progress& p,
                Delivered& d, RenderSummary& s)
        : job (j), chain (c), kept (k), output (o), trace (t), progress (p), delivered (d), summary (s),
          target (*j.options.targetLufs), ceilingGain (juce::Decibels::decibelsToGain (c.ceilingDbfs)),
          buffer (j.channels, j.block())
    {
    }

    RenderResult run()
    {
        gain = targetGain (target, chain.chainFigures, chain.ceilingDbfs, job.options.truePeakLimitDbtp);
        linear = gainForTarget (gain.gainDb, chain.chainPeak, ceilingGain);
        if (auto opened = kept.openForReading (job); opened.exitCode != exitOk)
            return opened;

        // With a true-peak limit, a limiter after the gain takes down the peaks that would cross it,
        // and the gain is found by measuring what leaves the limiter.
        const bool limits =
            job.options.truePeakLimitDbtp.has_value() && job.options.limiter && chain.chainFigures.integratedLufs;
        auto delivery = limits ? deliverLimited() : job.measuresWritten ? deliverCorrected() : deliverPlain();
        if (delivery.exitCode != exitOk)
            return delivery;

        summary.targetGainDb = juce::Decibels::gainToDecibels ((double) linear, -200.0);
        summary.heldBackBy = gain.heldBackBy;
        summary.limiterUsed = limits;
        summary.limiterMaxReductionDb =
            std::max (0.0, -juce::Decibels::gainToDecibels ((double) limiterLeastGain, -200.0));
        summary.limiterOver1dbShare = job.length > 0 ? (double) limiterSamplesOver1db / (double) job.length : 0.0;
        progress (1.0);
        return {};
    }

private:
    const RenderJob& job;
    const ChainPass& chain;
    KeptChain& kept;
    OutputPass& output;
    RenderTrace& trace;
    Progress& progress;
    Delivered& delivered;
    RenderSummary& summary;
    const double target;
    const float ceilingGain;
    juce::AudioBuffer<float> buffer;

    TargetGain gain;
    float linear = 1.0f;
    float limiterLeastGain = 1.0f;
    juce::int64 limiterSamplesOver1db = 0;

    RenderResult readError() const
    {
        return failure (exitFileError,
                        "cannot read back the rendered audio beside '" + job.options.output.getFullPathName() + "'");
    }

    bool within (const Delivered& d) const
    {
        const auto& limit = job.options.truePeakLimitDbtp;
        return ! limit || d.figures.truePeakDbtp <= *limit;
    }

    double missBy (const Delivered& d) const
    {
        return d.figures.integratedLufs ? std::abs (target - *d.figures.integratedLufs) : 0.0;
    }

    // The kept chain output block by block, times one gain: `use (view, position)` takes each block.
    template <typename Use> RenderResult playKept (float passGain, Use&& use)
    {
        const int block = job.block();
        for (juce::int64 pos = 0; pos < job.length; pos += block)
        {
            const int n = (int) std::min<juce::int64> (block, job.length - pos);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), job.channels, n);
            if (! kept.reader().read (&view, 0, n, pos, true, true))
                return readError();
            view.applyGain (passGain);
            if (auto used = use (view, pos); used.exitCode != exitOk)
                return used;
        }
        return {};
    }

    // The kept chain output times one gain, through the encoder; traced for the picture when
    // asked (a pass whose output may not be the one delivered is not).
    RenderResult encodeGain (float passGain, RenderTrace* passTrace, double from, double to)
    {
        output.sink->trace = passTrace;
        auto played = playKept (passGain, [&] (const juce::AudioBuffer<float>& view, juce::int64 pos) {
            if (! output.sink->write (view, 0, view.getNumSamples()))
                return output.writeError();
            progress (from + (to - from) * (double) (pos + view.getNumSamples()) / (double) job.length);
            return RenderResult {};
        });
        return played.exitCode != exitOk ? played : output.finish();
    }

    // Encoding passes, each measured as delivered, until `again` finds no reason for another or
    // there have been four; the best of them (within the true-peak limit first, then nearest the
    // target) is left in output.file and delivered. `encode (from, to)` writes a pass; `keep ()`
    // remembers what made the pass just measured the best so far; `again (another)` readies the
    // next pass, or leaves another false.
    template <typename Encode, typename Again, typename Keep>
    RenderResult bestOfPasses (bool measureTruePeak, Encode&& encode, Again&& again, Keep&& keep)
    {
        constexpr int maxPasses = 4;
        std::unique_ptr<juce::TemporaryFile> bestFile;
        Delivered best;
        double from = job.chainShare();
        for (int pass = 1;; ++pass)
        {
            if (auto made = output.start (pass > 1, measureTruePeak, nullptr); made.exitCode != exitOk)
                return made;
            const double to = pass == maxPasses ? 1.0 : from + (1.0 - from) * 0.6;
            if (auto passed = encode (from, from + (to - from) * 0.6); passed.exitCode != exitOk)
                return passed;
            if (! output.measure (delivered, from + (to - from) * 0.6, to))
                return output.measureError();
            from = to;
            summary.encodingPasses = pass;

            if (bestFile == nullptr || (within (delivered) && ! within (best))
                || (within (delivered) == within (best) && missBy (delivered) < missBy (best)))
            {
                bestFile = std::move (output.file);
                best = delivered;
                keep();
            }
            if (pass == maxPasses)
                break;
            bool another = false;
            if (auto readied = again (another); readied.exitCode != exitOk)
                return readied;
            if (! another)
                break;
        }
        output.file = std::move (bestFile);
        delivered = best;
        return {};
    }

    // The samples written are the samples measured: one pass gives the final figures.
    RenderResult deliverPlain()
    {
        if (auto passed = encodeGain (linear, job.drawsPicture() ? &trace : nullptr, job.chainShare(), 1.0);
            passed.exitCode != exitOk)
            return passed;
        output.measure (delivered, 1.0, 1.0);
        return {};
    }

    // Encode, decode, measure, and correct the gain by what the encoder changed, until the
    // delivered file sits at the target within the limits.
    RenderResult deliverCorrected()
    {
        constexpr double settledDb = 0.05;
        const auto limit = job.options.truePeakLimitDbtp;
        // Aimed a little under the limit: a lossy encoder's peaks do not follow the gain exactly.
        const auto aimedLimit = limit ? std::optional<double> (*limit - settledDb) : std::nullopt;
        // What the chain's output would read at unity gain, going by what was delivered at `linear`.
        const auto asChain = [&] (const Delivered& d) {
            auto figures = d.figures;
            const double passDb = juce::Decibels::gainToDecibels ((double) linear, -200.0);
            if (figures.integratedLufs)
                *figures.integratedLufs -= passDb;
            figures.truePeakDbtp = (float) (figures.truePeakDbtp - passDb);
            figures.samplePeakDbfs = peakDb (chain.chainPeak);
            return figures;
        };

        float bestGain = linear;
        auto passed = bestOfPasses (
            false, [&] (double from, double to) { return encodeGain (linear, nullptr, from, to); },
            [&] (bool& another) {
                if (! delivered.figures.integratedLufs)
                    return RenderResult {};
                const double passDb = juce::Decibels::gainToDecibels ((double) linear, -200.0);
                const auto next = targetGain (target, asChain (delivered), chain.ceilingDbfs, aimedLimit);
                const float nextLinear = gainForTarget (next.gainDb, chain.chainPeak, ceilingGain);
                const bool settled =
                    std::abs (juce::Decibels::gainToDecibels ((double) nextLinear, -200.0) - passDb) <= settledDb;
                another = ! (settled && within (delivered));
                if (another)
                    linear = nextLinear;
                return RenderResult {};
            },
            [&] { bestGain = linear; });
        if (passed.exitCode != exitOk)
            return passed;
        linear = bestGain;

        // Held back or not, judged on what is delivered.
        gain = targetGain (target, asChain (delivered), chain.ceilingDbfs, aimedLimit);
        if (std::abs (gain.gainDb) <= settledDb && gain.heldBackBy != "silence")
            gain.heldBackBy = {};

        if (! job.drawsPicture()) // else the delivered pass again, without encoding it
            return {};
        return playKept (linear, [&] (const juce::AudioBuffer<float>& view, juce::int64 pos) {
            trace.addOutput (view, 0, view.getNumSamples(), pos);
            return RenderResult {};
        });
    }

    // The limiter's own ceiling: a hair under the limit when the samples are delivered as they
    // are; for a lossy output under it by a first guess at what the encoder adds, then by what the
    // decoded file shows it added. Never over the chain's ceiling.
    static constexpr double pcmMarginDb = 0.02, lossyGuessDb = 0.3, lossyMarginDb = 0.1, lossyRoomDb = 0.4;
    // The most the limiter is asked to take off; a target further away is reported short.
    static constexpr double maxReductionDb = 24.0;

    static float toLinear (double db) { return (float) std::pow (10.0, db / 20.0); }

    // The delivery through the limiter, as it stands between its passes.
    struct Limiting
    {
        Limiting (const RenderJob& job, KeptChain& kept, float ceilingGain, double limit)
            : pass (kept.reader(), job.channels, job.sampleRate, job.block(), job.length, ceilingGain), limitDb (limit),
              regionCuts ((size_t) ((job.length + regionLength - 1) / regionLength), 0.0), ceilings (regionCuts.size())
        {
        }

        LimitedPass pass;
        double limitDb = 0.0, limiterDb = 0.0, maxGainDb = 0.0, gainDb = 0.0;
        // Where an encoder raised the peaks more than elsewhere (at a sharp onset, say), the
        // limiter's ceiling is lowered over that region only, by these dB.
        std::vector<double> regionCuts;
        std::vector<float> ceilings;
        std::optional<double> pcmLufs;      // of what left the limiter in the last settling pass
        std::vector<float> pcmRegionPeaks;  // of what went into the encoder in the last pass

        const std::vector<float>& ceilingsAt (double db)
        {
            for (size_t r = 0; r < ceilings.size(); ++r)
                ceilings[r] = toLinear (db - regionCuts[r]);
            return ceilings;
        }
    };

    RenderResult deliverLimited();
    bool settle (Limiting& l, double wanted);
    RenderResult encodeLimited (Limiting& l, double from, double to);
    bool correctLimiter (Limiting& l, double& wanted);
};

// Passes that only measure the loudness of what leaves the limiter, until it is `wanted`: the
// limiter makes the loudness grow slower than the gain, so each step follows the slope the passes
// so far show. False when the kept chain output cannot be read.
bool TargetLoop::settle (Limiting& l, double wanted)
{
    std::optional<std::pair<double, double>> previous; // gain, loudness
    for (int pass = 0; pass < 8; ++pass)
    {
        LoudnessMeter meter (job.channels, job.sampleRate, false);
        if (! l.pass.run (toLinear (l.gainDb), l.ceilingsAt (l.limiterDb),
                          [&] (const juce::AudioBuffer<float>& b, int start, int n, juce::int64, const float*) {
                              meter.add (b, start, n);
                              return true;
                          }))
            return false;
        l.pcmLufs = meter.figures().integratedLufs;
        if (! l.pcmLufs)
            return true;
        const double miss = wanted - *l.pcmLufs;
        if (std::abs (miss) <= 0.01)
            return true;
        double slope = 1.0;
        if (previous && std::abs (l.gainDb - previous->first) > 1.0e-6)
            slope = juce::jlimit (0.05, 1.0, (*l.pcmLufs - previous->second) / (l.gainDb - previous->first));
        previous = std::make_pair (l.gainDb, *l.pcmLufs);
        const double next = std::min (l.maxGainDb, l.gainDb + miss / slope);
        if (std::abs (next - l.gainDb) < 1.0e-4) // the limiter at its most
            return true;
        l.gainDb = next;
    }
    return true;
}

RenderResult TargetLoop::encodeLimited (Limiting& l, double from, double to)
{
    l.pcmRegionPeaks.clear();
    const bool read = l.pass.run (toLinear (l.gainDb), l.ceilingsAt (l.limiterDb),
                                  [&] (const juce::AudioBuffer<float>& b, int start, int n, juce::int64 position,
                                       const float*) {
                                      progress (from + (to - from) * (double) (position + n) / (double) job.length);
                                      addRegionPeaks (l.pcmRegionPeaks, b, start, n, position);
                                      return output.sink->write (b, start, n);
                                  });
    if (! read)
        return output.encoder->error().isNotEmpty() ? output.writeError() : readError();
    return output.finish();
}

// After a pass: whether another is needed, and if so the limiter's ceiling corrected by what the
// encoder did to the peaks, and the loudness wanted of the limiter's output by what it changed.
bool TargetLoop::correctLimiter (Limiting& l, double& wanted)
{
    if (! delivered.figures.integratedLufs || ! l.pcmLufs)
        return false;
    const double limitDb = l.limitDb;
    const bool atMost = l.gainDb >= l.maxGainDb - 1.0e-4 && *l.pcmLufs < wanted - 0.01;
    // An encoder that took the peaks down leaves room the limiter need not have taken.
    const double highest = std::min ((double) chain.ceilingDbfs, limitDb - pcmMarginDb);
    const bool roomLeft = l.pass.leastGain < 1.0f && limitDb - delivered.figures.truePeakDbtp > lossyRoomDb
                          && l.limiterDb < highest - 0.01;
    if (within (delivered) && (missBy (delivered) <= 0.05 || atMost) && ! roomLeft)
        return false;
    if (roomLeft)
    {
        const double added = delivered.figures.truePeakDbtp - output.sink->meter.figures().truePeakDbtp;
        l.limiterDb = std::min (highest, limitDb - added - lossyMarginDb);
    }
    else if (! within (delivered) && ! job.measuresWritten)
    {
        l.limiterDb -= delivered.figures.truePeakDbtp - limitDb + pcmMarginDb;
    }
    else if (! within (delivered))
    {
        // Each region whose decoded peak comes near the limit gets a ceiling under it by what the
        // encoder added there (the true peak over the samples counted in).
        const double overSamples = delivered.figures.truePeakDbtp - peakDb (delivered.peak);
        const auto regions = std::min ({ l.regionCuts.size(), l.pcmRegionPeaks.size(), delivered.regionPeaks.size() });
        for (size_t r = 0; r < regions; ++r)
        {
            const double decodedDb = peakDb (delivered.regionPeaks[r]) + std::max (0.0, overSamples);
            if (decodedDb <= limitDb - lossyMarginDb)
                continue;
            const double need = limitDb - lossyMarginDb - (decodedDb - peakDb (l.pcmRegionPeaks[r]));
            l.regionCuts[r] = juce::jlimit (l.regionCuts[r], maxReductionDb, l.limiterDb - need);
        }
    }
    wanted += target - *delivered.figures.integratedLufs;
    return true;
}

RenderResult TargetLoop::deliverLimited()
{
    const auto& chainFigures = chain.chainFigures;
    Limiting l (job, kept, ceilingGain, *job.options.truePeakLimitDbtp);
    l.limiterDb = std::min ((double) chain.ceilingDbfs, l.limitDb - (job.measuresWritten ? lossyGuessDb : pcmMarginDb));
    l.maxGainDb = l.limiterDb - chainFigures.truePeakDbtp + maxReductionDb;
    l.gainDb = std::min (target - *chainFigures.integratedLufs, l.maxGainDb);

    double wanted = target;
    double bestGainDb = l.gainDb, bestLimiterDb = l.limiterDb;
    auto bestCuts = l.regionCuts;
    if (! settle (l, wanted))
        return readError();
    // The true peak of what went into the encoder is measured too: what the encoder added is
    // the difference, whether the limiter acted or not.
    auto passed = bestOfPasses (
        true, [&] (double from, double to) { return encodeLimited (l, from, to); },
        [&] (bool& another) {
            another = correctLimiter (l, wanted);
            return another && ! settle (l, wanted) ? readError() : RenderResult {};
        },
        [&] {
            bestGainDb = l.gainDb;
            bestLimiterDb = l.limiterDb;
            bestCuts = l.regionCuts;
            limiterLeastGain = l.pass.leastGain;
            limiterSamplesOver1db = l.pass.samplesOver1db;
        });
    if (passed.exitCode != exitOk)
        return passed;
    l.gainDb = bestGainDb;
    l.limiterDb = bestLimiterDb;
    l.regionCuts = bestCuts;
    linear = toLinear (l.gainDb);
    const bool heldBack = delivered.figures.integratedLufs && missBy (delivered) > 0.05
                          && *delivered.figures.integratedLufs < target && l.gainDb >= l.maxGainDb - 1.0e-4;
    gain = { l.gainDb, ! heldBack, heldBack ? juce::String ("true-peak limit") : juce::String() };

    // The delivered pass again, without encoding it; a failed read would draw a picture
    // of audio that is not there.
    if (job.drawsPicture()
        && ! l.pass.run (linear, l.ceilingsAt (l.limiterDb),
                         [&] (const juce::AudioBuffer<float>& b, int start, int n, juce::int64 position,
                              const float* gains) {
                             trace.addOutput (b, start, n, position);
                             trace.addLimiter (gains, n, position);
                             return true;
                         }))
        return readError();
    return {};
}
} // namespace

RenderResult reachTarget (const RenderJob& job, const ChainPass& chain, KeptChain& kept, OutputPass& output,
                          RenderTrace& trace, Progress& progress, Delivered& delivered, RenderSummary& summary)
{
    return TargetLoop (job, chain, kept, output, trace, progress, delivered, summary).run();
}

} // namespace orlisk::render
