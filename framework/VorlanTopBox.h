#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorlan
{

/** The dark box with curved corners behind groups of top-bar controls; a one-pixel lower
    outline shows under it. Draws only; clicks pass through. */
class VorlanTopBox : public juce::Component
{
public:
    VorlanTopBox();

    void paint (juce::Graphics&) override;

    int cornerRadius = 3;
    juce::Colour fillColour { 0xff1f2020 };
    juce::Colour outlineColour { 0xff000000 };
    juce::Colour lowerOutlineColour { juce::Colour (0xff232526).darker (0.1f) };
};

} // namespace vorlan
