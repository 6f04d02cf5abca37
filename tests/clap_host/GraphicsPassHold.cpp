#include "GraphicsPassHold.h"

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace
{
struct HoldState
{
    // Whether a hold exists: without one the three functions only pass their calls on (the
    // real-time tests count every lock the process takes).
    std::atomic<bool> active { false };
    std::mutex lock;
    std::condition_variable changed;
    bool armed = false;
    bool held = false;
    bool passedThrough = false;
    bool releaseAsked = false;
    bool workerKnown = false;
    pthread_t worker {};
    bool releaseOnWait = false;
    pthread_t waiter {};
    int ceilingMs = 0;
    GraphicsPassHold::Release how = GraphicsPassHold::Release::notYet;
};

HoldState& state()
{
    static HoldState s;
    return s;
}

template <typename Function>
Function real (const char* name)
{
    // The next definition after this executable's: a sanitizer's interceptor or the C library's.
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

// On the plug-in's worker, where it starts its first decoding helper: waits while armed.
void holdIfTheWorker()
{
    auto& s = state();

    if (! s.active)
        return;

    std::unique_lock<std::mutex> l (s.lock);

    if (! s.armed || ! s.workerKnown || ! pthread_equal (s.worker, pthread_self()))
        return;

    s.armed = false;
    s.held = true;
    s.changed.notify_all();

    if (! s.changed.wait_for (l, std::chrono::milliseconds (s.ceilingMs), [&s] { return s.releaseAsked; }))
        s.how = GraphicsPassHold::Release::ceiling;

    s.held = false;
    s.passedThrough = true;
    s.changed.notify_all();
}

void releaseIfTheWaiter()
{
    auto& s = state();

    if (! s.active)
        return;

    const std::lock_guard<std::mutex> l (s.lock);

    if (s.held && s.releaseOnWait && pthread_equal (s.waiter, pthread_self()) && ! s.releaseAsked)
    {
        s.releaseAsked = true;
        s.how = GraphicsPassHold::Release::hostWaited;
        s.changed.notify_all();
    }
}
} // namespace

extern "C" int pthread_setname_np (pthread_t thread, const char* name)
{
    static const auto next = real<int (*) (pthread_t, const char*)> ("pthread_setname_np");

    // JUCE names the worker with more than the 15 characters Linux keeps, so the name is
    // never set; the call is still made, on the worker itself.
    auto& s = state();

    if (s.active && std::strcmp (name, "MurmelGraphicUpdate") == 0 && pthread_equal (thread, pthread_self()))
    {
        const std::lock_guard<std::mutex> l (s.lock);
        s.worker = thread;
        s.workerKnown = true;
    }

    return next (thread, name);
}

extern "C" int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*start) (void*), void* argument)
{
    static const auto next = real<int (*) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*)> ("pthread_create");
    holdIfTheWorker();
    return next (thread, attributes, start, argument);
}

extern "C" int nanosleep (const struct timespec* duration, struct timespec* remaining)
{
    static const auto next = real<int (*) (const struct timespec*, struct timespec*)> ("nanosleep");
    releaseIfTheWaiter();
    return next (duration, remaining);
}

//==============================================================================
GraphicsPassHold::GraphicsPassHold (int ceilingMs)
{
    auto& s = state();
    const std::lock_guard<std::mutex> l (s.lock);
    s.armed = true;
    s.held = false;
    s.passedThrough = false;
    s.releaseAsked = false;
    s.releaseOnWait = false;
    s.ceilingMs = ceilingMs;
    s.how = Release::notYet;
    s.workerKnown = false;
    s.active = true;
}

GraphicsPassHold::~GraphicsPassHold()
{
    auto& s = state();

    {
        const std::lock_guard<std::mutex> l (s.lock);
        s.armed = false;
        s.releaseOnWait = false;
    }

    if (isHeld())
        release();

    // A pass still inside the hold leaves it before the hold is gone.
    std::unique_lock<std::mutex> l (s.lock);
    s.changed.wait (l, [&s] { return ! s.held; });
    s.active = false;
}

bool GraphicsPassHold::isHeld() const
{
    auto& s = state();
    const std::lock_guard<std::mutex> l (s.lock);
    return s.held;
}

bool GraphicsPassHold::passedThrough() const
{
    auto& s = state();
    const std::lock_guard<std::mutex> l (s.lock);
    return s.passedThrough;
}

GraphicsPassHold::Release GraphicsPassHold::howReleased() const
{
    auto& s = state();
    const std::lock_guard<std::mutex> l (s.lock);
    return s.how;
}

void GraphicsPassHold::release()
{
    auto& s = state();
    const std::lock_guard<std::mutex> l (s.lock);

    if (! s.releaseAsked)
    {
        s.releaseAsked = true;
        s.how = Release::byTest;
    }

    s.changed.notify_all();
}

void GraphicsPassHold::releaseWhenThisThreadWaits()
{
    auto& s = state();
    const std::lock_guard<std::mutex> l (s.lock);
    s.waiter = pthread_self();
    s.releaseOnWait = true;
}
