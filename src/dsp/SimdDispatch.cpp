// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimdDispatch.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orlisk::dsp::simd
{

namespace
{
bool processorHasAvx2() noexcept
{
#if ORLISK_SIMD_AVX2
    // The processor's features must be read by __builtin_cpu_init before __builtin_cpu_supports
    // can answer.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
#else
    // A build without AVX2 code answers false, so available() and choose() never pick AVX2 in it.
    return false;
#endif
}

Target chooseAtStart() noexcept
{
    const char* value = std::getenv ("ORLISK_SIMD");
    const Choice choice = choose (value, processorHasAvx2());
    // choose gives a warning only when the value is non-empty, so value is never null in the
    // message.
    if (choice.warning != nullptr)
        std::fprintf (stderr, "ORLISK_SIMD=%s: %s\n", value, choice.warning);
    return choice.target;
}

Target atStart() noexcept
{
    // A function-local static is initialised once, even across threads, so the variable is read
    // and any warning printed at most once per process.
    static const Target target = chooseAtStart();
    return target;
}

// -1 means nothing is forced; otherwise it holds the forced Target's integer value.
std::atomic<int> forced { -1 };
} // namespace

Choice choose (const char* value, bool avx2Runs) noexcept
{
    const Target widest = avx2Runs ? Target::avx2 : Target::baseline;
    // An empty variable counts as unset and picks the widest target; names must match exactly,
    // case included.
    if (value == nullptr || *value == '\0')
        return { widest, nullptr };
    if (std::strcmp (value, "baseline") == 0)
        return { Target::baseline, nullptr };
    if (std::strcmp (value, "avx2") == 0)
    {
        if (avx2Runs)
            return { Target::avx2, nullptr };
        return { Target::baseline,
                 ORLISK_SIMD_AVX2 ? "this processor has no AVX2; running the baseline"
                                  : "this build has no AVX2 code; running the baseline" };
    }
    return { Target::baseline, "not a target (baseline or avx2); running the baseline" };
}

bool available (Target target) noexcept
{
    static const bool avx2 = processorHasAvx2();
    return target == Target::baseline || avx2;
}

Target active() noexcept
{
    const int f = forced.load (std::memory_order_relaxed);
    return f >= 0 ? static_cast<Target> (f) : atStart();
}

const char* nameOf (Target target) noexcept { return target == Target::avx2 ? "avx2" : "baseline"; }

void force (Target target) noexcept
{
    // An unavailable target is stored as 0, the baseline, so active() never answers a target that
    // cannot run.
    forced.store (available (target) ? static_cast<int> (target) : 0, std::memory_order_relaxed);
}

void clearForced() noexcept { forced.store (-1, std::memory_order_relaxed); }

} // namespace orlisk::dsp::simd
