// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/KWeighting.h"

#include <algorithm>
#include <array>

namespace orlisk::dsp
{

// The loudness of the voice alone, for Auto Level's loudness target: K-weighted 400 ms blocks every
// 100 ms, as the loudness standard measures, gated twice as its integrated loudness is: a block
// counts only over -70 LUFS and no more than 10 LU under the recent level of everything over that.
// Pauses and room noise therefore leave the figure where the voice put it. The figure follows the
// voice slowly: a running mean over the first blocks, then a mean over about the last 10 s of voice.
class VoiceLoudness
{
public:
    void prepare (double hostRate) noexcept
    {
        weighting = KWeighting::design (hostRate);
        stepSamples = std::max (1, (int) (hostRate * 0.1 + 0.5));
        reset();
    }

    void reset() noexcept
    {
        filters = {};
        stepEnergy = 0.0;
        samplesIntoStep = 0;
        recent.fill (0.0);
        ringPos = steps = 0;
        levelEnergy = voiceEnergy = 0.0;
        levelBlocks = voiceBlocks = 0;
    }

    // Audio thread only: numSamples host-rate samples of each channel, read as every stride-th
    // sample of an oversampled block.
    void add (float* const* channels, int numChannels, int numSamples, int stride) noexcept
    {
        int start = 0;
        while (start < numSamples)
        {
            const int n = std::min (numSamples - start, stepSamples - samplesIntoStep);
            for (int ch = 0; ch < numChannels; ++ch)
                stepEnergy += filters[(size_t) ch].addSquares (weighting, channels[ch] + start * stride, n, stride);
            start += n;
            samplesIntoStep += n;
            if (samplesIntoStep == stepSamples)
                endStep();
        }
    }

    bool hasVoice() const noexcept { return voiceBlocks > 0; }
    double voiceLufs() const noexcept { return loudnessOfEnergy (voiceEnergy); }

private:
    void endStep() noexcept
    {
        samplesIntoStep = 0;
        recent[(size_t) ringPos] = stepEnergy;
        ringPos = (ringPos + 1) % (int) recent.size();
        stepEnergy = 0.0;
        for (auto& f : filters)
            f.flushTiny();
        if (++steps < (int) recent.size())
            return;

        double block = 0.0;
        for (const auto e : recent)
            block += e;
        block /= (double) recent.size() * stepSamples;

        constexpr double absoluteGate = 1.1724653045822963e-7; // -70 LUFS
        constexpr double relativeGate = 0.1;                    // -10 LU
        constexpr int memoryBlocks = 100;                       // 10 s of 100 ms steps
        if (block < absoluteGate)
            return;
        levelBlocks = std::min (levelBlocks + 1, memoryBlocks);
        levelEnergy += (block - levelEnergy) / levelBlocks;
        if (block < relativeGate * levelEnergy)
            return;
        voiceBlocks = std::min (voiceBlocks + 1, memoryBlocks);
        voiceEnergy += (block - voiceEnergy) / voiceBlocks;
    }

    KWeighting weighting;
    std::array<KWeightingState, 2> filters {};
    double stepEnergy = 0.0;
    int stepSamples = 4800, samplesIntoStep = 0;
    std::array<double, 4> recent {};
    int ringPos = 0, steps = 0;
    double levelEnergy = 0.0, voiceEnergy = 0.0;
    int levelBlocks = 0, voiceBlocks = 0;
};

} // namespace orlisk::dsp
