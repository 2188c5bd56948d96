// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>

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

} // namespace orlisk::dsp
