// SPDX-License-Identifier: GPL-3.0-or-later
// The render tool on an older machine: forced to the baseline SIMD target, with the C library's own
// AVX and FMA paths switched off as well (what a processor without them runs), it writes the same
// bytes as on this machine's widest target; a bad ORLISK_SIMD says so in one line and renders.

#include "RenderToolFixture.h"

#include <algorithm>
#include <cstdlib>

using namespace orlisk::test;

namespace
{
// Sets environment variables for the tool's runs within one scope.
struct Environment
{
    std::vector<std::string> names;
    Environment (std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& [name, value] : values)
        {
            setenv (name, value, 1);
            names.emplace_back (name);
        }
    }
    ~Environment()
    {
        for (const auto& name : names)
            unsetenv (name.c_str());
    }
};
} // namespace

TEST_F (RenderTool, anOlderMachineWritesTheSameBytes)
{
    writeWav ("in.wav", stereo (voiceLike (41, 48000.0, 144000, 0.5f), voiceLike (42, 48000.0, 144000, 0.5f)), 48000.0,
              32);
    const auto voice = voiceLike (45, 48000.0, 144000, 0.5f);
    juce::AudioBuffer<float> mono (1, (int) voice.size());
    std::copy (voice.begin(), voice.end(), mono.getWritePointer (0));
    writeWav ("mono.wav", mono, 48000.0, 32);
    // The chain at both factors; a podcast master (the loudness meter and the true-peak limiter find
    // its gain); a mono file, which runs one channel where the chain pairs two.
    const struct
    {
        const char* what;
        juce::StringArray args;
    } cases[] = {
        {"program 0 x2", {path ("in.wav"), "--preset", "0", "--oversampling", "2"}},
        {"program 0 x4", {path ("in.wav"), "--preset", "0", "--oversampling", "4"}},
        {"program 3 x2", {path ("in.wav"), "--preset", "3", "--oversampling", "2"}},
        {"program 3 x4", {path ("in.wav"), "--preset", "3", "--oversampling", "4"}},
        {"podcast master", {path ("in.wav"), "--preset", "0", "--target-lufs", "-16", "--true-peak-limit", "-1"}},
        {"mono", {path ("mono.wav"), "--preset", "3", "--oversampling", "4"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto common = c.args;
        common.add ("--quiet");
        auto here = common, older = common;
        here.addArray ({"-o", path ("here.wav")});
        older.addArray ({"-o", path ("older.wav")});
        ASSERT_EQ (run (here).exitCode, 0);
        {
            const Environment oldMachine{{"ORLISK_SIMD", "baseline"},
                                         {"GLIBC_TUNABLES", "glibc.cpu.hwcaps=-AVX2,-FMA,-AVX"}};
            ASSERT_EQ (run (older).exitCode, 0);
        }
        juce::MemoryBlock a, b;
        ASSERT_TRUE (juce::File (path ("here.wav")).loadFileAsData (a));
        ASSERT_TRUE (juce::File (path ("older.wav")).loadFileAsData (b));
        EXPECT_TRUE (a == b);
    }
}

TEST_F (RenderTool, anUnknownSimdTargetWarnsOnceAndRendersOnTheBaseline)
{
    writeWav ("in.wav", stereo (voiceLike (43, 48000.0, 24000, 0.5f), voiceLike (44, 48000.0, 24000, 0.5f)), 48000.0,
              32);
    const Environment bad{{"ORLISK_SIMD", "avx9"}};
    const auto result = run ({path ("in.wav"), "-o", path ("out.wav"), "--quiet"});
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_EQ (result.err.trim(), "ORLISK_SIMD=avx9: not a target (baseline or avx2); running the baseline");
    EXPECT_TRUE (juce::File (path ("out.wav")).existsAsFile());
}
