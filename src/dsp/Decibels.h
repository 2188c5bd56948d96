// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/LanesMath.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

// Decibels and gains, each named by the law it keeps. Every law floors at -100 dB: a gain of 0
// at or below it, -100 for a gain of 0 or less.
namespace orlisk::dsp
{

// The power law to the last ulp: 10^(dB / 20) and 20 log10(gain). For what a control or a design
// says in dB (trims, the ceiling, filter gains), worked out once a block or at prepare.
template <typename T> inline T exactGainFromDb (T db) noexcept { return juce::Decibels::decibelsToGain (db, T (-100)); }
template <typename T> inline T exactDbFromGain (T gain) noexcept { return juce::Decibels::gainToDecibels (gain, T (-100)); }

// The same law as e^(x ln 10 / 20) and ln x x 20 / ln 10: a few ulp from it at half its cost. For
// levels the chain follows every sample (envelopes, reductions).
inline float gainFromDb (float db) noexcept { return db > -100.0f ? std::exp (db * 0.115129255f) : 0.0f; }
inline float dbFromGain (float gain) noexcept
{
    return gain > 0.0f ? std::max (-100.0f, std::log (gain) * 8.68588964f) : -100.0f;
}

// gainFromDb and dbFromGain without a library call, so that they inline into a sample loop, and on
// four lanes at once.
inline float gainFromDbInline (float db) noexcept
{
    return db > -100.0f ? expOf (db * 0.115129255f) : 0.0f;
}
inline Lanes gainFromDbLanes (Lanes db) noexcept
{
    const Lanes gain = expOf (db * lanesOf (0.115129255f));
    return db > lanesOf (-100.0f) ? gain : Lanes {};
}

// Below -101 dB the floor answers, so the logarithm never sees a subnormal, zero or less.
template <typename V>
inline V dbFromGainOf (V gain) noexcept
{
    using M = detail::MathOf<V>;
    return M::max (logOf (M::max (gain, M::all (8.9e-6f))) * M::all (8.68588964f), M::all (-100.0f));
}
inline float dbFromGainInline (float gain) noexcept { return dbFromGainOf (gain); }
inline Lanes dbFromGainLanes (Lanes gain) noexcept { return dbFromGainOf (gain); }

} // namespace orlisk::dsp
