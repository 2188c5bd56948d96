#pragma once

// Counts heap allocations (every form of operator new) made while an instance is alive. The
// test binary replaces the global allocation functions; outside a counting scope they only
// forward to malloc and free, so other tests are unaffected.

namespace orlisk::test
{

class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount();

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

    // Allocations since construction.
    long count() const noexcept;
};

} // namespace orlisk::test
