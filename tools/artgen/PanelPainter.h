#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artgen
{
// The window's background, the level meter's filmstrip and the bezel drawn over it.
class PanelPainter
{
public:
    static constexpr int backgroundWidth = 960;
    static constexpr int backgroundHeight = 920;
    static constexpr int meterWidth = 668;
    static constexpr int meterHeight = 100;
    static constexpr int meterFrames = 129;
    static constexpr int meterBoxWidth = 704;
    static constexpr int meterBoxHeight = 132;

    // Drawn at twice the 480 x 460 window; the controls of the window sit on its marks.
    static juce::Image makeBackground();

    // Frame i shows the level i / 128 of full scale; frame 0 is silence. Opaque (JPEG).
    static juce::Image makeMeterStrip();

    // Bezel whose window (16, 14, 668, 100) is transparent so the meter shows through.
    static juce::Image makeMeterBox();

    static void paintMeterFrame (juce::Graphics&, float level);
};
} // namespace artgen
