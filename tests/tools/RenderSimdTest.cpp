// SPDX-License-Identifier: GPL-3.0-or-later
// The render tool on an older machine: forced to the baseline SIMD target, with the C library's own
// AVX and FMA paths switched off as well (what a processor without them runs), it writes the same
// bytes as on this machine's widest target; a bad ORLISK_SIMD says so in one line and renders.

#include "RenderToolFixture.h"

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
    for (const char* program : {"0", "3"})
        for (const char* factor : {"2", "4"})
        {
            SCOPED_TRACE (juce::String ("program ") + program + " x" + factor);
            const juce::StringArray common{path ("in.wav"), "--preset", program, "--oversampling", factor, "--quiet"};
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
