// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orlisk::dsp
{

// The loudness standard's true-peak interpolator: 49 taps of a Hann-windowed sinc at `factor` times
// the rate. Tap j belongs to the phase j % factor between two samples (phase 0 is the sample itself)
// at the delay j / factor. The plug-in's meter, the limiter and orlisk-render's report all read true
// peaks through these taps, which is why they agree.
inline constexpr int truePeakTaps = 49;

inline float truePeakTap (int factor, int j) noexcept
{
    constexpr double pi = 3.14159265358979323846;
    const double m = j - (truePeakTaps - 1) / 2.0;
    const double x = m * pi / factor;
    double c = std::abs (m) > 1.0e-6 ? std::sin (x) / x : 1.0;
    c *= 0.5 * (1.0 - std::cos (2.0 * pi * j / (truePeakTaps - 1)));
    return std::abs (c) > 1.0e-6 ? (float) c : 0.0f; // too small to matter
}

// The phases between the samples as a meter runs them: taps[phase - 1][delay], the samples of history
// they reach back, and the most any phase can gain on the loudest sample it reaches (a little over,
// so that float rounding never lets a block that could beat the peak be skipped). Factor 1: none.
struct TruePeakPhases
{
    std::vector<std::vector<float>> taps;
    int history = 0;
    float bound = 0.0f;

    static TruePeakPhases design (int factor)
    {
        TruePeakPhases p;
        if (factor <= 1)
            return p;
        p.history = (truePeakTaps - 1) / factor;
        p.taps.assign ((size_t) factor - 1, std::vector<float> ((size_t) p.history + 1, 0.0f));
        for (int j = 0; j < truePeakTaps; ++j)
            if (j % factor != 0)
                p.taps[(size_t) (j % factor - 1)][(size_t) (j / factor)] = truePeakTap (factor, j);
        for (const auto& phase : p.taps)
        {
            float sum = 0.0f;
            for (const auto c : phase)
                sum += std::abs (c);
            p.bound = std::max (p.bound, sum);
        }
        p.bound *= 1.001f;
        return p;
    }
};

// to[i] += from[i] * tap: one tap of an interpolator over a block. Inline and lane-wise, so it runs
// as wide as the SIMD target of its caller (SimdDispatch.h), each sum taking its taps in order.
inline void addScaled (float* to, const float* from, float tap, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        to[i] += from[i] * tap;
}

// Raises `peak` to the highest true peak of one channel's block: its samples interpolated with the
// `history` samples before them (`recent`, moved on to the end of the block). Between samples the
// signal can rise over them, but never by more than `tapSumBound` over the loudest sample it
// reaches: a block that cannot beat the peak so far is not interpolated at all. `work` holds
// history + numSamples floats, `interpolated` numSamples. No allocation.
inline void addTruePeak (const std::vector<std::vector<float>>& phaseTaps, int history, float tapSumBound,
                         std::vector<float>& recent, const float* samples, int numSamples, float blockPeak,
                         float* work, float* interpolated, float& peak) noexcept
{
    float reach = blockPeak;
    for (const auto v : recent)
        reach = std::max (reach, std::abs (v));
    if (reach * tapSumBound > peak)
    {
        std::copy (recent.begin(), recent.end(), work);
        std::copy (samples, samples + numSamples, work + history);
        // One phase at a time, tap by tap over the whole block: vector operations do the sums.
        for (const auto& phase : phaseTaps)
        {
            juce::FloatVectorOperations::clear (interpolated, numSamples);
            for (int k = 0; k <= history; ++k)
                if (phase[(size_t) k] != 0.0f)
                    addScaled (interpolated, work + history - k, phase[(size_t) k], numSamples);
            const auto range = juce::FloatVectorOperations::findMinAndMax (interpolated, numSamples);
            peak = std::max ({ peak, -range.getStart(), range.getEnd() });
        }
    }
    // Keep the last inputs for the next block.
    const int kept = std::min (numSamples, history);
    std::copy (recent.begin() + kept, recent.end(), recent.begin());
    std::copy (samples + numSamples - kept, samples + numSamples, recent.end() - kept);
}

} // namespace orlisk::dsp
