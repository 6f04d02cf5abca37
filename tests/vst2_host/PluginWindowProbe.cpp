/*
 * Reads X windows through a short-lived connection: each call opens the default display, asks the
 * server and closes it again, so nothing is kept between calls. Each method returns a neutral
 * value (false, 0, -1, {0, 0} or an empty vector) when the display cannot be opened or the server
 * call fails.
 */
#include "PluginWindowProbe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// Each return path closes the display through this destructor.
struct Connection
{
    Display* display = XOpenDisplay (nullptr);
    ~Connection() { if (display != nullptr) XCloseDisplay (display); }
};
} // namespace

bool PluginWindowProbe::isViewable (unsigned long window)
{
    Connection c;
    XWindowAttributes attributes {};

    return c.display != nullptr
        && XGetWindowAttributes (c.display, (Window) window, &attributes) != 0
        && attributes.map_state == IsViewable;
}

unsigned long PluginWindowProbe::onlyChild (unsigned long window)
{
    Connection c;

    if (c.display == nullptr)
        return 0;

    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (c.display, (Window) window, &root, &parent, &children, &count) == 0)
        return 0;

    // Zero or several children both give 0.
    const auto child = count == 1 ? children[0] : 0;

    if (children != nullptr)
        XFree (children);

    return child;
}

double PluginWindowProbe::paintedShare (unsigned long window, int width, int height)
{
    Connection c;

    if (c.display == nullptr)
        return -1.0;

    // The grid takes every tenth pixel in each direction: 480x460 samples 48 by 46, 2208 pixels.
    // Only the low 24 bits are compared, so any non-zero colour counts as painted.
    auto* image = XGetImage (c.display, (Window) window, 0, 0, (unsigned int) width, (unsigned int) height, AllPlanes, ZPixmap);

    if (image == nullptr)
        return -1.0;

    int samples = 0, painted = 0;

    for (int y = 0; y < height; y += 10)
    {
        for (int x = 0; x < width; x += 10)
        {
            ++samples;

            if ((XGetPixel (image, x, y) & 0xffffff) != 0)
                ++painted;
        }
    }

    XDestroyImage (image);
    // With no samples the share is -1, not 0.
    return samples > 0 ? painted / (double) samples : -1.0;
}

std::pair<int, int> PluginWindowProbe::size (unsigned long window)
{
    Connection c;
    XWindowAttributes attributes {};

    if (c.display == nullptr || XGetWindowAttributes (c.display, (Window) window, &attributes) == 0)
        return { 0, 0 };

    return { attributes.width, attributes.height };
}

std::vector<unsigned long> PluginWindowProbe::pixels (unsigned long window, int width, int height)
{
    Connection c;
    std::vector<unsigned long> result;

    // Sizes of zero or less return empty before any server call.
    if (c.display == nullptr || width <= 0 || height <= 0)
        return result;

    auto* image = XGetImage (c.display, (Window) window, 0, 0, (unsigned int) width, (unsigned int) height, AllPlanes, ZPixmap);

    if (image == nullptr)
        return result;

    result.reserve ((size_t) width * (size_t) height);

    // Rows come outer, so index y * width + x holds pixel (x, y), masked to 24 bits.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            result.push_back (XGetPixel (image, x, y) & 0xffffff);

    XDestroyImage (image);
    return result;
}
