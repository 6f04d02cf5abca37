#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// JUCE's own step of the Linux message loop (juce_linux_Messaging.cpp); the modal loops that
// would expose it are switched off in this build.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/** Runs the message loop on the calling (message) thread until the condition holds or the
    time is up; returns the condition's last value. */
inline bool pumpMessagesUntil (const std::function<bool()>& condition, int timeOutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeOutMs;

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

/** Runs the message loop for the given time. */
inline void pumpMessagesFor (int milliseconds)
{
    pumpMessagesUntil ([] { return false; }, milliseconds);
}
