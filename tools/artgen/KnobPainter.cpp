/*
 * Draws the rotary knob and the three-way switch one frame at a time, and stacks the frames into
 * tall filmstrips. paintKnob draws the scale, the value ring and its arc, and paintSwitch draws
 * the position marks and a shadow. Both finish with paintBody, which scales the skirt, ridges, cap
 * and pointer by the radius it is given. The strip builders clip and move the origin for each
 * frame, so the painters always draw in one square starting at (0, 0).
 */
#include "KnobPainter.h"

#include "ArtMath.h"
#include "ArtPalette.h"

namespace artgen
{
namespace
{
// The two angles give a 270-degree sweep centred on angle 0, where the bipolar arc starts;
// startAngle is value 0 and endAngle is value 1.
constexpr float startAngle = -0.75f * juce::MathConstants<float>::pi;
constexpr float endAngle = 0.75f * juce::MathConstants<float>::pi;

// Cap, skirt, grip and pointer: shared by the big knobs and the switch, scaled by radius.
void paintBody (juce::Graphics& g, juce::Point<float> c, float radius, float angle, int ridges, float pointerWidth)
{
    using namespace juce;
    const float skirt = radius;
    // For the knob's radius of 92 the cap is 80.04, so the ridges fill the ring from 81.54 to 91.
    const float cap = radius * 0.87f;

    // Skirt, lit from above.
    g.setGradientFill (ColourGradient (Colour (0xff46464a), c.x, c.y - skirt, Colour (0xff141415), c.x, c.y + skirt, false));
    g.fillEllipse (c.x - skirt, c.y - skirt, 2 * skirt, 2 * skirt);

    // Grip ridges turn with the knob.
    for (int k = 0; k < ridges; ++k)
    {
        // Ridges are spaced evenly from the pointer's angle, so they turn with it; the knob's 60
        // ridges sit 6 degrees apart. shade runs from 1 at angle 0 to 0 at pi, giving highlight
        // alphas from 0.10 down to 0.03.
        const float a = angle + MathConstants<float>::twoPi * (float) k / (float) ridges;
        const float shade = 0.5f + 0.5f * std::cos (a);   // brighter where the light hits
        g.setColour (Colours::black.withAlpha (0.45f));
        g.strokePath (lineBetween (polar (c, cap + 1.5f, a), polar (c, skirt - 1.0f, a)), PathStrokeType (radius * 0.022f));
        g.setColour (Colours::white.withAlpha (0.03f + 0.07f * shade));
        const float b = a + 0.012f;
        g.strokePath (lineBetween (polar (c, cap + 1.5f, b), polar (c, skirt - 1.0f, b)), PathStrokeType (radius * 0.012f));
    }

    g.setColour (Colours::black.withAlpha (0.7f));
    g.drawEllipse (c.x - skirt + 0.5f, c.y - skirt + 0.5f, 2 * skirt - 1, 2 * skirt - 1, 1.2f);

    // Shadow of the cap on the skirt.
    g.setColour (Colours::black.withAlpha (0.35f));
    // This disc is the cap grown by 1 and centred 2.5 lower; because it is drawn before the cap,
    // only its lower edge shows.
    g.fillEllipse (c.x - cap - 1, c.y - cap + 1.5f, 2 * cap + 2, 2 * cap + 2);

    // Cap.
    g.setGradientFill (ColourGradient (Colour (0xff3e3e42), c.x, c.y - cap, Colour (0xff232325), c.x, c.y + cap, false));
    g.fillEllipse (c.x - cap, c.y - cap, 2 * cap, 2 * cap);
    {
        ColourGradient sheen (Colours::white.withAlpha (0.10f), c.x - cap * 0.3f, c.y - cap * 0.6f,
                              Colours::white.withAlpha (0.0f), c.x - cap * 0.3f + cap * 1.1f, c.y - cap * 0.6f, true);
        g.setGradientFill (sheen);
        g.fillEllipse (c.x - cap, c.y - cap, 2 * cap, 2 * cap);
    }
    // Rim: light on top, dark below.
    g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.22f), c.x, c.y - cap, Colours::black.withAlpha (0.4f), c.x, c.y + cap, false));
    g.drawEllipse (c.x - cap + 0.75f, c.y - cap + 0.75f, 2 * cap - 1.5f, 2 * cap - 1.5f, 1.5f);

    // Pointer with a small shadow.
    const auto p0 = polar (c, cap * 0.42f, angle);
    const auto p1 = polar (c, cap * 0.86f, angle);
    // The pointer spans 42 to 86 percent of the cap; its shadow is 2 pixels lower and 2 wider, and
    // is drawn first.
    g.setColour (Colours::black.withAlpha (0.45f));
    g.strokePath (lineBetween (p0.translated (0, 2.0f), p1.translated (0, 2.0f)), roundStroke (pointerWidth + 2.0f));
    g.setColour (palette::light);
    g.strokePath (lineBetween (p0, p1), roundStroke (pointerWidth));
}
} // namespace

