// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Parameters.h"
#include "dsp/Biquad.h"
#include "dsp/BiquadLanes.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace orlisk
{

// The soft voice gate: a downward expander with hold and hysteresis that turns room noise down
// between phrases, by up to 24 dB. It runs as its own pass over the block, before the low cut.
struct VoiceGateDSP
{
    static constexpr float rangeDb = 24.0f;
    static constexpr float hysteresisDb = 4.0f;

    // Open threshold in dBFS for a `gate` value: 0..100 maps to -70..-25.
    static float thresholdDb (float gate) noexcept;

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

    dsp::BiquadPair detectorFilters; // 95 Hz high-pass, a channel per lane: rumble must not hold the gate open
    float envelope = 0.0f; // detector envelope, linear
    float gainReductionDb = 0.0f; // dB, 0 to 24; the gate meter value
    int holdCounter = 0; // hold samples left
    bool isOpen = true;
};

} // namespace orlisk
