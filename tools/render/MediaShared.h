// SPDX-License-Identifier: GPL-3.0-or-later
// Pieces both builds of the media module (FFmpeg's and JUCE's) share; not part of Media.h's interface.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace orlisk::render::media
{
// Triangular (TPDF) dither of one LSB either way: the sum of two uniform values, so that the
// error of quantising is noise that does not follow the signal. Seeded alike for every file, so
// that a render gives the same bytes every time.
struct Dither
{
    uint32_t state;

    float uniform()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) (state >> 8) * (1.0f / 16777216.0f);
    }

    float next() { return uniform() - uniform(); }
};

bool oggEndsCleanly (const juce::File& file);
} // namespace orlisk::render::media
