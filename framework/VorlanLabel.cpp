/*
 * Keeps the base Label's mouse handling, then runs onClick on press and shows a pointing hand when
 * onClick is set.
 */
#include "VorlanLabel.h"

void VorlanLabel::mouseDown (const juce::MouseEvent& e)
{
    juce::Label::mouseDown (e);

    if (onClick)
        onClick();
}

void VorlanLabel::mouseEnter (const juce::MouseEvent& e)
{
    juce::Label::mouseEnter (e);

    if (onClick)
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
}
