// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A stage holder prepared at a rate with its settings and fed like the frame feeds it: in host-sized
// blocks, with denormals flushed.

#include "dsp/StageSetup.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orlisk::test
{

template <typename Stage> struct StageRig
{
    Stage stage;
    typename Stage::Settings settings;

    // Processes samples [start, start + length) of channels 0 .. channels - 1 in blocks of `block`.
    void run (juce::AudioBuffer<float>& buffer, int channels = 2, int block = 512, int start = 0, int length = -1)
    {
        juce::ScopedNoDenormals noDenormals;
        const int end = length < 0 ? buffer.getNumSamples() : start + length;
        for (int pos = start; pos < end; pos += block)
        {
            const int n = std::min (block, end - pos);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), pos, n);
            orlisk::test::processStage (stage, view, channels, n, settings);
        }
    }

    // One sample at a time, calling `watch (index)` after each: for state that moves per sample.
    template <typename Watch> void runWatching (juce::AudioBuffer<float>& buffer, Watch&& watch, int channels = 2)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            run (buffer, channels, 1, i, 1);
            watch (i);
        }
    }
};

inline float dbOf (double gain) { return (float) (20.0 * std::log10 (std::max (gain, 1.0e-10))); }
inline float gainOf (float db) { return std::pow (10.0f, db / 20.0f); }

// A tone whose sample values alternate: the highest frequency a rate carries.
inline std::vector<float> nyquist (int numSamples, float amplitude)
{
    std::vector<float> x ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = (i % 2 == 0) ? amplitude : -amplitude;
    return x;
}

} // namespace orlisk::test
