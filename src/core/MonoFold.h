// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace orlisk
{

// A mono voice goes through the chain on both sides, and what leaves is the mean of the two. The
// voice itself is the same on both sides, so the mean keeps it exactly, at its level and tone
// (a sum would raise it 6 dB, one side alone would drop what the width and space stages put on the
// other); what those stages add on each side folds in as a mono listener of the stereo output
// hears it. Audio thread safe.
inline void foldToMono (const float* left, const float* right, float* out, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        out[i] = (left[i] + right[i]) * 0.5f;
}

} // namespace orlisk
