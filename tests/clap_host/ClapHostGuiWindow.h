#pragma once

#include "ClapTestHost.h"

#include "clap/ext/gui.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The host's own top-level X11 window (Xlib, a connection of its own) that a
// plug-in GUI is embedded into, and the host side of clap.gui: a resize the
// plug-in requests is recorded and, when accepted, applied to this window.
// Attaches itself to the host; create it before the plug-in's init.
class ClapHostGuiWindow
{
public:
    struct Image
    {
        int width = 0, height = 0;
        std::vector<std::uint8_t> rgb;

        std::uint32_t pixel (int x, int y) const; // 0xRRGGBB
    };

    ClapHostGuiWindow (ClapTestHost& host, int width, int height, std::uint32_t backgroundRgb);
    ~ClapHostGuiWindow();

    ClapHostGuiWindow (const ClapHostGuiWindow&) = delete;
    ClapHostGuiWindow& operator= (const ClapHostGuiWindow&) = delete;

    // False when no X display could be opened or the window never got mapped.
    bool isOpen() const { return display != nullptr && window != 0 && mapped; }

    clap_window_t clapWindow() const;
    unsigned long windowId() const { return window; }

    void resize (int width, int height);
    std::pair<int, int> size() const;

    // Asks the window manager to move the window (its frame's top left) and waits
    // until it has; false when it did not within the host's wait ceiling.
    bool moveTo (int x, int y);

    // The X windows embedded into this one now (a plug-in's editor), oldest first.
    std::vector<unsigned long> childWindows() const;

    // The window's pixels (its embedded children included), read with
    // ImageMagick's import.
    bool screenshot (Image& image, std::string& error) const;
    static bool screenshotOf (unsigned long windowId, Image& image, std::string& error);

    // Screenshots, running pump before each, until check accepts one (pixels reach the X
    // server a little after the paint) or the host's wait ceiling has passed; the last one
    // is left in image. False with error set when a screenshot could not be taken.
    bool screenshotUntil (Image& image, const std::function<void()>& pump,
                          const std::function<bool (const Image&)>& check, std::string& error) const;

    const void* getExtension (const char* id) const;

    // X errors of any connection in this process so far (they are not fatal here).
    static int xErrorCount();

    bool acceptResizeRequests = true;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resizeRequests;
    int hintsChangedCalls = 0;

private:
    static ClapHostGuiWindow* self (const clap_host_t* host);
    static void resizeHintsChanged (const clap_host_t* host);
    static bool requestResize (const clap_host_t* host, std::uint32_t width, std::uint32_t height);
    static bool requestShow (const clap_host_t*) { return false; }
    static bool requestHide (const clap_host_t*) { return false; }
    static void closed (const clap_host_t*, bool) {}

    void drainEvents() const;

    ClapTestHost& host;
    clap_host_gui_t gui {};
    void* display = nullptr; // Display*, kept out of this header
    unsigned long window = 0;
    bool mapped = false;
};
