/*
 * Draws the opaque window background, the meter filmstrip and the meter's frame. makeBackground
 * paints at twice scale in window coordinates, using the layout constants to place the plate, the
 * meter box's shadow and the seats of the controls. It adds pixel grain once all drawing is done.
 * makeMeterStrip stacks frames from paintMeterFrame at picture pixels. makeMeterBox draws a bezel
 * with its window cut out and only lightly shaded.
 */
#include "PanelPainter.h"

#include "ArtMath.h"
#include "ArtPalette.h"

namespace artgen
{
namespace
{
using namespace juce;

// Window positions (design pixels, half of the picture's) of what sits on the background.
const Rectangle<float> panelArea (10.0f, 54.0f, 460.0f, 398.0f);
// Its 351 x 66 size matches the outer rectangle that makeMeterBox draws from (0.5, 0.5).
const Rectangle<float> meterBoxArea (64.0f, 71.0f, 351.0f, 66.0f);
const Point<float> mixCentre (134.5f, 212.5f);
const Point<float> balanceCentre (344.5f, 212.5f);
const Point<float> pitchCentre (242.5f, 371.5f);
const Rectangle<float> midSideArea (80.0f, 330.0f, 79.0f, 74.0f);
const Rectangle<float> diffusionArea (320.0f, 330.0f, 79.0f, 74.0f);

// The slot spans 70 percent of the head's 4.5 radius on both sides of the centre, over a shadow
// disc 0.5 larger and 0.8 lower.
void paintScrew (Graphics& g, Point<float> c, float angle)
{
    const float r = 4.5f;
    g.setColour (Colours::black.withAlpha (0.5f));
    g.fillEllipse (c.x - r - 0.5f, c.y - r + 0.3f, 2 * r + 1, 2 * r + 1);
    g.setGradientFill (ColourGradient (Colour (0xff4a4a4d), c.x, c.y - r, Colour (0xff202022), c.x, c.y + r, false));
    g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
    g.setColour (Colour (0xff141415));
    g.strokePath (lineBetween (polar (c, r * 0.7f, angle), polar (c, r * 0.7f, angle + MathConstants<float>::pi)), PathStrokeType (1.2f));
}

// A round recess the knob sits in.
void paintDish (Graphics& g, Point<float> c, float r)
{
    // The dish is dark at the top and lighter at the bottom, the reverse of the plate's gradient,
    // so it reads as sunk.
    g.setGradientFill (ColourGradient (Colour (0xff1c1c1d), c.x, c.y - r, Colour (0xff2a2a2c), c.x, c.y + r, false));
    g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
    // Inner shadow from the top edge, catch light on the lower lip.
    g.setGradientFill (ColourGradient (Colours::black.withAlpha (0.55f), c.x, c.y - r, Colours::black.withAlpha (0.0f), c.x, c.y - r + 10.0f, false));
    // The inner shadow fades out within 10 units of the top edge. The catch-light ring sits half a
    // unit outside the rim and brightens only below the centre.
    g.drawEllipse (c.x - r + 1.0f, c.y - r + 1.0f, 2 * r - 2, 2 * r - 2, 2.0f);
    g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.0f), c.x, c.y, Colours::white.withAlpha (0.09f), c.x, c.y + r, false));
    g.drawEllipse (c.x - r - 0.5f, c.y - r - 0.5f, 2 * r + 1, 2 * r + 1, 1.0f);
}

void paintSeat (Graphics& g, Rectangle<float> button)
{
    // The recess is 4 units larger than the button on every side; its shadow fades over the top 8
    // units and its light edge over the lower half.
    const auto r = button.expanded (4.0f);
    g.setColour (Colour (0xff1e1e1f));
    g.fillRoundedRectangle (r, 10.0f);
    g.setGradientFill (ColourGradient (Colours::black.withAlpha (0.5f), r.getX(), r.getY(), Colours::black.withAlpha (0.0f), r.getX(), r.getY() + 8.0f, false));
    g.drawRoundedRectangle (r.reduced (0.75f), 10.0f, 1.5f);
    g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.0f), r.getX(), r.getCentreY(), Colours::white.withAlpha (0.08f), r.getX(), r.getBottom(), false));
    g.drawRoundedRectangle (r.expanded (0.5f), 10.5f, 1.0f);
}

