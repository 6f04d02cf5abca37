#pragma once

// JUCE's Linux message loop runs the X display's callback only when the display's socket has
// data to read. Events that Xlib has already read off the socket while it waited for a reply
// (the XSync of a paint that needs a larger image, a geometry query) wait in Xlib's own queue
// until more data happens to arrive. A ConfigureNotify left there keeps an editor that has
// just grown at its old bounds: painted only where it was, until the pointer moves over it.
// The entry layers run this after each of the host's idle calls and timer ticks.
class XEventBacklog final
{
public:
    // Hands the events Xlib holds to JUCE's display callback, until none are left (or a few
    // rounds have passed). Only on JUCE's message thread.
    static void dispatch();

    // Rounds per call: handling events can read more off the socket (each round drains all).
    static constexpr int maxRounds = 8;
};
