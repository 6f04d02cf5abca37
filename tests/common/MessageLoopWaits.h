#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace juce
{
// JUCE's own step of the Linux message loop (juce_linux_Messaging.cpp); the modal loops that
// would expose runDispatchLoopUntil are switched off in this build.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/** How long a test waits for something to happen before it gives up. A passing test never
    waits this long: the ceiling is generous because a busy machine or a sanitizer build can
    take many times as long as an idle one (under ThreadSanitizer beside other builds, a
    stand-in shell script once took more than 10 s to run). */
inline constexpr int waitCeilingMs = 30000;

/** Runs the message loop on the calling (message) thread until the condition holds or the
    ceiling is reached; returns the condition's last value. */
inline bool pumpMessagesUntil (const std::function<bool()>& condition, int ceilingMs = waitCeilingMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ceilingMs;

    for (;;)
    {
        if (condition())
            return true;

        if (juce::Time::getMillisecondCounter() >= end)
            return condition();

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
}

/** Runs the message loop until a message posted now has been delivered: the queue is first in,
    first out, so every message posted before (async updates, change and action messages, the
    callbacks of dismissed modal components) has been delivered by then. */
inline bool pumpPendingMessages()
{
    // Shared: a wait that gives up must not leave the message a dangling flag.
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return pumpMessagesUntil ([delivered] { return *delivered; });
}

/** Runs the message loop until the pending messages have been delivered and then a timer of
    the given interval, started after them, has ticked. JUCE ticks its timers in the order
    they fall due, the earlier started first among equals: every timer due within the
    interval has ticked by then, so whatever it was to do (or not to do) has had its moment. */
inline bool pumpUntilTimerTicks (int intervalMs)
{
    struct OneShot : juce::Timer
    {
        void timerCallback() override
        {
            stopTimer();
            ticked = true;
        }

        bool ticked = false;
    };

    if (! pumpPendingMessages())
        return false;

    OneShot timer;
    timer.startTimer (intervalMs);
    return pumpMessagesUntil ([&timer] { return timer.ticked; });
}
