// SPDX-License-Identifier: GPL-3.0-or-later
#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>

#include <malloc.h>

// glibc's own entry points, which the replacements below forward to.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace
{
// Plain thread-local counters with initial-exec storage: safe to touch from inside malloc.
__attribute__ ((tls_model ("initial-exec"))) thread_local int countingDepth = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local long allocations = 0;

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
        liveBytes.fetch_add ((long) malloc_usable_size (block), std::memory_order_relaxed);
    return block;
}

inline void forgetBlock (void* block) noexcept
{
    if (block != nullptr)
        liveBytes.fetch_sub ((long) malloc_usable_size (block), std::memory_order_relaxed);
}
} // namespace

extern "C"
{
void* malloc (size_t size) noexcept
{
    noteAllocation();
    return noteBlock (__libc_malloc (size));
}

void* calloc (size_t count, size_t size) noexcept
{
    noteAllocation();
    return noteBlock (__libc_calloc (count, size));
}

void* realloc (void* pointer, size_t size) noexcept
{
    noteAllocation();
    forgetBlock (pointer);
    void* block = __libc_realloc (pointer, size);
    if (block == nullptr && size > 0)
        noteBlock (pointer); // a failed realloc keeps the old block
    return noteBlock (block);
}

void* memalign (size_t alignment, size_t size) noexcept
{
    noteAllocation();
    return noteBlock (__libc_memalign (alignment, size));
}

void* aligned_alloc (size_t alignment, size_t size) noexcept
{
    noteAllocation();
    return noteBlock (__libc_memalign (alignment, size));
}

int posix_memalign (void** result, size_t alignment, size_t size) noexcept
{
    noteAllocation();
    *result = noteBlock (__libc_memalign (alignment, size));
    return *result != nullptr ? 0 : 12; // ENOMEM
}

void free (void* block) noexcept
{
    forgetBlock (block);
    __libc_free (block);
}
}

namespace orlisk::test
{

ScopedAllocationCounter::ScopedAllocationCounter() : startCount (allocations) { ++countingDepth; }
ScopedAllocationCounter::~ScopedAllocationCounter() { --countingDepth; }
long ScopedAllocationCounter::count() const { return allocations - startCount; }

long liveHeapBytes() { return liveBytes.load(); }

} // namespace orlisk::test
