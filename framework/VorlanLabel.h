#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A label that runs onClick when pressed and then shows a pointing hand. */
class VorlanLabel : public juce::Label
{
public:
    using juce::Label::Label;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;

    std::function<void()> onClick;
};
