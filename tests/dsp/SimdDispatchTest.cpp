// SPDX-License-Identifier: GPL-3.0-or-later
// What ORLISK_SIMD chooses: the widest target by default, a forced one when it can run, and the
// baseline with one line of warning otherwise.

#include "dsp/SimdDispatch.h"

#include <gtest/gtest.h>

namespace simd = orlisk::dsp::simd;
using simd::Target;

TEST (SimdDispatch, choosesFromTheEnvironmentAndTheProcessor)
{
    struct Case
    {
        const char* value;
        bool avx2Runs;
        Target expected;
        bool warns;
    };
    // Matching is exact and case-sensitive. An unset or empty value picks the widest target that
    // runs, while "AVX2", unknown names such as "avx512" or "sse2", and "avx2" on a processor
    // without it all fall back to the baseline with a warning.
    const Case cases[] = {
        {nullptr, true, Target::avx2, false},    {nullptr, false, Target::baseline, false},
        {"", true, Target::avx2, false},         {"baseline", true, Target::baseline, false},
        {"avx2", true, Target::avx2, false},     {"avx2", false, Target::baseline, true},
        {"AVX2", true, Target::baseline, true},  {"avx512", true, Target::baseline, true},
        {"sse2", false, Target::baseline, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value == nullptr ? "(unset)" : c.value);
        const auto choice = simd::choose (c.value, c.avx2Runs);
        EXPECT_EQ (choice.target, c.expected);
        EXPECT_EQ (choice.warning != nullptr, c.warns);
    }
}

TEST (SimdDispatch, forcingATargetTheMachineLacksRunsTheBaseline)
{
    // Forcing a target the processor cannot run leaves the baseline active, and clearing the force
    // returns to a target the machine can run.
    simd::force (Target::avx2);
    EXPECT_EQ (simd::active(), simd::available (Target::avx2) ? Target::avx2 : Target::baseline);
    simd::force (Target::baseline);
    EXPECT_EQ (simd::active(), Target::baseline);
    simd::clearForced();
    EXPECT_TRUE (simd::available (simd::active()));
}
