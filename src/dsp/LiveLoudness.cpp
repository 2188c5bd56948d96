// SPDX-License-Identifier: GPL-3.0-or-later
#include "LiveLoudness.h"

#include "dsp/TruePeakTaps.h"

#include <algorithm>
#include <cmath>

namespace orlisk
{
namespace
{
constexpr double absoluteGateEnergy = 1.1724653045822963e-7; // -70 LUFS
constexpr double relativeGate = 0.1;                          // -10 LU, for the integrated loudness
constexpr double rangeGate = 0.01;                            // -20 LU, for the loudness range

float lufsOf (double energy) noexcept
{
    if (! (energy > 0.0))
        return loudnessFloor;
    return (float) std::max ((double) loudnessFloor, dsp::loudnessOfEnergy (energy));
}
} // namespace

void LiveLoudness::Histogram::clear() noexcept
{
    energy.fill (0.0);
    count.fill (0);
    totalEnergy = 0.0;
    totalCount = 0;
    highestBin = -1;
}

int LiveLoudness::Histogram::binOf (double blockEnergy) noexcept
{
    const double lufs = dsp::loudnessOfEnergy (blockEnergy);
    const auto bin = (int) std::floor ((lufs - lowestLufs) / binLu);
    return std::clamp (bin, 0, bins - 1);
}

void LiveLoudness::Histogram::add (double blockEnergy) noexcept
{
    const int bin = binOf (blockEnergy);
    energy[(size_t) bin] += blockEnergy;
    ++count[(size_t) bin];
    totalEnergy += blockEnergy;
    ++totalCount;
    highestBin = std::max (highestBin, bin);
}

int LiveLoudness::Histogram::firstGatedBin (double fraction) const noexcept
{
    if (totalCount == 0)
        return bins;
    const double threshold = fraction * totalEnergy / (double) totalCount;
    // Every block of a bin above the threshold's passes; of the threshold's own bin, the bin passes
    // when its mean does (the only place where the bins stand for their blocks).
    const int bin = binOf (threshold);
    if (count[(size_t) bin] > 0 && energy[(size_t) bin] / count[(size_t) bin] < threshold)
        return bin + 1;
    return bin;
}

double LiveLoudness::Histogram::gatedMean (double fraction) const noexcept
{
    double sum = 0.0;
    std::uint64_t n = 0;
    for (int b = firstGatedBin (fraction); b <= highestBin; ++b)
    {
        sum += energy[(size_t) b];
        n += count[(size_t) b];
    }
    return n > 0 ? sum / (double) n : 0.0;
}

float LiveLoudness::Histogram::range (double fraction) const noexcept
{
    const int first = firstGatedBin (fraction);
    std::uint64_t n = 0;
    for (int b = first; b <= highestBin; ++b)
        n += count[(size_t) b];
    if (n == 0)
        return loudnessFloor;

    // The ranks of the 10th and 95th percentiles among the gated blocks in loudness order, as
    // orlisk-render's report takes them; a bin's mean energy stands for the block of that rank.
    const auto lowRank = (std::uint64_t) ((double) (n - 1) * 0.1 + 0.5);
    const auto highRank = (std::uint64_t) ((double) (n - 1) * 0.95 + 0.5);
    double low = 0.0, high = 0.0;
    std::uint64_t seen = 0;
    for (int b = first; b <= highestBin; ++b)
    {
        const auto c = count[(size_t) b];
        if (c == 0)
            continue;
        const double mean = energy[(size_t) b] / c;
        if (seen <= lowRank && lowRank < seen + c)
            low = mean;
        if (seen <= highRank && highRank < seen + c)
        {
            high = mean;
            break;
        }
        seen += c;
    }
    return (float) (dsp::loudnessOfEnergy (high) - dsp::loudnessOfEnergy (low));
}

void LiveLoudness::prepare (double sampleRate, int numChannels, int maxBlockSize)
{
    numChannels = std::clamp (numChannels, 1, maxChannels);
    const bool sameTake = sampleRate == rate && numChannels == channels;
    rate = sampleRate;
    channels = numChannels;
    stepSamples = std::max (1, juce::roundToInt (sampleRate * 0.1));
    samplesIntoStep = 0;
    weighting = dsp::KWeighting::design (sampleRate);
    filters = {};
    stepEnergy = 0.0;
    recentSteps.fill (0.0);
    ringPos = 0;
    countedSteps = 0;
    momentaryLufs = shortTermLufs = loudnessFloor;

    // The interpolator for the true peak, as orlisk-render's: a 49-tap Hann-windowed sinc, 4x under
    // 96 kHz, 2x under 192 kHz, none above (there the samples are the peak).
    const int factor = sampleRate < 96000.0 ? 4 : sampleRate < 192000.0 ? 2 : 1;
    auto phases = dsp::TruePeakPhases::design (factor);
    phaseTaps = std::move (phases.taps);
    history = phases.history;
    tapSumBound = phases.bound;
    maxChunk = std::max (1, maxBlockSize);
    for (auto& r : recentInput)
        r.assign ((size_t) history, 0.0f);
    work.assign ((size_t) (history + maxChunk), 0.0f);
    interpolated.assign ((size_t) maxChunk, 0.0f);

    if (! sameTake)
        reset();
    publish();
}

void LiveLoudness::reset() noexcept
{
    gatingBlocks.clear();
    rangeBlocks.clear();
    integratedLufs = rangeLu = loudnessFloor;
    truePeakLinear = 0.0f;
    countedSteps = 0;
    publish();
}

void LiveLoudness::process (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, bool accumulate) noexcept
{
    ORLISK_SIMD_CALL (processOn, (buffer, numChannels, numSamples, accumulate));
}

template <dsp::simd::Target target>
[[gnu::always_inline]] inline void LiveLoudness::processBody (const juce::AudioBuffer<float>& buffer, int numChannels,
                                                              int numSamples, bool accumulate) noexcept
{
    if (resetPending.exchange (false, std::memory_order_acq_rel))
        reset();
    if (rate <= 0.0 || numChannels < 1)
        return;

    // Split at the 100 ms steps (and at the prepared block size), so that the figures are read at
    // the same audio time whatever the block size.
    int start = 0;
    while (numSamples > 0)
    {
        const int n = std::min ({ numSamples, stepSamples - samplesIntoStep, maxChunk });
        addFrames<target> (buffer, start, n, accumulate);
        start += n;
        numSamples -= n;
        samplesIntoStep += n;
        if (samplesIntoStep == stepSamples)
        {
            samplesIntoStep = 0;
            endStep (accumulate);
        }
    }
}

template <dsp::simd::Target target>
void LiveLoudness::addFrames (const juce::AudioBuffer<float>& buffer, int start, int numSamples,
                              bool accumulate) noexcept
{
    const int used = std::min (channels, buffer.getNumChannels());
    // Two channels' weighting at once (the same sums as one by one), added in channel order.
    std::array<double, maxChannels> energies {};
    if (used == 2)
        dsp::addSquaresOfPair<target == dsp::simd::Target::avx2> (weighting, filters[0], filters[1],
                                                                   buffer.getReadPointer (0, start),
                                                                   buffer.getReadPointer (1, start), numSamples,
                                                                   energies[0], energies[1]);
    for (int ch = 0; ch < used; ++ch)
    {
        const float* x = buffer.getReadPointer (ch, start);
        stepEnergy += used == 2 ? energies[(size_t) ch] : filters[(size_t) ch].addSquares (weighting, x, numSamples);
        if (! accumulate)
        {
            // The interpolator still needs the latest inputs when the count goes on.
            auto& recent = recentInput[(size_t) ch];
            const int kept = std::min (numSamples, history);
            std::copy (recent.begin() + kept, recent.end(), recent.begin());
            std::copy (x + numSamples - kept, x + numSamples, recent.end() - kept);
            continue;
        }
        const auto range = juce::FloatVectorOperations::findMinAndMax (x, numSamples);
        const float peak = std::max (-range.getStart(), range.getEnd());
        truePeakLinear = std::max (truePeakLinear, peak);
        if (! phaseTaps.empty())
            addTruePeak (ch, x, numSamples, peak);
    }
}

void LiveLoudness::addTruePeak (int channel, const float* samples, int numSamples, float blockPeak) noexcept
{
    dsp::addTruePeak (phaseTaps, history, tapSumBound, recentInput[(size_t) channel], samples, numSamples, blockPeak,
                      work.data(), interpolated.data(), truePeakLinear);
}

double LiveLoudness::windowEnergy (int steps) const noexcept
{
    double sum = 0.0;
    for (int i = 1; i <= steps; ++i)
        sum += recentSteps[(size_t) ((ringPos - i + shortTermSteps) % shortTermSteps)];
    return sum / ((double) steps * stepSamples);
}

void LiveLoudness::endStep (bool accumulate) noexcept
{
    recentSteps[(size_t) ringPos] = stepEnergy;
    ringPos = (ringPos + 1) % shortTermSteps;
    stepEnergy = 0.0;
    countedSteps = accumulate ? countedSteps + 1 : 0;
    for (auto& f : filters)
        f.flushTiny();

    const double momentary = windowEnergy (momentarySteps), shortTerm = windowEnergy (shortTermSteps);
    momentaryLufs = lufsOf (momentary);
    shortTermLufs = lufsOf (shortTerm);

    if (countedSteps >= momentarySteps && momentary >= absoluteGateEnergy)
    {
        gatingBlocks.add (momentary);
        integratedLufs = lufsOf (gatingBlocks.gatedMean (relativeGate));
    }
    // The range takes a short-term value every second (the first after 3 s), as orlisk-render does.
    if (countedSteps >= shortTermSteps && (countedSteps - shortTermSteps) % rangeHopSteps == 0
        && shortTerm >= absoluteGateEnergy)
    {
        rangeBlocks.add (shortTerm);
        rangeLu = rangeBlocks.range (rangeGate);
    }
    publish();
}

void LiveLoudness::publish() noexcept
{
    const float truePeakDb =
        truePeakLinear > 0.0f ? std::max (loudnessFloor, 20.0f * std::log10 (truePeakLinear)) : loudnessFloor;
    const auto s = sequence.load (std::memory_order_relaxed);
    sequence.store (s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    const float values[] { momentaryLufs, shortTermLufs, integratedLufs, rangeLu, truePeakDb };
    for (size_t i = 0; i < published.size(); ++i)
        published[i].store (values[i], std::memory_order_relaxed);
    sequence.store (s + 2, std::memory_order_release);
}

LoudnessReadout LiveLoudness::read() const noexcept
{
    std::array<float, 5> v {};
    // A reader that keeps meeting a write in progress takes the last try; the audio thread writes
    // ten times a second, so a second try all but always succeeds.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = published[i].load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);
        if ((before & 1u) == 0 && sequence.load (std::memory_order_relaxed) == before)
            break;
    }
    LoudnessReadout r { v[0], v[1], v[2], v[3], v[4] };
    if (resetPending.load (std::memory_order_acquire))
        r.integrated = r.range = r.truePeak = loudnessFloor;
    return r;
}

ORLISK_SIMD_DEFINE_PER_TARGET (LiveLoudness, processOn, processBody,
                    (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, bool accumulate),
                    (buffer, numChannels, numSamples, accumulate))

} // namespace orlisk
