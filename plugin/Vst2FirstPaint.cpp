#include "Vst2FirstPaint.h"

#include <cstdint>

// JUCE's window system and its X11 function table, declared by JUCE's own header when asked.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

static_assert (JUCE_VERSION == 0x70005,
               "JUCE 7.0.5's Linux peer sends the component's bounds to its window at the first "
               "paint: check whether the new JUCE still does");

void Vst2FirstPaint::paintEditorIn (void* hostWindow)
{
    if (hostWindow == nullptr || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    const auto host = (::Window) reinterpret_cast<std::uintptr_t> (hostWindow);
    bool painted = false;

    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
    {
        auto* peer = juce::ComponentPeer::getPeer (i);
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;

        {
            juce::XWindowSystemUtilities::ScopedXLock xLock;

            if (x11->xQueryTree (display, (::Window) peer->getNativeHandle(), &root, &parent, &children, &count) == 0)
                continue;

            if (children != nullptr)
                x11->xFree (children);
        }

        if (parent != host)
            continue;

        peer->getComponent().repaint();
        peer->performAnyPendingRepaintsNow();
        painted = true;
    }

    // What the paint sent (the window's size among it) is applied before the host goes on:
    // held back in Xlib's buffer, it would reach the server after the host's next resize.
    if (painted)
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        x11->xSync (display, False);
    }
}