// A faint fixed-seed grain over the whole picture keeps the large dark areas from banding.
void addGrain (Image& img)
{
    // The fixed seed and the row-by-row order make the grain identical on every run. nextInt (5)
    // gives 0 to 4, so each channel moves by -2 to +2, clamped to 0..255.
    Random random (0x4d75726d);
    Image::BitmapData data (img, Image::BitmapData::readWrite);
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            const int delta = random.nextInt (5) - 2;
            auto c = data.getPixelColour (x, y);
            auto shift = [delta] (uint8 v) { return (uint8) jlimit (0, 255, (int) v + delta); };
            // The colour is rebuilt opaque from its three channels, which is all the RGB
            // background holds.
            data.setPixelColour (x, y, Colour (shift (c.getRed()), shift (c.getGreen()), shift (c.getBlue())));
        }
}

void paintGroove (Graphics& g, float x0, float x1, float y)
{
    g.setColour (Colours::black.withAlpha (0.45f));
    g.fillRect (x0, y, x1 - x0, 1.0f);
    g.setColour (Colours::white.withAlpha (0.05f));
    g.fillRect (x0, y + 1.0f, x1 - x0, 1.0f);
}
} // namespace

Image PanelPainter::makeBackground()
{
    Image img (Image::RGB, backgroundWidth, backgroundHeight, true, SoftwareImageType());
    Graphics g (img);
    // From here on, coordinates are window units, half the picture's.
    g.addTransform (AffineTransform::scale (2.0f));

    // Body of the window.
    g.setGradientFill (ColourGradient (Colour (0xff313133), 0, 46, Colour (0xff232324), 0, 460, false));
    g.fillRect (0.0f, 0.0f, 480.0f, 460.0f);

    // Top bar with its edge.
    g.setGradientFill (ColourGradient (Colour (0xff29292b), 0, 0, Colour (0xff1c1c1d), 0, 46, false));
    g.fillRect (0.0f, 0.0f, 480.0f, 46.0f);
    g.setColour (Colour (0xff0c0c0d));
    // A dark line with a half-unit light line under it marks the bar's edge; at 2x scale they are
    // 2 and 1 picture pixels high.
    g.fillRect (0.0f, 45.5f, 480.0f, 1.0f);
    g.setColour (Colours::white.withAlpha (0.06f));
    g.fillRect (0.0f, 46.5f, 480.0f, 0.5f);

    // The raised front plate that carries every control.
    softShadow (g, panelArea.translated (0, 2.0f), 10.0f, 6.0f, 0.45f);
    g.setGradientFill (ColourGradient (Colour (0xff343437), 0, panelArea.getY(), Colour (0xff28282a), 0, panelArea.getBottom(), false));
    g.fillRoundedRectangle (panelArea, 10.0f);
    {
        // Faint light from the top centre.
        ColourGradient glow (Colours::white.withAlpha (0.045f), 240.0f, 40.0f, Colours::white.withAlpha (0.0f), 240.0f + 300.0f, 40.0f, true);
        g.setGradientFill (glow);
        g.fillRoundedRectangle (panelArea, 10.0f);
    }
    g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.10f), 0, panelArea.getY(), Colours::white.withAlpha (0.0f), 0, panelArea.getY() + 30.0f, false));
    g.drawRoundedRectangle (panelArea.reduced (0.5f), 10.0f, 1.0f);
    g.setColour (Colours::black.withAlpha (0.75f));
    g.drawRoundedRectangle (panelArea.expanded (0.5f), 10.5f, 1.0f);

    // Each screw sits 12 units in from a corner of the plate (x 10 to 470, y 54 to 452), with its
    // own slot angle.
    paintScrew (g, { 22.0f, 66.0f }, 0.6f);
    paintScrew (g, { 458.0f, 66.0f }, 2.1f);
    paintScrew (g, { 22.0f, 440.0f }, 1.3f);
    paintScrew (g, { 458.0f, 440.0f }, 0.2f);

    // The meter floats over the plate.
    softShadow (g, meterBoxArea.translated (0, 3.0f), 7.0f, 7.0f, 0.55f);

    // Seats of the controls.
    paintDish (g, mixCentre, 66.5f);
    paintDish (g, balanceCentre, 66.5f);
    // The pitch switch gets radius 47.5, against 66.5 for the two large knobs.
    paintDish (g, pitchCentre, 47.5f);
    paintSeat (g, midSideArea);
    paintSeat (g, diffusionArea);

    // Section line between the mixer and the switches, open where the link and the pitch switch are.
    paintGroove (g, 30.0f, 200.0f, 304.0f);
    paintGroove (g, 286.0f, 450.0f, 304.0f);

    addGrain (img);
    return img;
}

