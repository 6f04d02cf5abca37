/*
 * Paints a filled box with rounded corners and two outlines; the lower outline is a pixel taller,
 * so only its bottom edge shows.
 */
#include "VorlanTopBox.h"

namespace vorlan
{

VorlanTopBox::VorlanTopBox()
{
    setInterceptsMouseClicks (false, false);
}

void VorlanTopBox::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto corner = (float) cornerRadius;

    g.setColour (fillColour);
    g.fillRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 3.0f, corner);
    g.setColour (lowerOutlineColour);
    // Drawn before the upper outline, which then covers all of it except that extra bottom row.
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, corner, 1.0f);
    g.setColour (outlineColour);
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 3.0f, corner, 1.0f);
}

} // namespace vorlan
