#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorlan
{

/** The count badge on the news button: a red rounded box with the count, nothing while the
    count is 0. Clicks pass through. */
class VorlanTopNotificationAmount : public juce::Component
{
public:
    VorlanTopNotificationAmount();

    void paint (juce::Graphics&) override;

    int cornerRadius = 1;
    int count = 0;
    juce::Colour fillColour { 0xffe74f47 };
    juce::Colour outlineColour { 0xff000000 };
    juce::Colour textColour { juce::Colour (0xffffffff).darker (0.05f) };
};

} // namespace vorlan
