/*
 * Opens its own X connection, creates and maps a top-level window, and then serves as the host
 * side of the clap.gui extension for a plug-in embedded in that window. The constructor fills the
 * callback table and registers the object with the host as guiWindow; the static callbacks find it
 * again through the host's host_data. Resize, move and screenshot each send their X request, flush
 * it and then poll until the server shows the result or ClapTestHost::waitCeilingMs has passed. If
 * no display could be opened, display stays null and every method returns at once.
 */
#include "ClapHostGuiWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
// Display is kept as void* in the header, so each use is cast back here.
Display* asDisplay (void* d) { return static_cast<Display*> (d); }

// Atomic because Xlib may call the handler on any thread that uses a connection, the plug-in's
// included.
std::atomic<int> xErrors { 0 };

// Xlib's default handler ends the process on any error of any connection, the
// plug-in's included; hosts install their own, and so does this one. (JUCE can
// meet one: an XShm image destroyed before a loaded server handled its attach.)
int countXError (Display*, XErrorEvent*)
{
    // Xlib ignores the handler's return value, so 0 carries no meaning; the error is only counted.
    ++xErrors;
    return 0;
}
} // namespace

int ClapHostGuiWindow::xErrorCount()
{
    return xErrors.load();
}

std::uint32_t ClapHostGuiWindow::Image::pixel (int x, int y) const
{
    // Any coordinate outside the image yields 0xffffffff, which no 0xRRGGBB value can equal
    // because its top byte is set.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0xffffffffu;

    // Rows are packed with three bytes per pixel and no padding; for width 4, pixel (1, 2) starts
    // at byte (2 * 4 + 1) * 3 = 27.
    const auto* p = &rgb[((std::size_t) y * (std::size_t) width + (std::size_t) x) * 3];
    return ((std::uint32_t) p[0] << 16) | ((std::uint32_t) p[1] << 8) | (std::uint32_t) p[2];
}

