// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace orlisk::dsp::simd
{

// The vector width the chain's hot loops run at, chosen once per process from what the processor
// has. Every target gives the same bits: the dispatched code is the same source compiled for a
// wider instruction set, with no FMA (and -ffp-contract=off), no reassociation and lane-wise
// operations only, so a render is byte-identical on any x86-64 machine.
enum class Target
{
    baseline, // x86-64's SSE2: two doubles or four floats per instruction
    avx2, // four doubles or eight floats, three-operand instructions
};

// Whether this build holds an AVX2 variant (GCC or Clang on x86-64 ELF; MinGW cannot keep 32-byte
// values on its stack aligned, so the Windows build runs the baseline).
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(_WIN32)
    #define ORLISK_SIMD_AVX2 1
    #define ORLISK_AVX2_TARGET gnu::target ("avx2")
#else
    #define ORLISK_SIMD_AVX2 0
#endif

// The target in use: ORLISK_SIMD (baseline or avx2) if set, else the widest the processor has.
// An unknown value, or a target the processor or the build lacks, gives one line on stderr and the
// baseline. Any thread; cheap enough to ask once a block.
Target active() noexcept;

// Whether the processor and the build can run `target`.
bool available (Target target) noexcept;

const char* nameOf (Target target) noexcept;

// What ORLISK_SIMD's `value` (null when unset) chooses, given whether AVX2 can run; `warning`
// is what to say (after "ORLISK_SIMD=value: ") when the value is not honoured, else null.
struct Choice
{
    Target target = Target::baseline;
    const char* warning = nullptr;
};
Choice choose (const char* value, bool avx2Runs) noexcept;

// For tests and benchmarks: every later active() answers `target` (which must be available), or the
// choice made at start again after clearForced().
void force (Target target) noexcept;
void clearForced() noexcept;

} // namespace orlisk::dsp::simd

// A hot entry compiled once for each target: `body` is the work (always inlined, so everything it
// calls inline is compiled for the target of its caller), `baseline` and `avx2` its two compiled
// forms, chosen by ORLISK_SIMD_DISPATCH at the entry.
#if ORLISK_SIMD_AVX2
    #define ORLISK_SIMD_DISPATCH(baselineCall, avx2Call)                                                      \
        (::orlisk::dsp::simd::active() == ::orlisk::dsp::simd::Target::avx2 ? (avx2Call) : (baselineCall))
#else
    #define ORLISK_SIMD_DISPATCH(baselineCall, avx2Call) (baselineCall)
#endif

// Declares a class's two compiled forms of one entry, `name##Baseline` and `name##Avx2`, taking
// the parameters given. Their definitions (ORLISK_SIMD_DEFINE) call the entry's body, an inline
// member marked [[gnu::always_inline]], and are flattened, so the body and everything it calls
// inline are compiled for the target.
#if ORLISK_SIMD_AVX2
    #define ORLISK_SIMD_VARIANTS(name, ...)            \
        void name##Baseline (__VA_ARGS__) noexcept;    \
        [[ORLISK_AVX2_TARGET]] void name##Avx2 (__VA_ARGS__) noexcept;
    #define ORLISK_SIMD_DEFINE(Class, name, body, params, args)                      \
        [[gnu::flatten]] void Class::name##Baseline params noexcept { body args; } \
        [[gnu::flatten, ORLISK_AVX2_TARGET]] void Class::name##Avx2 params noexcept { body args; }
    #define ORLISK_SIMD_CALL(name, args) ORLISK_SIMD_DISPATCH (name##Baseline args, name##Avx2 args)
    // As ORLISK_SIMD_DEFINE, for a body that takes its target as a template argument: a loop that
    // widens on AVX2, or a step that keeps the baseline's own form where the wider one would cost it.
    #define ORLISK_SIMD_DEFINE_PER_TARGET(Class, name, body, params, args)                                       \
        [[gnu::flatten]] void Class::name##Baseline params noexcept                                             \
        {                                                                                                       \
            body<::orlisk::dsp::simd::Target::baseline> args;                                                   \
        }                                                                                                       \
        [[gnu::flatten, ORLISK_AVX2_TARGET]] void Class::name##Avx2 params noexcept                             \
        {                                                                                                       \
            body<::orlisk::dsp::simd::Target::avx2> args;                                                       \
        }
#else
    #define ORLISK_SIMD_VARIANTS(name, ...) void name##Baseline (__VA_ARGS__) noexcept;
    #define ORLISK_SIMD_DEFINE(Class, name, body, params, args) \
        [[gnu::flatten]] void Class::name##Baseline params noexcept { body args; }
    #define ORLISK_SIMD_CALL(name, args) name##Baseline args
    #define ORLISK_SIMD_DEFINE_PER_TARGET(Class, name, body, params, args) \
        [[gnu::flatten]] void Class::name##Baseline params noexcept         \
        {                                                                   \
            body<::orlisk::dsp::simd::Target::baseline> args;               \
        }
#endif
