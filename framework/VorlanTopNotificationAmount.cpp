/*
 * Paints a filled rounded badge with the count centred in it; clicks go through to what lies
 * beneath.
 */
#include "VorlanTopNotificationAmount.h"

namespace vorlan
{

VorlanTopNotificationAmount::VorlanTopNotificationAmount()
{
    setInterceptsMouseClicks (false, false);
}

void VorlanTopNotificationAmount::paint (juce::Graphics& g)
{
    // A zero or negative count paints nothing, hiding the badge.
    if (count <= 0)
        return;

    g.setColour (fillColour);
    g.fillRoundedRectangle (getLocalBounds().reduced (1).toFloat(), (float) cornerRadius);

    g.setFont (juce::Font (12.0f, juce::Font::plain));
    g.setColour (textColour);
    g.drawText (juce::String (count), getLocalBounds().reduced (2), juce::Justification::centred, true);
}

} // namespace vorlan