void KnobPainter::paintKnob (juce::Graphics& g, float value, bool bipolar)
{
    using namespace juce;
    const Point<float> c (knobSize * 0.5f, knobSize * 0.5f);
    // The angle is linear in value: 0.5 gives angle 0.
    const float angle = startAngle + value * (endAngle - startAngle);
    const float ringRadius = 117.0f;

    // Scale dots between the ring and the body.
    for (int t = 0; t <= 10; ++t)
    {
        // Eleven dots sit at tenths of the sweep at radius 102, between the body's edge at 92 and
        // the ring's inner edge at 111.5. The two ends, and the middle on bipolar knobs, are
        // larger.
        const float a = startAngle + (float) t / 10.0f * (endAngle - startAngle);
        const bool major = t == 0 || t == 10 || (bipolar && t == 5);
        const float r = major ? 3.0f : 2.2f;
        const auto p = polar (c, 102.0f, a);
        g.setColour (palette::light.withAlpha (major ? 0.55f : 0.28f));
        g.fillEllipse (p.x - r, p.y - r, 2 * r, 2 * r);
    }

    // Groove of the value ring.
    g.setColour (Colours::white.withAlpha (0.05f));
    g.strokePath (arcPath (c.translated (0, 1.5f), ringRadius, startAngle, endAngle), roundStroke (11.0f));
    g.setColour (palette::groove);
    g.strokePath (arcPath (c, ringRadius, startAngle, endAngle), roundStroke (11.0f));

    // Value arc with a soft glow.
    const float from = bipolar ? 0.0f : startAngle;
    // The ends are ordered so arcPath always gets lo below hi. For example, bipolar value 0.25
    // gives angle -0.375 pi, so the arc runs from there up to 0.
    const float lo = jmin (from, angle), hi = jmax (from, angle);
    // Spans below 0.002 radians draw the start dot instead; this covers unipolar frame 0 and
    // bipolar frame 64 (value 0.5). The next frame already spans 1.5 pi / 128, about 0.037.
    if (hi - lo > 0.002f)
    {
        const auto arc = arcPath (c, ringRadius, lo, hi);
        g.setColour (palette::accent.withAlpha (0.08f));
        g.strokePath (arc, roundStroke (22.0f));
        g.setColour (palette::accent.withAlpha (0.14f));
        g.strokePath (arc, roundStroke (15.0f));
        g.setColour (palette::accent);
        g.strokePath (arc, roundStroke (7.0f));
    }
    else
    {
        // At rest the arc's start still shows as a dot.
        const auto p = polar (c, ringRadius, from);
        g.setColour (palette::accent.withAlpha (0.85f));
        g.fillEllipse (p.x - 3.5f, p.y - 3.5f, 7.0f, 7.0f);
    }

    paintBody (g, c, 92.0f, angle, 60, 7.0f);
}

void KnobPainter::paintSwitch (juce::Graphics& g, int position)
{
    using namespace juce;
    const Point<float> c (switchSize * 0.5f, switchSize * 0.5f);
    const float quarter = 0.25f * MathConstants<float>::pi;
    // Positions 0, 1 and 2 give -45, 0 and +45 degrees; any other position lights no mark.
    const float angle = (float) (position - 1) * quarter;

    for (int k = 0; k < 3; ++k)
    {
        const float a = (float) (k - 1) * quarter;
        const bool on = k == position;
        g.setColour (on ? palette::accent : palette::light.withAlpha (0.35f));
        g.strokePath (lineBetween (polar (c, 80.0f, a), polar (c, 92.0f, a)), roundStroke (on ? 6.0f : 5.0f));
    }

    softRoundShadow (g, c.translated (0, 5.0f), 60.0f, 14.0f, 0.6f);
    paintBody (g, c, 64.0f, angle, 36, 6.0f);
}

juce::Image KnobPainter::makeKnobStrip (bool bipolar)
{
    juce::Image strip (juce::Image::ARGB, knobSize, knobSize * knobFrames, true, juce::SoftwareImageType());
    juce::Graphics g (strip);
    for (int i = 0; i < knobFrames; ++i)
    {
        // Restoring the state each frame matters because setOrigin is relative to the current
        // origin, so without it the offsets would add up. The clip keeps any overhang out of the
        // neighbouring frames.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (0, i * knobSize, knobSize, knobSize);
        g.setOrigin (0, i * knobSize);
        // Frame 0 is value 0, frame 128 is value 1, and frame 64 is exactly 0.5.
        paintKnob (g, (float) i / (float) (knobFrames - 1), bipolar);
    }
    return strip;
}

juce::Image KnobPainter::makeKnobShadow()
{
    using namespace juce;
    Image img (Image::ARGB, knobSize, knobSize, true, SoftwareImageType());
    Graphics g (img);
    const Point<float> c (knobSize * 0.5f, knobSize * 0.5f + 8.0f);
    // A radial shadow centred 8 pixels below the middle with radius 128, fading from 0.75 alpha to
    // clear. Its bottom edge at 273 stays inside the 274-pixel square.
    ColourGradient shade (Colours::black.withAlpha (0.75f), c.x, c.y, Colours::black.withAlpha (0.0f), c.x + 128.0f, c.y, true);
    shade.addColour (0.62, Colours::black.withAlpha (0.6f));
    shade.addColour (0.8, Colours::black.withAlpha (0.22f));
    g.setGradientFill (shade);
    g.fillEllipse (c.x - 128.0f, c.y - 128.0f, 256.0f, 256.0f);
    return img;
}

juce::Image KnobPainter::makeSwitchStrip()
{
    juce::Image strip (juce::Image::ARGB, switchSize, switchSize * switchFrames, true, juce::SoftwareImageType());
    juce::Graphics g (strip);
    for (int i = 0; i < switchFrames; ++i)
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (0, i * switchSize, switchSize, switchSize);
        g.setOrigin (0, i * switchSize);
        paintSwitch (g, i);
    }
    return strip;
}
} // namespace artgen
