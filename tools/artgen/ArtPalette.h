#pragma once

#include <juce_graphics/juce_graphics.h>

// The product's palette, shared by every generated picture so that the knobs, panels and
// icons read as one set.
namespace artgen::palette
{
inline const juce::Colour dark { 0xff202020 };
inline const juce::Colour light { 0xffd2d2d2 };
inline const juce::Colour accent { 0xfff2a63b };
inline const juce::Colour hot { 0xffff7043 };
inline const juce::Colour windowFill { 0xff2c2c2d };
inline const juce::Colour groove { 0xff151516 };
} // namespace artgen::palette
