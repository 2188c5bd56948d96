#pragma once

#include "core/Parameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace orlisk
{

// The soft voice gate: closes between phrases by up to its range, before the leveler.
struct VoiceGateDSP
{
    // Message thread, or a prepare the host makes while it does not process. Designs filters,
    // sizes buffers and clears state; the only place that allocates.
    void prepare (double newSampleRate, int newMaxBlockSize);

    // Audio thread only: processes channels 0 .. numChannels - 1 (at most 2) of the block in place,
    // at the host rate.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                  const ParameterSnapshot& params) noexcept;

    float reductionDb() const noexcept { return gainReductionDb; }

    double sampleRate = 48000.0;
    int maxBlockSize = 0;
    float gainReductionDb = 0.0f; // dB, 0 to 24; the gate meter value
};

} // namespace orlisk
