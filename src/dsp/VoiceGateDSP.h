// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/Biquad.h"
#include "dsp/BiquadLanes.h"
#include "dsp/SimdDispatch.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace orlisk
{

// The soft voice gate: a downward expander with hold and hysteresis that turns room noise down
// between phrases, by up to 24 dB. It runs as its own pass over the block, before the low cut.
struct VoiceGateDSP
{
    struct Settings
    {
        float gate = 0.0f; // the `gate` control, 0..100: its threshold, off at or below offBelow
    };

    static constexpr float rangeDb = 24.0f;
    static constexpr float hysteresisDb = 4.0f;
    static constexpr float offBelow = 0.05f;

    // The gate's threshold law, both ways: 0..100 is an open threshold of -70..-25 dBFS.
    static float thresholdDb (float gate) noexcept;
    static float gateForThresholdDb (float thresholdDb) noexcept;

    // Message thread, or a prepare the host makes while it does not process. Designs the detector
    // at the spec's rate, then resets.
    void prepare (const juce::dsp::ProcessSpec& spec);
    // Clears the detector and opens the gate. Allocates nothing.
    void reset() noexcept;

    // Audio thread only: processes channels 0 .. numChannels - 1 (at most 2) of the block in place,
    // at the host rate, as `settings` asks.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    Settings settings;

    float reductionDb() const noexcept { return gainReductionDb; }

    double sampleRate = 48000.0;
    int maxBlockSize = 0;

    dsp::BiquadPair detectorFilters; // 95 Hz high-pass, a channel per lane: rumble must not hold the gate open
    float envelope = 0.0f; // detector envelope, linear
    float gainReductionDb = 0.0f; // dB, 0 to 24; the gate meter value
    int holdCounter = 0; // hold samples left
    bool isOpen = true;

private:
    // process, compiled for each SIMD target (SimdDispatch.h).
    ORLISK_SIMD_VARIANTS (processOn, juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
    void processBody (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
};

} // namespace orlisk
