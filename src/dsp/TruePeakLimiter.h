// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/SimdDispatch.h"

#include <vector>

namespace orlisk::dsp
{

// A look-ahead limiter on the true peak: the signal is read 4x interpolated (the filter the loudness
// standard's true-peak meter uses, a 49-tap Hann-windowed sinc), so that the peaks between samples
// count as well as the samples. Each peak over the ceiling asks for the gain that brings it to the
// ceiling; that gain is held over the look-ahead, falls to it in an S-shaped ramp (two running
// means) before the peak arrives and comes back up exponentially after it. Where no peak crosses the
// ceiling the gain stays exactly 1: the output is the input, delayed, sample for sample.
class TruePeakLimiter
{
public:
    // Message thread (or while nothing is processed): sizes every buffer and clears the state; the
    // only place that allocates. Up to 2 channels; blocks of at most maxBlockSize samples.
    void prepare (int numChannels, double sampleRate, int maxBlockSize, double lookaheadMs = 3.0,
                  double releaseMs = 60.0);
    // Clears the signal and the gain (back to unity); keeps the ceiling.
    void reset() noexcept;

    // The largest true peak allowed out, as a linear gain (1 is 0 dBTP). Takes effect at the next
    // block; a block in flight keeps the ceiling it was read against.
    void setCeiling (float linear) noexcept { ceiling = linear; }
    float getCeiling() const noexcept { return ceiling; }

    // The output is the input this many samples late.
    int getLatencySamples() const noexcept { return latency; }

    // Audio thread only: limits numChannels (as prepared) by numSamples in place.
    void process (float* const* channels, int numSamples) noexcept;

    // The gain applied to each sample of the last block, in the order they left.
    const float* lastGains() const noexcept { return gains.data(); }

private:
    // process, compiled for each SIMD target (SimdDispatch.h).
    ORLISK_SIMD_VARIANTS (processOn, float* const* channels, int numSamples)
    void processBody (float* const* channels, int numSamples) noexcept;
    void detectPeaks (float* const* channels, int numSamples) noexcept;
    float nextGain (float required) noexcept;

    int numChannels = 0;
    int maxBlock = 0;
    float ceiling = 1.0f;

    // Interpolation: the three phases between samples (the fourth is the sample itself), 13 taps each,
    // applied to the input k samples back; they and the sample land detectionDelay samples back.
    static constexpr int phases = 3, history = 12, detectionDelay = 6;
    float phaseTaps[phases][history + 1] {};
    float tapSumBound = 1.0f; // the most any phase can gain on the loudest input it reaches
    std::vector<float> work[2]; // per channel: history, then the block
    std::vector<float> interpolated, peaks;

    // The required gain's minimum over the last `holdLength` slots: a queue of (slot, gain) whose
    // gains rise from front to back.
    int holdLength = 1;
    std::vector<long long> holdSlot;
    std::vector<float> holdGain;
    int holdFront = 0, holdSize = 0;
    long long slot = 0;

    float releaseCoeff = 0.0f;
    float released = 1.0f;

    // Two running means, each over its own ring; `unusual` counts the values under 1 in the ring, so
    // that a ring of ones gives exactly 1 (and its sum is set right again).
    struct RunningMean
    {
        std::vector<float> ring;
        int pos = 0, unusual = 0;
        double sum = 0.0;
        void prepare (int length);
        void reset() noexcept;
        float push (float value) noexcept;
    };
    RunningMean firstMean, secondMean;

    int latency = 0;
    std::vector<float> delay[2];
    int delayPos = 0;
    std::vector<float> gains;
};

} // namespace orlisk::dsp
