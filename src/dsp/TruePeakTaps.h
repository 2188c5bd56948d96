// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

} // namespace orlisk::dsp
