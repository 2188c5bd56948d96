// SPDX-License-Identifier: GPL-3.0-or-later
#include "Counters.h"

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang reports sanitizers through __has_feature; the second test below covers GCC, which defines
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__ instead.
#define ORLISK_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORLISK_SANITIZED 1
#endif

namespace orlisk::hostile
{
namespace
{
// The initial-exec model keeps these counters in the static TLS block, so the interposed malloc
// can reach them without the dynamic linker's lazy TLS setup, which may itself allocate. armed is
// a depth, not a flag, so nested ScopedCounters on one thread keep counting until the outermost
// one ends.
__attribute__ ((tls_model ("initial-exec"))) thread_local int armed = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local long heapCalls = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local long lockCalls = 0;
} // namespace

ScopedCounters::ScopedCounters() noexcept { ++armed; }
ScopedCounters::~ScopedCounters() { --armed; }
// Reads this thread's totals since the last clearCounts(), not since a ScopedCounters was made:
// totals keep growing across several armed scopes until cleared.
Counts counted() noexcept { return { heapCalls, lockCalls }; }
void clearCounts() noexcept { heapCalls = lockCalls = 0; }

#ifdef ORLISK_SANITIZED
// Under a sanitizer none of the interposers below are compiled, so the counters stay at zero;
// callers must check this before reading a zero as a pass.
bool countersAvailable() noexcept { return false; }
#else
bool countersAvailable() noexcept { return true; }

// Counts only on the calling thread and only while it is armed; calls made on other threads never
// reach this thread's counters.
inline void noteHeap() noexcept
{
    if (armed > 0)
        ++heapCalls;
}

inline void noteLock() noexcept
{
    if (armed > 0)
        ++lockCalls;
}
#endif
} // namespace orlisk::hostile

#ifndef ORLISK_SANITIZED
#include <dlfcn.h>
#include <pthread.h>

extern "C"
{
// glibc's own allocator entry points, called directly so the replacement malloc family reaches the
// real allocator without any dlsym lookup.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace
{
using MutexCall = int (*) (pthread_mutex_t*);
using MutexTimedCall = int (*) (pthread_mutex_t*, const struct timespec*);
using CondWaitCall = int (*) (pthread_cond_t*, pthread_mutex_t*);
using CondTimedCall = int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
using CondCall = int (*) (pthread_cond_t*);
using RwCall = int (*) (pthread_rwlock_t*);

// RTLD_NEXT finds the next definition after this binary in lookup order, which is the C library's,
// rather than the interposer of the same name defined below.
template <typename Fn> Fn next (const char* name) { return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name)); }

// Resolved once, before main, so that no counted call needs the dynamic linker.
struct Real
{
    MutexCall lock = next<MutexCall> ("pthread_mutex_lock");
    MutexCall trylock = next<MutexCall> ("pthread_mutex_trylock");
    MutexTimedCall timedlock = next<MutexTimedCall> ("pthread_mutex_timedlock");
    MutexCall unlock = next<MutexCall> ("pthread_mutex_unlock");
    CondWaitCall wait = next<CondWaitCall> ("pthread_cond_wait");
    CondTimedCall timedwait = next<CondTimedCall> ("pthread_cond_timedwait");
    CondCall signal = next<CondCall> ("pthread_cond_signal");
    CondCall broadcast = next<CondCall> ("pthread_cond_broadcast");
    RwCall rdlock = next<RwCall> ("pthread_rwlock_rdlock");
    RwCall wrlock = next<RwCall> ("pthread_rwlock_wrlock");
};

const Real& real()
{
    static const Real r;
    return r;
}

// Touching real() during static initialisation constructs Real before main, so no test thread ever
// runs its dlsym calls.
[[maybe_unused]] const Real& resolvedEarly = real();
} // namespace

using orlisk::hostile::noteHeap;
using orlisk::hostile::noteLock;

extern "C"
{
// Each heap entry point counts one call and forwards to glibc; aligned_alloc shares memalign's
// path.
void* malloc (size_t size) noexcept
{
    noteHeap();
    return __libc_malloc (size);
}
void* calloc (size_t count, size_t size) noexcept
{
    noteHeap();
    return __libc_calloc (count, size);
}
void* realloc (void* block, size_t size) noexcept
{
    noteHeap();
    return __libc_realloc (block, size);
}
void* memalign (size_t alignment, size_t size) noexcept
{
    noteHeap();
    return __libc_memalign (alignment, size);
}
void* aligned_alloc (size_t alignment, size_t size) noexcept
{
    noteHeap();
    return __libc_memalign (alignment, size);
}
int posix_memalign (void** block, size_t alignment, size_t size) noexcept
{
    noteHeap();
    *block = __libc_memalign (alignment, size);
    // Returns 0 both on success and when a zero size yielded null; otherwise it returns the ENOMEM
    // value.
    return *block != nullptr || size == 0 ? 0 : 12; // ENOMEM
}
// Only non-null frees are counted, since free(nullptr) does nothing.
void free (void* block) noexcept
{
    if (block != nullptr)
        noteHeap();
    __libc_free (block);
}

int pthread_mutex_lock (pthread_mutex_t* m) noexcept
{
    noteLock();
    return real().lock (m);
}
int pthread_mutex_trylock (pthread_mutex_t* m) noexcept
{
    noteLock();
    return real().trylock (m);
}
int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* t) noexcept
{
    noteLock();
    return real().timedlock (m, t);
}
// Unlocking is forwarded uncounted: each lock is counted once, when it is taken or tried.
int pthread_mutex_unlock (pthread_mutex_t* m) noexcept { return real().unlock (m); }
int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    noteLock();
    return real().wait (c, m);
}
int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    noteLock();
    return real().timedwait (c, m, t);
}
int pthread_cond_signal (pthread_cond_t* c) noexcept
{
    noteLock();
    return real().signal (c);
}
int pthread_cond_broadcast (pthread_cond_t* c) noexcept
{
    noteLock();
    return real().broadcast (c);
}
int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept
{
    noteLock();
    return real().rdlock (l);
}
int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept
{
    noteLock();
    return real().wrlock (l);
}
}
#endif
