// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "DenoiseDSP.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace orlisk
{

// Denoise as the chain runs it: left out while the amount is 0, so the chain's sound and latency
// are what they are without it; in the chain, with its latency, while the amount is above 0.
// Turned on, the stage starts dry (the input delayed exactly) and the output fades from the
// undelayed input to it; turned off, the stage brings its depth back to 0 dB first, then the output
// fades back to the undelayed input and the stage stops. A fade between the input and itself a
// few milliseconds later makes no step.
class DenoiseSection
{
public:
    static constexpr double fadeSeconds = 0.02;

    void prepare (const juce::dsp::ProcessSpec& spec);
    // Snaps to the settings: in (with the stage reset at its amount) or out. Allocates nothing.
    void reset() noexcept;

    // Audio thread: channels 0 .. numChannels - 1 (at most 2) of the block in place.
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    // The stage's latency while the settings want it in, else 0: the latency to report.
    int latencySamples() const noexcept { return stage.settings.amount > 0.0f ? stageLatency : 0; }
    int stageLatencySamples() const noexcept { return stageLatency; }

    // How far the last block's output had moved from the undelayed input to the stage's, per
    // sample (0 out, 1 in): a dry path delayed by as much follows the same fade. Audio thread.
    float mixAt (int sample) const noexcept { return fading ? mix[(size_t) sample] : position; }
    bool fadedThisBlock() const noexcept { return fading; }

    DenoiseDSP stage;

private:
    int stageLatency = 0;
    float position = 0.0f; // 0 out, 1 in
    float fadeStep = 1.0f;
    bool running = false; // the stage processes (in, or on its way in or out)
    bool fading = false;  // the last block's mix moved
    juce::AudioBuffer<float> undelayed;
    std::vector<float> mix;
};

} // namespace orlisk
