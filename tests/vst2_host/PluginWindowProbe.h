#pragma once

#include <utility>
#include <vector>

/** Looks at X windows through a display connection of the test's own, so what it sees is what
    the X server holds, whatever either JUCE (the host's, the plug-in's) believes. Kept apart
    from the tests: Xlib's macros clash with JUCE and GoogleTest names. */
class PluginWindowProbe
{
public:
    /** True when the window and all its ancestors are mapped. */
    static bool isViewable (unsigned long window);

    /** The one child window of `window`, or 0 when it has none or several. */
    static unsigned long onlyChild (unsigned long window);

    /** The share (0 to 1) of a grid of pixels of the window's top-left width x height area
        that are not black; -1 when the window cannot be read. */
    static double paintedShare (unsigned long window, int width, int height);

    /** The window's size as the server has it; {0, 0} when there is no such window. */
    static std::pair<int, int> size (unsigned long window);

    /** Every pixel (0xRRGGBB) of the window's top-left width x height area, row by row; empty
        when the window cannot be read (not viewable, or the area reaches past what shows). */
    static std::vector<unsigned long> pixels (unsigned long window, int width, int height);
};
