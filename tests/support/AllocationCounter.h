// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Counts heap allocations made by this thread while an instance is alive. The test binary
// interposes malloc and its relatives, so allocations through new, JUCE's HeapBlock and the C
// library are all seen.

namespace orlisk::test
{

class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    long count() const;

private:
    long startCount;
};

// Bytes held by all live heap blocks of the process, for tests that look for leaks.
long liveHeapBytes();

} // namespace orlisk::test
