#pragma once

#include "core/Parameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace orlisk
{

// The core voice pass: low cut, leveler, de-esser, Broadcast Fit and Magic EQ, run as one
// loop over the samples with both channels inside it (the detectors are stereo-linked).
// The leveler's 2 ms lookahead delays the whole pass; that delay is part of the reported latency.
struct CoreVoiceDSP
{
    // The lookahead in samples at a rate: 88 at 44.1 kHz, 96 at 48 kHz, 192 at 96 kHz.
    static int lookaheadSamples (double rate) noexcept;

    // Message thread, or a prepare the host makes while it does not process. Designs filters,
    // sizes buffers and clears state; the only place that allocates.
    void prepare (double newSampleRate, int newMaxBlockSize);

    // Audio thread only: processes channels 0 .. numChannels - 1 (at most 2) of the block in place,
    // at the host rate.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                  const ParameterSnapshot& params) noexcept;

    float reductionDb() const noexcept { return levelerGainReductionDb; }

    double sampleRate = 48000.0;
    int maxBlockSize = 0;

    juce::AudioBuffer<float> lookahead; // 2 channels of D + 1 samples
    int lookaheadWritePos = 0;
    float levelerGainReductionDb = 0.0f; // the leveler's total reduction; its meter value
};

} // namespace orlisk
