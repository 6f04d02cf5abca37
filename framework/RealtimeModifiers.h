#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace vorlan
{

/** The modifier keys and mouse buttons as they are right now, which the knob and the button
    read instead of the event's copy. Tests replace the source, since the real one asks the
    windowing system and cannot be driven by synthesised events. Message thread only. */
class RealtimeModifiers
{
public:
    static juce::ModifierKeys get();

    /** While set, get() answers this instead of asking the windowing system. */
    static void setOverride (std::optional<juce::ModifierKeys> modifiers);

    /** The left-handed swap of the knob and the button: a right button becomes the left one,
        and anything else becomes the right one. */
    static juce::ModifierKeys swapForLeftHand (juce::ModifierKeys modifiers);

private:
    static std::optional<juce::ModifierKeys>& overrideSlot();
};

} // namespace vorlan
