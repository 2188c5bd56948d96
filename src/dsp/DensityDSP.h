#pragma once

#include "core/Parameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace orlisk
{

// Colour profiles and the glue compressor, at the oversampled rate.
struct DensityDSP
{
    // Message thread, or a prepare the host makes while it does not process. Designs filters,
    // sizes buffers and clears state; the only place that allocates.
    void prepare (double newSampleRate, int newMaxBlockSize);

    // Audio thread only: processes channels 0 .. numChannels - 1 (at most 2) of the block in place,
    // at the oversampled rate.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                  const ParameterSnapshot& params) noexcept;

    float meterDb() const noexcept { return glueMeterDb; }

    double sampleRate = 48000.0;
    int maxBlockSize = 0;
    float glueMeterDb = 0.0f; // the glue reduction as the meter shows it, dB
};

} // namespace orlisk
