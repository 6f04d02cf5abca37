/*
 * Drains events already waiting in Xlib's queue by calling JUCE's display callback directly,
 * checking that queue under the X lock before each of at most maxRounds calls.
 */
#include "XEventBacklog.h"

#include "JuceXDisplay.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

static_assert (JUCE_VERSION == 0x70005,
               "JUCE 7.0.5's Linux run loop calls the X display's callback only when its socket "
               "is readable: check whether the new JUCE still does");

void XEventBacklog::dispatch()
{
    auto* display = JuceXDisplay::onMessageThread();

    if (display == nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    const auto fd = x11->xConnectionNumber (display);

    for (int round = 0; round < maxRounds; ++round)
    {
        {
            juce::XWindowSystemUtilities::ScopedXLock xLock;

            // QueuedAlready counts only the events Xlib holds, without reading the socket or
            // flushing, so this check cannot block.
            if (x11->xEventsQueued (display, QueuedAlready) == 0)
                return;
        }

        // JUCE's own callback for the display: it takes every event Xlib holds.
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
    }
}
