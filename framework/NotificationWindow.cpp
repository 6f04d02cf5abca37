/*
 * Hosts the news rows in a viewport and places it so its right edge sits at the anchor, 24 pixels
 * lower. Rows are added through the list, then showWindow sizes the panel from the current row
 * count and fades it in, so rows added after showing keep the old size until the next show. Clicks
 * on the window are counted against the number showWindow was given.
 */
#include "NotificationWindow.h"

namespace vorlan
{

namespace
{
    const juce::Colour panelColour (0xffd2d2d2);
    constexpr int scrollBarThickness = 12;
}

NotificationWindow::NotificationWindow (int panelWidthToUse)
    : panelWidth (panelWidthToUse)
{
    setAlwaysOnTop (true);
    setVisible (false);
    viewport.setScrollBarThickness (scrollBarThickness);
    // The list is a member, so the viewport must not delete it.
    viewport.setViewedComponent (&list, false);
}

NotificationWindow::~NotificationWindow()
{
    animator.cancelAllAnimations (false);
    // Members die in reverse order, so the list goes before the viewport; detaching first keeps
    // the viewport from pointing at a freed list.
    viewport.setViewedComponent (nullptr, false);
}

void NotificationWindow::setAnchor (int x, int y)
{
    anchorX = x;
    anchorY = y;
    layout();
}

void NotificationWindow::clear()
{
    list.clear();
}

void NotificationWindow::addEntry (const juce::String& title, const juce::String& text,
                                   const juce::String& link, const juce::String& id)
{
    list.addEntry (title, text, link, id);
}

void NotificationWindow::showWindow (int clicksNeeded)
{
    const auto rows = list.entries.size();

    // One row gives 66 pixels, two give 130. Three or more also get 130 pixels, scroll bars and
    // the full width, so with three rows the 192-pixel list scrolls.
    panelHeight = rows >= 2 ? 130 : 66;
    widthAdjust = rows > 2 ? 0 : -10;
    viewport.setScrollBarsShown (rows > 2, false);

    layout();
    repaint();
    animator.fadeIn (this, fadeMs);
    clicksToClose = clicksNeeded;
    clickCount = 0;
}

void NotificationWindow::fadeOut()
{
    if (getAlpha() > 0.0f)
        animator.fadeOut (this, fadeMs);
}

void NotificationWindow::layout()
{
    panelX = anchorX - panelWidth;
    panelY = anchorY + 24;

    addAndMakeVisible (viewport);
    viewport.setBounds (panelX + 4, panelY + 4, panelWidth - 6, panelHeight - 8);
    // 6 pixels of viewport inset plus the 12-pixel scroll bar leave the list 18 pixels narrower
    // than the panel.
    list.setSize (panelWidth - 18, NotificationList::rowHeight * list.entries.size());
    viewport.setViewPosition (0, 0);
}

void NotificationWindow::resized()
{
    layout();
}

void NotificationWindow::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.45f));

    const juce::Rectangle<float> box ((float) panelX + 0.5f, (float) panelY + 0.5f,
                                      (float) (panelWidth + widthAdjust - 1), (float) (panelHeight - 1));
    g.setColour (panelColour.withAlpha (0.95f));
    g.fillRoundedRectangle (box, 7.0f);
    g.setColour (panelColour.darker (0.4f).withAlpha (0.45f));
    g.drawRoundedRectangle (box, 7.0f, 1.0f);
}

void NotificationWindow::mouseDown (const juce::MouseEvent&)
{
    ++clickCount;

    // The alpha check skips a fade when the window is already faded out.
    if (clickCount >= clicksToClose && getAlpha() > 0.0f)
        animator.fadeOut (this, fadeMs);
}

} // namespace vorlan
