#pragma once

#include "VorlanBubble.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

/** The about box: an overlay over the whole window that dims it and shows a light panel
    with the maker's logo, the product name, the version and a few fixed lines. It fades in
    on showWindow and out at the given number of clicks outside the logo; clicking the logo
    again and again brings up a speech bubble. */
class AboutWindow : public juce::Component
{
public:
    AboutWindow();

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;

    void showWindow (int numberOfClicksToClose);
    void fadeOut();
    void layoutContent();

    std::unique_ptr<juce::Drawable> logo;
    std::array<juce::Label, 9> labels;
    vorlan::VorlanBubble bubble;
    juce::ComponentAnimator bubbleAnimator;
    juce::ComponentAnimator animator;
    int panelWidth = 240, panelHeight = 322;
    int panelX = 1, panelY = 1;
    int clickCount = 0;
    int clicksToClose = 1;
    int logoClickCount = 0;

    static constexpr const char* firstBubbleText = "You are uncommonly curious!";

private:
    void centrePanel();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutWindow)
};
