#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorlan
{

/** Covers the window while the graphics are regenerated: a dimmed fill, a caption with
    animated dots and a dashed frame. Its owner shows it, hides it and runs its timer. */
class LoadingOverlay : public juce::Component,
                       public juce::Timer
{
public:
    LoadingOverlay();

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    juce::String dots;

    static constexpr const char* caption = "Loading";
};

} // namespace vorlan
