/*
 * Draws the connector as a line from near the bottom-left up to the top-left and across to the
 * top-right, ending in a 4-pixel square. Its drawing is cached as an image.
 */
#include "Link.h"

Link::Link()
{
    setBufferedToImage (true);
}

void Link::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    juce::Path line;
    line.startNewSubPath (2.0f, h - 3.0f);
    line.lineTo (2.0f, 2.0f);
    line.lineTo (w - 2.0f, 2.0f);

    g.setColour (juce::Colour (0xffd2d2d2));
    g.strokePath (line, juce::PathStrokeType (1.25f));
    g.fillRect (w - 4.0f, 0.0f, 4.0f, 4.0f);
}
