// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cmath>

namespace orlisk::dsp
{

// One-pole smoothing coefficient for a time constant of tauSeconds at sampleRate:
// a = exp(-1 / (tau * fs)); a step is s <- a * s + (1 - a) * x.
inline float onePoleCoefficient (double tauSeconds, double sampleRate) noexcept
{
    return static_cast<float> (std::exp (-1.0 / (tauSeconds * sampleRate)));
}

// A filter's corner or centre kept below Nyquist. A design above it is unstable or silent; that
// only happens at rates below those a voice chain is run at, where the filter then sits at the top.
inline float designFrequency (float hz, double sampleRate) noexcept
{
    return std::min (hz, static_cast<float> (0.45 * sampleRate));
}

} // namespace orlisk::dsp
