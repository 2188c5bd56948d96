// SPDX-License-Identifier: GPL-3.0-or-later
// The chain gives the same bytes on every SIMD target this machine can run (renders split over
// machines of different ages must join without a seam): every factory program at x2 and x4,
// Denoise and De-hum at work, and controls moved halfway (a new colour profile, room and width
// mode fade in while the levels ramp), forced to each target in turn.

#include "dsp/SimdDispatch.h"
#include "support/NoiseMaterial.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace orlisk::test;
namespace simd = orlisk::dsp::simd;

namespace
{
constexpr double rate = 48000.0;
constexpr int length = 144000; // 3 s

enum class Extra
{
    none,
    cleaning, // Denoise and De-hum (50 Hz) over a voice with hum, which the programs leave off
    moving,   // controls moved halfway
};

juce::AudioBuffer<float> render (simd::Target target, int program, int quality, Extra extra)
{
    simd::force (target);
    HalvernOrliskAudioProcessor processor;
    processor.setCurrentProgram (program);
    processor.setOversamplingQuality (quality);
    if (extra == Extra::cleaning)
        setParameters (processor, {{"denoise", 100.0f}, {"dehum", 1.0f}});
    processor.prepareToPlay (rate, 512);
    auto left = voiceLike (31, rate, length, 0.5f), right = voiceLike (32, rate, length, 0.5f);
    if (extra == Extra::cleaning)
    {
        // Hum under the voice and in its pauses: De-hum learns, subtracts and takes back at onsets.
        const auto mains = orlisk::test::material::makeNoise (orlisk::test::material::Noise::hum, 7, rate, length);
        for (int i = 0; i < length; ++i)
        {
            left[(size_t) i] += 0.01f * mains[(size_t) i];
            right[(size_t) i] += 0.008f * mains[(size_t) i];
        }
    }
    auto buffer = stereo (left, right);
    // Short, odd and full blocks: the settled and the ramping paths, and the oversampler's tails.
    const std::vector<int> blocks{512, 37, 256, 1, 511};
    if (extra != Extra::moving)
        processInBlocks (processor, buffer, blocks);
    else
    {
        const int half = length / 2;
        juce::AudioBuffer<float> first (buffer.getArrayOfWritePointers(), 2, 0, half);
        juce::AudioBuffer<float> second (buffer.getArrayOfWritePointers(), 2, half, length - half);
        processInBlocks (processor, first, blocks);
        setParameters (processor, {{"colorType", 4.0f},
                                   {"roomMode", 2.0f},
                                   {"microShiftMode", 0.0f},
                                   {"eqMode", 2.0f},
                                   {"compress", 80.0f},
                                   {"glue", 20.0f}});
        processInBlocks (processor, second, blocks);
    }
    simd::clearForced();
    return buffer;
}
} // namespace

TEST (SimdTargets, everyTargetGivesTheBaselinesBytes)
{
    if (!simd::available (simd::Target::avx2))
        GTEST_SKIP() << "this machine runs the baseline only";

    HalvernOrliskAudioProcessor probe;
    const int programs = probe.getNumPrograms();
    for (int program = 0; program < programs + 2; ++program)
        for (const int quality : {0, 1}) // x2, x4
        {
            // After the programs, program 0 with Denoise and De-hum at work, then with controls moving.
            const Extra extra = program < programs    ? Extra::none
                                : program == programs ? Extra::cleaning
                                                      : Extra::moving;
            const int loaded = program < programs ? program : 0;
            SCOPED_TRACE (probe.getProgramName (loaded) + (extra == Extra::cleaning ? " cleaning" : "") +
                          (extra == Extra::moving ? " moving" : "") + (quality == 0 ? " x2" : " x4"));
            const auto baseline = render (simd::Target::baseline, loaded, quality, extra);
            const auto wide = render (simd::Target::avx2, loaded, quality, extra);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (
                    std::memcmp (baseline.getReadPointer (ch), wide.getReadPointer (ch), sizeof (float) * length), 0)
                    << "channel " << ch;
        }
}
