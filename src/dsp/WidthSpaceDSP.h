#pragma once

#include "core/Parameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace orlisk
{

// MicroShift width, then the Space rooms, at the host rate. The section is skipped as a whole
// for blocks it cannot take (no channels, no samples, or more samples than prepared).
struct WidthSpaceDSP
{
    // Message thread, or a prepare the host makes while it does not process. Designs filters,
    // sizes buffers and clears state; the only place that allocates.
    void prepare (double newSampleRate, int newMaxBlockSize);

    // Audio thread only: processes channels 0 .. numChannels - 1 (at most 2) of the block in place,
    // at the host rate.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                  const ParameterSnapshot& params) noexcept;

    double sampleRate = 48000.0;
    int maxBlockSize = 0;
};

} // namespace orlisk
