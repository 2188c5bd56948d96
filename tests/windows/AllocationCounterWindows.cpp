// SPDX-License-Identifier: GPL-3.0-or-later
// The allocation counter on Windows: the test binaries are linked with --wrap for malloc and its
// relatives (tests/windows/CMakeLists.txt), so every call to them, from our code, JUCE's and the
// statically linked C++ runtime's operator new, passes through here to the C library's own.
#include "support/AllocationCounter.h"

#include <atomic>
#include <cstddef>

#include <malloc.h>

extern "C"
{
void* __real_malloc (size_t);
void* __real_calloc (size_t, size_t);
void* __real_realloc (void*, size_t);
void __real_free (void*);
}

namespace
{
thread_local int countingDepth = 0;
thread_local long allocations = 0;

inline void noteAllocation() noexcept
{
    if (countingDepth > 0)
        ++allocations;
}

// Bytes held by live blocks, all threads together, as the allocator sized them.
std::atomic<long> liveBytes { 0 };

inline void* noteBlock (void* block) noexcept
{
    if (block != nullptr)
        liveBytes.fetch_add ((long) _msize (block), std::memory_order_relaxed);
    return block;
}

inline void forgetBlock (void* block) noexcept
{
    if (block != nullptr)
        liveBytes.fetch_sub ((long) _msize (block), std::memory_order_relaxed);
}
} // namespace

extern "C"
{
void* __wrap_malloc (size_t size)
{
    noteAllocation();
    return noteBlock (__real_malloc (size));
}

void* __wrap_calloc (size_t count, size_t size)
{
    noteAllocation();
    return noteBlock (__real_calloc (count, size));
}

void* __wrap_realloc (void* pointer, size_t size)
{
    noteAllocation();
    forgetBlock (pointer);
    void* block = __real_realloc (pointer, size);
    if (block == nullptr && size > 0)
        noteBlock (pointer); // a failed realloc keeps the old block
    return noteBlock (block);
}

void __wrap_free (void* block)
{
    forgetBlock (block);
    __real_free (block);
}
}

namespace orlisk::test
{

ScopedAllocationCounter::ScopedAllocationCounter() : startCount (allocations) { ++countingDepth; }
ScopedAllocationCounter::~ScopedAllocationCounter() { --countingDepth; }
long ScopedAllocationCounter::count() const { return allocations - startCount; }

long liveHeapBytes() { return liveBytes.load(); }

} // namespace orlisk::test