// level is the lit fraction, from 0 to 1; the frame is drawn unscaled, in picture pixels.
void PanelPainter::paintMeterFrame (Graphics& g, float level)
{
    const float w = (float) meterWidth, h = (float) meterHeight;
    g.setGradientFill (ColourGradient (Colour (0xff161617), 0, 0, Colour (0xff0e0e0f), 0, h, false));
    g.fillRect (0.0f, 0.0f, w, h);

    constexpr int segments = 32;
    const float x0 = 14.0f, x1 = w - 14.0f, gap = 4.0f;
    // 32 segments and 31 gaps of 4 pixels share the width less a 14-pixel margin on each side.
    const float segW = (x1 - x0 - gap * (segments - 1)) / (float) segments;
    const float top = 22.0f, bottom = 72.0f;
    const float lit = level * (float) segments;

    for (int s = 0; s < segments; ++s)
    {
        const Rectangle<float> r (x0 + (float) s * (segW + gap), top, segW, bottom - top);
        g.setColour (Colour (0xff252527));
        g.fillRoundedRectangle (r, 2.0f);
        g.setColour (Colours::white.withAlpha (0.04f));
        g.fillRect (r.withHeight (1.5f).reduced (1.0f, 0.0f));

        // lit counts segments, so each segment gets the part of it below the level. Level 0.51
        // gives lit 16.32: segments 0 to 15 are full, 16 is at 0.32, and the rest keep only their
        // dark base.
        const float amount = jlimit (0.0f, 1.0f, lit - (float) s);
        if (amount <= 0.0f)
            continue;

        // The last four segments, 28 to 31, use the hot colour. Earlier ones blend the accent by s
        // / 32 x 0.35, at most 0.295 for segment 27.
        const Colour base = s >= segments - 4 ? palette::hot : palette::accent.interpolatedWith (Colour (0xffffc46b), (float) s / (float) segments * 0.35f);
        g.setColour (base.withAlpha (0.12f * amount));
        // A faint halo, 5 pixels wider and 7 taller on each side, goes down before the segment
        // itself.
        g.fillRoundedRectangle (r.expanded (5.0f, 7.0f), 6.0f);
        g.setColour (base.withAlpha (amount));
        g.fillRoundedRectangle (r, 2.0f);
        g.setColour (Colours::white.withAlpha (0.25f * amount));
        g.fillRect (r.withHeight (2.0f).reduced (1.0f, 0.0f));
    }

    // Scale marks at every quarter of the bar.
    for (int q = 0; q <= 8; ++q)
    {
        // Nine marks at eighths of the bar; the even ones, on the quarters, are longer and
        // brighter. All of them hang 6 pixels under the segments.
        const float x = x0 + (x1 - x0) * (float) q / 8.0f;
        g.setColour (palette::light.withAlpha (q % 2 == 0 ? 0.35f : 0.18f));
        g.fillRect (x - 1.0f, bottom + 6.0f, 2.0f, q % 2 == 0 ? 8.0f : 5.0f);
    }
}

