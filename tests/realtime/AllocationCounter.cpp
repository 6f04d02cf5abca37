/*
 * Replaces the C allocation functions and pthread_mutex_lock for the whole binary with versions
 * that bump shared atomic counters before forwarding to the C library. A thread-local flag gates
 * counting, so only the thread that called start() adds to the totals; other threads still pass
 * through these functions but count nothing. start() zeroes both counters and raises the flag,
 * stop() lowers it, and allocations() and locks() read the totals afterwards.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

extern "C"
{
    // The C library's own entry points, called directly so that the overrides below do not recurse
    // into themselves.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void  __libc_free (void*);
}

namespace
{
    // Per-thread, so allocations and locks made by other threads while one thread is counting are
    // ignored.
    thread_local bool countingOnThisThread = false;
    // Shared totals; relaxed increments are enough because only the count matters, not any
    // ordering with other memory.
    std::atomic<std::int64_t> allocationCount { 0 };
    std::atomic<std::int64_t> lockCount { 0 };

    void noteAllocation() noexcept
    {
        if (countingOnThisThread)
            allocationCount.fetch_add (1, std::memory_order_relaxed);
    }
}

void AllocationCounter::start() noexcept
{
    allocationCount = 0;
    lockCount = 0;
    countingOnThisThread = true;
}

void AllocationCounter::stop() noexcept                 { countingOnThisThread = false; }
std::int64_t AllocationCounter::allocations() noexcept  { return allocationCount.load(); }
std::int64_t AllocationCounter::locks() noexcept        { return lockCount.load(); }

extern "C"
{
    void* malloc (size_t size)                    { noteAllocation(); return __libc_malloc (size); }
    void* calloc (size_t count, size_t size)      { noteAllocation(); return __libc_calloc (count, size); }
    void* realloc (void* p, size_t size)          { noteAllocation(); return __libc_realloc (p, size); }
    void* memalign (size_t alignment, size_t size){ noteAllocation(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }
    // Forwarded uncounted: only acquiring memory counts as an allocation.
    void free (void* p)                           { __libc_free (p); }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        using Lock = int (*) (pthread_mutex_t*);
        // Resolved once, on the first call, to the next definition in link order, so the real lock
        // still runs after counting.
        static const Lock realLock = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

        if (countingOnThisThread)
            lockCount.fetch_add (1, std::memory_order_relaxed);

        return realLock (mutex);
    }
}
