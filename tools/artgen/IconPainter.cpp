/*
 * Draws the top bar's icon pictures and the padlocks into transparent ARGB images. makeIcon takes
 * the picture size from pixelSize and doubles the Graphics scale so paintGlyph can work in window
 * pixels. It also sets a single colour for the on or off look, and every glyph strokes or fills in
 * that colour. makePadlock draws unscaled in picture pixels, laying a dark outline under the light
 * shackle and body.
 */
#include "IconPainter.h"

#include "ArtMath.h"
#include "ArtPalette.h"

namespace artgen
{
namespace
{
using namespace juce;

void fillDot (Graphics& g, float x, float y, float r)
{
    g.fillEllipse (x - r, y - r, 2 * r, 2 * r);
}

// Icons are drawn in window pixels (half the picture's), on a grid where 1 unit = 1 window pixel.
void paintGlyph (Graphics& g, IconPainter::Icon icon, float w, float h)
{
    // Outline width in window pixels; makeIcon's 2x scale makes it 3.2 picture pixels.
    const float stroke = 1.6f;
    switch (icon)
    {
        case IconPainter::Icon::prev:
        case IconPainter::Icon::next:
        {
            // prev and next share one chevron: prev has its apex above the centre and next is
            // mirrored. For the 42 x 24 picture, w and h are 21 and 12, so prev's apex is at
            // (10.5, 3.5) and its arms end at (6, 8.2) and (15, 8.2).
            const bool up = icon == IconPainter::Icon::prev;
            const float cx = w * 0.5f, cy = h * 0.5f;
            Path p;
            p.startNewSubPath (cx - 4.5f, up ? cy + 2.2f : cy - 2.2f);
            p.lineTo (cx, up ? cy - 2.5f : cy + 2.5f);
            p.lineTo (cx + 4.5f, up ? cy + 2.2f : cy - 2.2f);
            g.strokePath (p, roundStroke (1.8f));
            break;
        }
        case IconPainter::Icon::save:
        {
            // Floppy disk: body with a cut corner, shutter and label.
            Path body;
            // This glyph and every later one use fixed coordinates instead of w and h. The disk
            // spans 6 to 19 of the 25-unit grid, with the top right corner cut straight and the
            // other three rounded by 1.5-unit curves.
            body.startNewSubPath (7.5f, 6.0f);
            body.lineTo (15.8f, 6.0f);
            body.lineTo (19.0f, 9.2f);
            body.lineTo (19.0f, 17.5f);
            body.quadraticTo (19.0f, 19.0f, 17.5f, 19.0f);
            body.lineTo (7.5f, 19.0f);
            body.quadraticTo (6.0f, 19.0f, 6.0f, 17.5f);
            body.lineTo (6.0f, 7.5f);
            body.quadraticTo (6.0f, 6.0f, 7.5f, 6.0f);
            body.closeSubPath();
            g.strokePath (body, PathStrokeType (stroke, PathStrokeType::curved, PathStrokeType::rounded));
            g.fillRoundedRectangle (9.0f, 6.0f, 6.0f, 4.2f, 0.8f);
            g.drawRoundedRectangle (9.2f, 13.0f, 6.6f, 4.6f, 1.0f, 1.3f);
            break;
        }
        case IconPainter::Icon::remove:
        {
            g.strokePath (lineBetween ({ 6.5f, 8.0f }, { 18.5f, 8.0f }), roundStroke (stroke));
            Path handle;
            handle.startNewSubPath (10.0f, 8.0f);
            handle.lineTo (10.5f, 5.8f);
            handle.lineTo (14.5f, 5.8f);
            handle.lineTo (15.0f, 8.0f);
            g.strokePath (handle, roundStroke (1.3f));
            Path can;
            can.startNewSubPath (8.0f, 9.5f);
            can.lineTo (8.9f, 19.2f);
            can.lineTo (16.1f, 19.2f);
            can.lineTo (17.0f, 9.5f);
            g.strokePath (can, roundStroke (stroke));
            g.strokePath (lineBetween ({ 11.2f, 11.5f }, { 11.4f, 17.0f }), roundStroke (1.2f));
            g.strokePath (lineBetween ({ 13.8f, 11.5f }, { 13.6f, 17.0f }), roundStroke (1.2f));
            break;
        }
        case IconPainter::Icon::random:
        {
            g.drawRoundedRectangle (6.3f, 6.3f, 12.4f, 12.4f, 2.8f, stroke);
            const float r = 1.15f;
            fillDot (g, 9.6f, 9.6f, r);
            fillDot (g, 15.4f, 9.6f, r);
            fillDot (g, 12.5f, 12.5f, r);
            fillDot (g, 9.6f, 15.4f, r);
            fillDot (g, 15.4f, 15.4f, r);
            break;
        }
        case IconPainter::Icon::bell:
        {
            Path bell;
            bell.startNewSubPath (4.6f, 14.2f);
            bell.lineTo (15.4f, 14.2f);
            bell.quadraticTo (14.0f, 12.9f, 14.0f, 11.0f);
            bell.lineTo (14.0f, 9.0f);
            bell.cubicTo (14.0f, 6.6f, 12.3f, 4.9f, 10.0f, 4.9f);
            bell.cubicTo (7.7f, 4.9f, 6.0f, 6.6f, 6.0f, 9.0f);
            bell.lineTo (6.0f, 11.0f);
            bell.quadraticTo (6.0f, 12.9f, 4.6f, 14.2f);
            bell.closeSubPath();
            g.fillPath (bell);
            fillDot (g, 10.0f, 4.3f, 1.1f);
            Path clapper;
            // JUCE measures arc angles clockwise from 12 o'clock, so halfPi to 3 halfPi passes 6
            // o'clock; closing the arc gives a half-disc hanging below y 15.3, under the lip at
            // 14.2.
            clapper.addCentredArc (10.0f, 15.3f, 1.9f, 1.9f, 0.0f, MathConstants<float>::halfPi, MathConstants<float>::halfPi * 3.0f, true);
            clapper.closeSubPath();
            g.fillPath (clapper);
            break;
        }
        case IconPainter::Icon::more:
        {
            fillDot (g, 5.0f, 10.0f, 1.7f);
            fillDot (g, 10.0f, 10.0f, 1.7f);
            fillDot (g, 15.0f, 10.0f, 1.7f);
            break;
        }
        case IconPainter::Icon::bypass:
        {
            const Point<float> c (10.0f, 10.6f);
            // The ring leaves 0.68 radians open on each side of angle 0, and the bar from y 3.6 to
            // 9.6 stays above the centre at 10.6.
            g.strokePath (arcPath (c, 5.6f, 0.68f, MathConstants<float>::twoPi - 0.68f), roundStroke (1.8f));
            g.strokePath (lineBetween ({ 10.0f, 3.6f }, { 10.0f, 9.6f }), roundStroke (1.8f));
            break;
        }
        case IconPainter::Icon::lock:
        {
            Path shackle;
            shackle.startNewSubPath (7.0f, 9.5f);
            shackle.lineTo (7.0f, 7.5f);
            // The arc runs from 9 o'clock over the top to 3 o'clock with radius 3 about (10, 7.5),
            // so it meets both legs at x 7 and x 13.
            shackle.addCentredArc (10.0f, 7.5f, 3.0f, 3.0f, 0.0f, -MathConstants<float>::halfPi, MathConstants<float>::halfPi);
            shackle.lineTo (13.0f, 9.5f);
            g.strokePath (shackle, roundStroke (1.7f));
            g.fillRoundedRectangle (5.0f, 9.0f, 10.0f, 8.0f, 1.6f);
            break;
        }
    }
}
} // namespace

// Window sizes are half these: the chevrons are 21 x 12, save, remove and random are 25 x 25, and
// the rest are 20 x 20.
Rectangle<int> IconPainter::pixelSize (Icon icon)
{
    switch (icon)
    {
        case Icon::prev:
        case Icon::next: return { 42, 24 };
        case Icon::save:
        case Icon::remove:
        case Icon::random: return { 50, 50 };
        case Icon::bell:
        case Icon::more:
        case Icon::bypass:
        case Icon::lock: return { 40, 40 };
    }
    // Reached only for a value outside the listed enumerators; it gives a 0 x 0 rectangle.
    return {};
}

Image IconPainter::makeIcon (Icon icon, bool on)
{
    const auto size = pixelSize (icon);
    Image img (Image::ARGB, size.getWidth(), size.getHeight(), true, SoftwareImageType());
    Graphics g (img);
    g.addTransform (AffineTransform::scale (2.0f));
    g.setColour (on ? palette::accent : palette::light.withAlpha (0.82f));
    // Half the picture size is the window size; only the chevrons read it.
    paintGlyph (g, icon, (float) size.getWidth() * 0.5f, (float) size.getHeight() * 0.5f);
    return img;
}

Image IconPainter::makePadlock (bool locked)
{
    Image img (Image::ARGB, 64, 64, true, SoftwareImageType());
    Graphics g (img);

    // The open shackle is lifted out of the body on its right leg.
    const float left = 21.0f, right = 43.0f, top = locked ? 22.0f : 14.0f;
    Path shackle;
    shackle.startNewSubPath (left, 30.0f);
    shackle.lineTo (left, top);
    // Radius 11 about x 32 spans left to right exactly. When locked, the top is 22 and both legs
    // end at 30, inside the body that starts at 28. When open, the top is 14 and the right leg
    // stops at 18, clear of the outlined body's top at 25.5.
    shackle.addCentredArc (32.0f, top, 11.0f, 11.0f, 0.0f, -MathConstants<float>::halfPi, MathConstants<float>::halfPi);
    shackle.lineTo (right, locked ? 30.0f : top + 4.0f);

    // Dark outline first so the lock reads on the light and the dark parts of a knob.
    g.setColour (palette::dark.withAlpha (0.9f));
    // The 11-wide dark stroke under the 6-wide light one leaves a 2.5-pixel rim on each side, the
    // same as the body's expansion.
    g.strokePath (shackle, roundStroke (11.0f));
    const Rectangle<float> body (12.0f, 28.0f, 40.0f, 30.0f);
    g.fillRoundedRectangle (body.expanded (2.5f), 8.0f);

    g.setColour (palette::light);
    g.strokePath (shackle, roundStroke (6.0f));
    g.setColour (locked ? palette::accent : palette::light);
    g.fillRoundedRectangle (body, 6.0f);
    g.setColour (palette::dark);
    // Keyhole: a radius-4 dot with a 4-wide slot running down to y 50.
    fillDot (g, 32.0f, 40.0f, 4.0f);
    g.fillRoundedRectangle (30.0f, 40.0f, 4.0f, 10.0f, 2.0f);
    return img;
}
} // namespace artgen
