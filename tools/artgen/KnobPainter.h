#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artgen
{
// Rotary controls: the two knob filmstrips, the knob's drop shadow and the three-way switch.
class KnobPainter
{
public:
    static constexpr int knobSize = 274;
    static constexpr int knobFrames = 129;
    static constexpr int switchSize = 198;
    static constexpr int switchFrames = 3;

    // Frame i shows the normalised value i / 128; frame 0 is the minimum. The bipolar knob's
    // value arc grows from 12 o'clock (frame 64) towards either end.
    static juce::Image makeKnobStrip (bool bipolar);
    static juce::Image makeKnobShadow();

    // Frames 0, 1 and 2 point at the lower, middle and upper choice (left, top, right).
    static juce::Image makeSwitchStrip();

    static void paintKnob (juce::Graphics&, float value, bool bipolar);
    static void paintSwitch (juce::Graphics&, int position);
};
} // namespace artgen
