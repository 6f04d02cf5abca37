#include "Vst2FirstPaint.h"

#include "JuceXDisplay.h"

#include <cstdint>

static_assert (JUCE_VERSION == 0x70005,
               "JUCE 7.0.5's Linux peer sends the component's bounds to its window at the first "
               "paint: check whether the new JUCE still does");

void Vst2FirstPaint::paintEditorIn (void* hostWindow)
{
    auto* display = JuceXDisplay::onMessageThread();

    if (hostWindow == nullptr || display == nullptr)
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
