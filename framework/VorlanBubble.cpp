/*
 * Draws a rounded bubble with centred text and fades it out on a click. The constructor leaves it
 * hidden at zero alpha, so its owner must fade it in before a click does anything.
 */
#include "VorlanBubble.h"

namespace vorlan
{

VorlanBubble::VorlanBubble()
{
    setAlwaysOnTop (true);
    setAlpha (0.0f);
    setVisible (false);
}

void VorlanBubble::paint (juce::Graphics& g)
{
    // The half-pixel inset keeps the one-pixel outline, which is centred on the edge of area,
    // inside the component.
    const auto area = juce::Rectangle<float> (0.5f, 0.5f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f);

    g.setColour (findColour (juce::BubbleComponent::backgroundColourId));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (findColour (juce::BubbleComponent::outlineColourId));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);

    g.setFont (font);
    g.setColour (findColour (juce::TooltipWindow::textColourId, true));
    // The text may use as many lines as it has, and at least one even when the text is empty.
    g.drawFittedText (text, getLocalBounds(), juce::Justification::centred, juce::jmax (1, juce::StringArray::fromLines (text).size()), 1.0f);
}

void VorlanBubble::mouseDown (const juce::MouseEvent&)
{
    // A click on a bubble already at zero alpha does nothing and sends no message.
    if (getAlpha() > 0.0f)
    {
        animator.fadeOut (this, 300);
        sendChangeMessage();
    }
}

} // namespace vorlan