Image PanelPainter::makeMeterStrip()
{
    Image strip (Image::RGB, meterWidth, meterHeight * meterFrames, true, SoftwareImageType());
    Graphics g (strip);
    // As with the knob strips, each frame is clipped and given its own origin, and the saved state
    // undoes both before the next frame.
    for (int i = 0; i < meterFrames; ++i)
    {
        Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (0, i * meterHeight, meterWidth, meterHeight);
        g.setOrigin (0, i * meterHeight);
        paintMeterFrame (g, (float) i / (float) (meterFrames - 1));
    }
    return strip;
}

Image PanelPainter::makeMeterBox()
{
    Image img (Image::ARGB, meterBoxWidth, meterBoxHeight, true, SoftwareImageType());
    Graphics g (img);
    g.addTransform (AffineTransform::scale (2.0f));

    const Rectangle<float> outer (0.5f, 0.5f, 351.0f, 65.0f);
    const Rectangle<float> window (8.0f, 7.0f, 334.0f, 50.0f);

    Path body;
    body.addRoundedRectangle (outer, 7.0f);
    Path hole;
    hole.addRoundedRectangle (window, 3.0f);
    body.addPath (hole);
    // Even-odd filling turns the inner rectangle into a hole, so the window stays transparent
    // apart from the glass shading below.
    body.setUsingNonZeroWinding (false);

    g.setGradientFill (ColourGradient (Colour (0xff3c3c3f), 0, outer.getY(), Colour (0xff202022), 0, outer.getBottom(), false));
    g.fillPath (body);
    g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.16f), 0, outer.getY(), Colours::white.withAlpha (0.0f), 0, outer.getY() + 12.0f, false));
    g.drawRoundedRectangle (outer.reduced (0.5f), 6.5f, 1.0f);
    g.setColour (Colours::black.withAlpha (0.85f));
    g.drawRoundedRectangle (outer, 7.0f, 1.0f);

    // Bevel around the window.
    g.setColour (Colours::black.withAlpha (0.9f));
    g.drawRoundedRectangle (window.expanded (0.5f), 3.5f, 1.0f);
    g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.0f), 0, window.getY(), Colours::white.withAlpha (0.12f), 0, window.getBottom() + 1.5f, false));
    g.drawRoundedRectangle (window.expanded (1.5f), 4.5f, 1.0f);

    // Glass: inner shadow at the top, a faint reflection in the upper half.
    {
        Graphics::ScopedSaveState save (g);
        // Clipped to the hole, so the shading follows the window's rounded corners and stays off
        // the bezel.
        g.reduceClipRegion (hole);
        g.setGradientFill (ColourGradient (Colours::black.withAlpha (0.6f), 0, window.getY(), Colours::black.withAlpha (0.0f), 0, window.getY() + 6.0f, false));
        g.fillRect (window);
        g.setGradientFill (ColourGradient (Colours::black.withAlpha (0.35f), window.getX(), 0, Colours::black.withAlpha (0.0f), window.getX() + 5.0f, 0, false));
        g.fillRect (window);
        g.setGradientFill (ColourGradient (Colours::black.withAlpha (0.0f), window.getRight() - 5.0f, 0, Colours::black.withAlpha (0.35f), window.getRight(), 0, false));
        g.fillRect (window);
        g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.07f), 0, window.getY(), Colours::white.withAlpha (0.0f), 0, window.getCentreY(), false));
        g.fillRect (window.withHeight (window.getHeight() * 0.5f));
    }
    return img;
}
} // namespace artgen
