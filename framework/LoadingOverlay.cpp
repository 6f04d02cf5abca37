/*
 * Draws the loading overlay: a translucent fill, a caption with cycling dots and a dashed frame
 * inset 7 pixels.
 */
#include "LoadingOverlay.h"

namespace vorlan
{

LoadingOverlay::LoadingOverlay()
{
    setAlwaysOnTop (true);
}

void LoadingOverlay::timerCallback()
{
    // The dots run ".", "..", "..." and then "", because a fourth dot clears the string.
    dots << ".";
    if (dots.length() > 3)
        dots.clear();
    repaint();
}

void LoadingOverlay::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (juce::Colour (0xffd2d2d2).darker (0.04f).withAlpha (0.55f));

    auto font = g.getCurrentFont();
    font.setHeight (50.0f);
    g.setFont (font);

    const auto colour = juce::Colour (0xff202020).brighter (0.15f);
    g.setColour (colour);
    // The caption is right-aligned in a box that ends at w/2 + 50, and the dots are left-aligned
    // from that point, so the caption stays still while the dots grow.
    g.drawText (caption, 0, h / 2 - 25, w / 2 + 50, 50, juce::Justification::right, true);
    g.drawText (dots, w / 2 + 50, h / 2 - 25, w / 2, 50, juce::Justification::left, true);

    const float dashes[] = { 12.0f, 12.0f };
    const auto left = 7.0f, top = 7.0f, right = (float) w - 7.0f, bottom = (float) h - 7.0f;
    g.drawDashedLine ({ left, top, right, top }, dashes, 2, 5.0f);
    g.drawDashedLine ({ right, top, right, bottom }, dashes, 2, 5.0f);
    g.drawDashedLine ({ right, bottom, left, bottom }, dashes, 2, 5.0f);
    g.drawDashedLine ({ left, bottom, left, top }, dashes, 2, 5.0f);
}

} // namespace vorlan
