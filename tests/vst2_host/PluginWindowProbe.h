#pragma once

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
};
