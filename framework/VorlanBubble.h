#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorlan
{

/** A speech bubble with one line (or a few) of text, faded in and out by its owner through
    its animator. A click while it is visible fades it out and sends a change message. */
class VorlanBubble : public juce::Component,
                     public juce::ChangeBroadcaster
{
public:
    VorlanBubble();

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    juce::Font font;
    juce::String text;
    juce::ComponentAnimator animator;
};

} // namespace vorlan
