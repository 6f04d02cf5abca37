#pragma once

#include <cstdint>

/** Counts heap allocations and mutex locks made by the calling thread between start() and
    stop(). The counting versions of malloc & co. and pthread_mutex_lock are interposed for
    the whole test binary; they forward to the C library. */
struct AllocationCounter
{
    static void start() noexcept;
    static void stop() noexcept;
    static std::int64_t allocations() noexcept;
    static std::int64_t locks() noexcept;
};
