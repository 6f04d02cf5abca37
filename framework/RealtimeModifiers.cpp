/*
 * Answers the modifier and button state from a process-wide optional override when one is set,
 * else from the windowing system, and swaps the buttons for left-handed use.
 */
#include "RealtimeModifiers.h"

namespace vorlan
{

std::optional<juce::ModifierKeys>& RealtimeModifiers::overrideSlot()
{
    // A function-local static, so every caller sees the same override.
    static std::optional<juce::ModifierKeys> slot;
    return slot;
}

juce::ModifierKeys RealtimeModifiers::get()
{
    if (const auto& forced = overrideSlot())
        return *forced;

    return juce::ModifierKeys::getCurrentModifiersRealtime();
}

void RealtimeModifiers::setOverride (std::optional<juce::ModifierKeys> modifiers)
{
    overrideSlot() = modifiers;
}

juce::ModifierKeys RealtimeModifiers::swapForLeftHand (juce::ModifierKeys modifiers)
{
    if (modifiers.isRightButtonDown())
        return modifiers.withoutFlags (juce::ModifierKeys::rightButtonModifier)
                        .withFlags (juce::ModifierKeys::leftButtonModifier);

    // With no button, or only the middle one, the result also gets the right button.
    return modifiers.withoutFlags (juce::ModifierKeys::leftButtonModifier)
                    .withFlags (juce::ModifierKeys::rightButtonModifier);
}

} // namespace vorlan
