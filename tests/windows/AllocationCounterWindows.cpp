// SPDX-License-Identifier: GPL-3.0-or-later
// The allocation counter on Windows: the test binaries are linked with --wrap for malloc and its
// relatives (tests/windows/CMakeLists.txt), so every call to them, from our code, JUCE's and the
// statically linked C++ runtime's operator new, passes through here to the C library's own.
#include "support/AllocationCounter.h"

#include <atomic>
#include <cstddef>

#include <malloc.h>
#include <windows.h>

extern "C"
{
void* __real_malloc (size_t);
void* __real_calloc (size_t, size_t);
void* __real_realloc (void*, size_t);
void __real_free (void*);
}

namespace
{
// Per-thread counters in the system's own thread-local slots: MinGW's thread_local allocates on a
// thread's first use, which would come back here.
class ThreadSlot
{
public:
    intptr_t get() const noexcept { return (intptr_t) TlsGetValue (index()); }
    void set (intptr_t value) const noexcept { TlsSetValue (index(), (void*) value); }

private:
    DWORD index() const noexcept
    {
        auto current = slot.load (std::memory_order_acquire);
        if (current != TLS_OUT_OF_INDEXES)
            return current;
        const auto made = TlsAlloc();
        if (slot.compare_exchange_strong (current, made))
            return made;
        TlsFree (made);
        return current;
    }

    mutable std::atomic<DWORD> slot { TLS_OUT_OF_INDEXES };
};

ThreadSlot countingDepth, allocations;

inline void noteAllocation() noexcept
{
    if (countingDepth.get() > 0)
        allocations.set (allocations.get() + 1);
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

ScopedAllocationCounter::ScopedAllocationCounter() : startCount ((long) allocations.get())
{
    countingDepth.set (countingDepth.get() + 1);
}
ScopedAllocationCounter::~ScopedAllocationCounter() { countingDepth.set (countingDepth.get() - 1); }
long ScopedAllocationCounter::count() const { return (long) allocations.get() - startCount; }

long liveHeapBytes() { return liveBytes.load(); }

} // namespace orlisk::test
