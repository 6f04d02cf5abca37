// Time to paint the filmstrip knob and the level meter 1000 times with JUCE's software
// renderer, at window scale 1.0 and 2.0, the value moving every paint. Measures; gates nothing.

#include "VorlanKnob.h"

#include "BinaryData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
// Paints into one cleared software-backed ARGB image sized to the knob times the scale, rounded (a
// 100 px wide knob at 2.0 gives 200 px), and returns the mean wall time per paint in microseconds,
// setValue included.
double paintMicroseconds (vorlan::VorlanKnob& knob, float scale, int paints)
{
    juce::Image target (juce::Image::ARGB, juce::roundToInt ((float) knob.getWidth() * scale),
                        juce::roundToInt ((float) knob.getHeight() * scale), true, juce::SoftwareImageType());

    const auto start = juce::Time::getHighResolutionTicks();
    for (int i = 0; i < paints; ++i)
    {
        // Cycles through 129 values from 0 to 1: i = 64 gives 0.5, i = 128 gives 1.0, and i = 129
        // starts again at 0.
        knob.setValue ((i % 129) / 128.0, juce::dontSendNotification);
        // A new context for each paint, so the scale transform below applies once and does not
        // pile up from one paint to the next.
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        knob.paintEntireComponent (g, false);
    }
    const auto seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
    return seconds * 1.0e6 / paints;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    // Decoded once from the embedded data, outside every timed loop.
    const auto knobStrip = juce::ImageFileFormat::loadFrom (BinaryData::knob_2_png, (size_t) BinaryData::knob_2_pngSize);
    const auto meterStrip = juce::ImageFileFormat::loadFrom (BinaryData::meter_jpg, (size_t) BinaryData::meter_jpgSize);

    vorlan::VorlanKnob knob ("");
    knob.displayMode = vorlan::VorlanKnob::DisplayMode::meter;
    knob.imageScale = 2;
    // The 129 here matches the 129 values the paint loop cycles through.
    knob.setupWithParameter (nullptr, knobStrip, 129, 0, 0);

    vorlan::VorlanKnob meter ("");
    meter.displayMode = vorlan::VorlanKnob::DisplayMode::meter;
    meter.imageScale = 2;
    meter.setupWithParameter (nullptr, meterStrip, 129, 0, 0);

    // Reference: the same knob drawn from a strip of one frame, the cost floor of one frame.
    vorlan::VorlanKnob single ("");
    single.displayMode = vorlan::VorlanKnob::DisplayMode::meter;
    single.imageScale = 2;
    // createCopy gives the one-frame strip pixels of its own, instead of a view into the full
    // strip.
    single.setupWithParameter (nullptr, knobStrip.getClippedImage ({ 0, 0, 274, 274 }).createCopy(), 1, 0, 0);

    constexpr int paints = 1000;
    std::printf ("widget paint, software renderer, %d paints each (strips %dx%d and %dx%d)\n", paints,
                 knobStrip.getWidth(), knobStrip.getHeight(), meterStrip.getWidth(), meterStrip.getHeight());

    for (float scale : { 1.0f, 2.0f })
    {
        // Its result is discarded, so first-paint costs at each scale stay out of the timed knob
        // run; the meter and the reference get no warm-up of their own.
        paintMicroseconds (knob, scale, 50); // warm-up
        const auto knobUs = paintMicroseconds (knob, scale, paints);
        const auto meterUs = paintMicroseconds (meter, scale, paints);
        std::printf ("scale %.1f: knob %dx%d %.1f us/paint (%.1f ms total), meter %dx%d %.1f us/paint (%.1f ms total)\n",
                     scale, knob.getWidth(), knob.getHeight(), knobUs, knobUs * paints / 1000.0,
                     meter.getWidth(), meter.getHeight(), meterUs, meterUs * paints / 1000.0);
        std::printf ("           one-frame reference %.1f us/paint\n", paintMicroseconds (single, scale, paints));
    }
    return 0;
}