ClapHostGuiWindow::ClapHostGuiWindow (ClapTestHost& hostToUse, int width, int height, std::uint32_t backgroundRgb)
    : host (hostToUse)
{
    // The callback table is filled before the display is opened, so getExtension hands out a
    // complete table even when no window exists.
    gui.resize_hints_changed = resizeHintsChanged;
    gui.request_resize = requestResize;
    gui.request_show = requestShow;
    gui.request_hide = requestHide;
    gui.closed = closed;
    host.guiWindow = this;

    // The handler is set before XOpenDisplay and applies to every connection in the process, not
    // only this one.
    XSetErrorHandler (countXError);
    auto* d = XOpenDisplay (nullptr);

    if (d == nullptr)
        return;

    display = d;
    const auto screen = DefaultScreen (d);

    // A TrueColor 24-bit screen (Xvfb's) takes 0xRRGGBB as the pixel value.
    window = XCreateSimpleWindow (d, RootWindow (d, screen), 0, 0, (unsigned) width, (unsigned) height, 0,
                                  BlackPixel (d, screen), backgroundRgb);
    XStoreName (d, window, "Murmel CLAP test host");
    // StructureNotifyMask is what makes the server send the MapNotify that the loop below waits
    // for.
    XSelectInput (d, window, StructureNotifyMask);
    XMapWindow (d, window);
    XFlush (d);

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ClapTestHost::waitCeilingMs);

    // Polls every 10 ms for this window's MapNotify; if the ceiling passes first, mapped stays
    // false and isOpen reports false.
    while (! mapped && std::chrono::steady_clock::now() < end)
    {
        XEvent event;

        while (XPending (d) > 0)
        {
            XNextEvent (d, &event);

            if (event.type == MapNotify && event.xmap.window == window)
                mapped = true;
        }

        if (! mapped)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

ClapHostGuiWindow::~ClapHostGuiWindow()
{
    // Detaches only if the host still points here, so a window created later and registered in its
    // place is not unhooked.
    if (host.guiWindow == this)
        host.guiWindow = nullptr;

    if (display != nullptr)
    {
        if (window != 0)
            XDestroyWindow (asDisplay (display), window);

        XCloseDisplay (asDisplay (display));
    }
}

clap_window_t ClapHostGuiWindow::clapWindow() const
{
    // Zero-initialised first so that no field other than api and x11 carries garbage.
    clap_window_t result {};
    result.api = CLAP_WINDOW_API_X11;
    result.x11 = window;
    return result;
}

void ClapHostGuiWindow::drainEvents() const
{
    if (display == nullptr)
        return;

    XEvent event;

    // Pending events are read and dropped, never dispatched; this keeps the queue from growing
    // during the polling loops.
    while (XPending (asDisplay (display)) > 0)
        XNextEvent (asDisplay (display), &event);
}

void ClapHostGuiWindow::resize (int width, int height)
{
    if (display == nullptr)
        return;

    // X rejects a zero width or height, so a request of 0 becomes 1, and the wait below compares
    // against the clamped size.
    width = std::max (1, width);
    height = std::max (1, height);
    XResizeWindow (asDisplay (display), window, (unsigned) width, (unsigned) height);
    // XSync makes sure the server has the request before the loop starts reading sizes back.
    XSync (asDisplay (display), False);

    // The window manager carries out a top-level window's resize: wait for it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ClapTestHost::waitCeilingMs);

    while (size() != std::make_pair (width, height) && std::chrono::steady_clock::now() < end)
    {
        drainEvents();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    drainEvents();
}

std::pair<int, int> ClapHostGuiWindow::size() const
{
    if (display == nullptr)
        return { 0, 0 };

    XWindowAttributes attributes {};
    // Asks the server each time, so the result is the size it currently holds rather than the size
    // last requested.
    XGetWindowAttributes (asDisplay (display), window, &attributes);
    return { attributes.width, attributes.height };
}

bool ClapHostGuiWindow::moveTo (int x, int y)
{
    if (display == nullptr)
        return false;

    auto* d = asDisplay (display);
    // XSync sends the move and waits for the server's reply before the loop starts polling.
    XMoveWindow (d, window, x, y);
    XSync (d, False);

    // The window manager's frame lands at (x, y); the client area lies inside it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ClapTestHost::waitCeilingMs);

    for (;;)
    {
        drainEvents();
        int rootX = 0, rootY = 0;
        Window child = 0;
        // Translates the client area's origin to root coordinates, which is where the window
        // really sits inside any frame.
        XTranslateCoordinates (d, window, DefaultRootWindow (d), 0, 0, &rootX, &rootY, &child);

        // Because of the frame, the client origin is accepted anywhere up to 63 pixels right of
        // and below the target: moveTo (100, 100) succeeds for an origin from (100, 100) to (163,
        // 163).
        if (rootX >= x && rootY >= y && rootX < x + 64 && rootY < y + 64)
            return true;

        if (std::chrono::steady_clock::now() >= end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

std::vector<unsigned long> ClapHostGuiWindow::childWindows() const
{
    std::vector<unsigned long> result;

    if (display == nullptr)
        return result;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    // XQueryTree returns the children in stacking order, bottom-most first; the array belongs to
    // Xlib and is freed with XFree only when it was returned.
    if (XQueryTree (asDisplay (display), window, &root, &parent, &children, &count) != 0 && children != nullptr)
    {
        result.assign (children, children + count);
        XFree (children);
    }

    return result;
}

bool ClapHostGuiWindow::screenshot (Image& image, std::string& error) const
{
    // XSync and the drain let the server finish pending requests before import reads the pixels.
    if (display != nullptr)
        XSync (asDisplay (display), False);

    drainEvents();
    return screenshotOf (window, image, error);
}

bool ClapHostGuiWindow::screenshotUntil (Image& image, const std::function<void()>& pump,
                                         const std::function<bool (const Image&)>& check, std::string& error) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ClapTestHost::waitCeilingMs);

    // The loop is a do-while, so even an expired ceiling still gets one pump and one screenshot;
    // there is no sleep between rounds.
    do
    {
        pump();

        if (! screenshot (image, error))
            return false;

        if (check (image))
            return true;
    }
    while (std::chrono::steady_clock::now() < end);

    return false;
}

bool ClapHostGuiWindow::screenshotOf (unsigned long windowId, Image& image, std::string& error)
{
    char path[] = "/tmp/murmel-clap-gui-XXXXXX";
    // mkstemp creates a file under a unique name; the descriptor is closed at once because only
    // the path is handed on to import.
    const int fd = mkstemp (path);

    if (fd < 0)
    {
        error = "no temporary file";
        return false;
    }

    close (fd);

    char command[512];
    // -depth 8 and the ppm: prefix ask import for binary PPM with one byte per sample, which is
    // the layout the parser below accepts.
    std::snprintf (command, sizeof (command), "import -silent -window 0x%lx -depth 8 ppm:%s 2>/dev/null", windowId, path);
    const int status = std::system (command);

    std::ifstream file (path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    // Reads the PPM header: magic, width, height and maximum value; get() then consumes the single
    // whitespace byte that comes before the pixel data.
    file >> magic >> width >> height >> maxValue;
    file.get();

    // Success needs import to exit with 0, a P6 header with positive dimensions and a maximum of
    // 255, and then exactly width * height * 3 pixel bytes.
    bool ok = status == 0 && file && magic == "P6" && width > 0 && height > 0 && maxValue == 255;

    if (ok)
    {
        image.width = width;
        image.height = height;
        image.rgb.resize ((std::size_t) width * (std::size_t) height * 3);
        file.read (reinterpret_cast<char*> (image.rgb.data()), (std::streamsize) image.rgb.size());
        ok = (std::size_t) file.gcount() == image.rgb.size();
    }

    if (! ok)
        error = "import failed (status " + std::to_string (status) + ", header " + magic + ")";

    // The temporary file is removed whether the read succeeded or failed.
    std::remove (path);
    return ok;
}

const void* ClapHostGuiWindow::getExtension (const char* id) const
{
    // Only clap.gui is offered; the pointer refers to this object's table and stays valid only
    // while the object exists.
    return std::strcmp (id, CLAP_EXT_GUI) == 0 ? &gui : nullptr;
}

ClapHostGuiWindow* ClapHostGuiWindow::self (const clap_host_t* host)
{
    // Expects host_data to point at a ClapTestHost; once the window has detached from the host
    // this returns null.
    return static_cast<ClapTestHost*> (host->host_data)->guiWindow;
}

void ClapHostGuiWindow::resizeHintsChanged (const clap_host_t* host)
{
    if (auto* w = self (host))
        ++w->hintsChangedCalls;
}

bool ClapHostGuiWindow::requestResize (const clap_host_t* host, std::uint32_t width, std::uint32_t height)
{
    // Every request is recorded, including requests that are later refused, so tests can see what
    // the plug-in asked for.
    auto* w = self (host);

    if (w == nullptr)
        return false;

    w->resizeRequests.emplace_back (width, height);

    // A refusal returns false, which tells the plug-in that its size did not change.
    if (! w->acceptResizeRequests)
        return false;

    // Runs synchronously and waits up to the ceiling for the window manager before returning true.
    w->resize ((int) width, (int) height);
    return true;
}
