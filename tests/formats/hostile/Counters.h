// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a plug-in asks of the C library while the counters are armed on this thread: heap calls
// (malloc and its relatives, free) and pthread mutex, condition and read-write lock calls. The test
// binary interposes them; in a sanitizer build the sanitizer owns them and nothing is counted.
namespace orlisk::hostile
{

struct Counts
{
    long heap = 0, locks = 0;
};

// Whether this build counts at all.
bool countersAvailable() noexcept;

// Armed for this thread while alive; counts() is what happened since.
class ScopedCounters
{
public:
    ScopedCounters() noexcept;
    ~ScopedCounters();
    ScopedCounters (const ScopedCounters&) = delete;
    ScopedCounters& operator= (const ScopedCounters&) = delete;
};

Counts counted() noexcept;
void clearCounts() noexcept;

} // namespace orlisk::hostile
