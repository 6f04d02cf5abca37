#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artgen
{
// The top bar's icon pictures (double resolution, off and on) and the 64 x 64 padlocks.
class IconPainter
{
public:
    enum class Icon { prev, next, save, remove, random, bell, more, bypass, lock };

    // Pixel size of each icon's picture: twice its size in the window.
    static juce::Rectangle<int> pixelSize (Icon);

    // "on" is the pressed or active look (accent), "off" the resting one.
    static juce::Image makeIcon (Icon, bool on);

    static juce::Image makePadlock (bool locked);
};
} // namespace artgen
