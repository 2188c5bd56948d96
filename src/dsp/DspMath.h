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

// Gain of x dB, 0 at or below the -100 dB floor: 10^(x / 20) as e^(x ln 10 / 20), a few ulp from
// the power at half its cost.
inline float gainFromDb (float db) noexcept { return db > -100.0f ? std::exp (db * 0.115129255f) : 0.0f; }

// Level of a linear value in dB, floored at -100 (exactly -100 for 0 or less): 20 log10 x as
// ln x x 20 / ln 10, a few ulp from it and cheaper.
inline float dbFromGain (float gain) noexcept
{
    return gain > 0.0f ? std::max (-100.0f, std::log (gain) * 8.68588964f) : -100.0f;
}

// A filter's corner or centre kept below Nyquist. A design above it is unstable or silent; that
// only happens at rates below those a voice chain is run at, where the filter then sits at the top.
inline float designFrequency (float hz, double sampleRate) noexcept
{
    return std::min (hz, static_cast<float> (0.45 * sampleRate));
}

} // namespace orlisk::dsp
