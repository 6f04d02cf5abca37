#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "NotificationList.h"

namespace vorlan
{

/** The news panel: covers the whole window, dims it and shows a rounded box of rows whose
    right edge sits at the anchor, 24 pixels below it. Always on top, hidden until shown;
    fades in and out over 35 ms; a number of clicks outside the rows close it. */
class NotificationWindow : public juce::Component
{
public:
    static constexpr int fadeMs = 35;

    explicit NotificationWindow (int panelWidth);
    ~NotificationWindow() override;

    void setAnchor (int x, int y);
    void clear();
    void addEntry (const juce::String& title, const juce::String& text,
                   const juce::String& link, const juce::String& id);
    /** Sizes the panel for its rows and fades it in; clicksToClose clicks outside close it. */
    void showWindow (int clicksToClose);
    void fadeOut();

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void resized() override;

    // Views for the window and the tests.
    juce::Rectangle<int> getPanelBounds() const noexcept { return { panelX, panelY, panelWidth + widthAdjust, panelHeight }; }
    const juce::Viewport& getViewport() const noexcept   { return viewport; }
    NotificationList& getList() noexcept                  { return list; }

private:
    void layout();

    juce::ComponentAnimator animator;
    juce::Viewport viewport;
    NotificationList list;
    int panelWidth;
    int panelHeight = 72;
    int widthAdjust = 0;
    int panelX = 1, panelY = 1;
    int clickCount = 0, clicksToClose = 1;
    int anchorX = 0, anchorY = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationWindow)
};

} // namespace vorlan
