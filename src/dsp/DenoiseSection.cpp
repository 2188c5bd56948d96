// SPDX-License-Identifier: GPL-3.0-or-later
#include "DenoiseSection.h"

#include <algorithm>

namespace orlisk
{

void DenoiseSection::prepare (const juce::dsp::ProcessSpec& spec)
{
    stage.prepare (spec);
    stageLatency = DenoiseDSP::latencySamples (spec.sampleRate);
    fadeStep = (float) (1.0 / std::max (1.0, fadeSeconds * spec.sampleRate));
    undelayed.setSize (2, (int) spec.maximumBlockSize);
    mix.assign (spec.maximumBlockSize, 0.0f);
    reset();
}

void DenoiseSection::reset() noexcept
{
    running = stage.settings.amount > 0.0f;
    position = running ? 1.0f : 0.0f;
    fading = false;
    stage.reset();
}

void DenoiseSection::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    const int channels = std::min ({ 2, numChannels, undelayed.getNumChannels() });
    fading = false;
    if (channels <= 0 || numSamples <= 0 || numSamples > undelayed.getNumSamples())
        return;

    const bool wanted = stage.settings.amount > 0.0f;
    if (! running)
    {
        if (! wanted)
            return; // out: the chain without the stage, untouched
        // In from out: the stage starts dry, at 0 dB, and moves to its amount from there.
        const float amount = stage.settings.amount;
        stage.settings.amount = 0.0f;
        stage.reset();
        stage.settings.amount = amount;
        running = true;
    }

    // Out only once the stage gives the input delayed exactly again.
    const float target = (wanted || ! stage.restsAtInput()) ? 1.0f : 0.0f;
    const bool moves = position != target;
    if (moves)
        for (int ch = 0; ch < channels; ++ch)
            undelayed.copyFrom (ch, 0, buffer, ch, 0, numSamples);

    stage.process (buffer, channels, numSamples);

    if (! moves)
        return;

    fading = true;
    float m = position;
    for (int i = 0; i < numSamples; ++i)
    {
        m = target > m ? std::min (target, m + fadeStep) : std::max (target, m - fadeStep);
        mix[(size_t) i] = m;
    }
    position = m;
    for (int ch = 0; ch < channels; ++ch)
    {
        float* y = buffer.getWritePointer (ch);
        const float* x = undelayed.getReadPointer (ch);
        for (int i = 0; i < numSamples; ++i)
        {
            // The ends are exact: all input at 0, all stage at 1.
            const float w = mix[(size_t) i];
            y[i] = w <= 0.0f ? x[i] : (w >= 1.0f ? y[i] : x[i] + (y[i] - x[i]) * w);
        }
    }
    if (position <= 0.0f)
        running = false;
}

} // namespace orlisk
