// SPDX-License-Identifier: GPL-3.0-or-later
// The chain gives the same bytes on every SIMD target this machine can run (renders split over
// machines of different ages must join without a seam): every factory program at x2 and x4, and
// Denoise and De-hum at work, forced to each target in turn.

#include "dsp/SimdDispatch.h"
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

juce::AudioBuffer<float> render (simd::Target target, int program, int quality, bool cleaning)
{
    simd::force (target);
    HalvernOrliskAudioProcessor processor;
    processor.setCurrentProgram (program);
    processor.setOversamplingQuality (quality);
    if (cleaning) // the programs leave Denoise and De-hum off
        setParameters (processor, {{"denoise", 60.0f}, {"dehum", 3.0f}});
    processor.prepareToPlay (rate, 512);
    auto buffer = stereo (voiceLike (31, rate, length, 0.5f), voiceLike (32, rate, length, 0.5f));
    // Short, odd and full blocks: the settled and the ramping paths, and the oversampler's tails.
    processInBlocks (processor, buffer, {512, 37, 256, 1, 511});
    simd::clearForced();
    return buffer;
}
} // namespace

TEST (SimdTargets, everyTargetGivesTheBaselinesBytes)
{
    if (!simd::available (simd::Target::avx2))
        GTEST_SKIP() << "this machine runs the baseline only";

    HalvernOrliskAudioProcessor probe;
    for (int program = 0; program <= probe.getNumPrograms(); ++program)
        for (const int quality : {0, 1}) // x2, x4
        {
            // After the programs, program 0 with Denoise and De-hum (Auto) at work.
            const bool cleaning = program == probe.getNumPrograms();
            const int loaded = cleaning ? 0 : program;
            SCOPED_TRACE (probe.getProgramName (loaded) + (cleaning ? " cleaning" : "") +
                          (quality == 0 ? " x2" : " x4"));
            const auto baseline = render (simd::Target::baseline, loaded, quality, cleaning);
            const auto wide = render (simd::Target::avx2, loaded, quality, cleaning);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (
                    std::memcmp (baseline.getReadPointer (ch), wide.getReadPointer (ch), sizeof (float) * length), 0)
                    << "channel " << ch;
        }
}
