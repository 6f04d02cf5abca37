#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artgen
{
// The two switches at the bottom of the window (159 x 148, drawn at half size): a push
// button with a lamp that lights when it is on.
class ButtonPainter
{
public:
    static constexpr int width = 159;
    static constexpr int height = 148;

    static juce::Image makeButton (const juce::String& text, bool on, const juce::Font& font);
};
} // namespace artgen
