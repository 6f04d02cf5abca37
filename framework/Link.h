#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The L-shaped connector line drawn between the two big knobs. */
class Link : public juce::Component
{
public:
    Link();

    void paint (juce::Graphics&) override;
};
