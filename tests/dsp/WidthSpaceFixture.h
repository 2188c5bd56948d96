// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Drives the width and space section on its own: prepare at a rate, whole signals in blocks with
// one set of settings per stretch, and the wet part of what comes out.

#include "dsp/StageSetup.h"
#include "dsp/WidthSpaceDSP.h"

#include <cmath>
#include <vector>

namespace orlisk::test
{

inline WidthSpaceDSP::Settings microShiftAt (int mode, float spread = 100.0f, float tilt = 0.0f)
{
    return { spread, true, mode, tilt }; // Space as it starts: off
}

inline WidthSpaceDSP::Settings spaceAt (int room, float amount = 100.0f, float tilt = 0.0f)
{
    return with (WidthSpaceDSP::Settings {}, [&] (auto& s) {
        s.spaceEnabled = true;
        s.room = amount;
        s.roomMode = room;
        s.roomTilt = tilt;
    });
}

struct Section
{
    Section (const WidthSpaceDSP::Settings& params, double rate = 48000.0, int maxBlock = 512)
    {
        orlisk::test::prepareStage (dsp, rate, maxBlock, params);
    }

    // Processes samples [start, start + length) of the buffer in place, in blocks, with one set of settings.
    void run (juce::AudioBuffer<float>& buffer, int start, int length, const WidthSpaceDSP::Settings& params,
              int block = 256)
    {
        for (int pos = start; pos < start + length;)
        {
            const int n = std::min (block, start + length - pos);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), pos, n);
            orlisk::test::processStage (dsp, view, buffer.getNumChannels(), n, params);
            pos += n;
        }
    }

    WidthSpaceDSP dsp;
};

inline juce::AudioBuffer<float> channels (const std::vector<float>& signal, int numChannels)
{
    juce::AudioBuffer<float> buffer (numChannels, (int) signal.size());
    for (int ch = 0; ch < numChannels; ++ch)
        buffer.copyFrom (ch, 0, signal.data(), (int) signal.size());
    return buffer;
}

// What a stage added to channel ch: output minus input.
inline std::vector<float> wetOf (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int ch,
                                 int start = 0, int length = -1)
{
    if (length < 0)
        length = out.getNumSamples() - start;
    std::vector<float> wet ((size_t) length);
    for (int i = 0; i < length; ++i)
        wet[(size_t) i] = out.getSample (ch, start + i) - in.getSample (ch, start + i);
    return wet;
}

inline double rmsOf (const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += (double) v * v;
    return std::sqrt (sum / (double) std::max<size_t> (1, x.size()));
}

inline double dbOf (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-12)); }

} // namespace orlisk::test
