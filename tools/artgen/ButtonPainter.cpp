/*
 * Paints one button picture, pressed or released, onto a transparent image of the class's width
 * and height. The drawing goes back to front. First comes a drop shadow, then a gradient face,
 * then inner top shading when pressed or a lit upper rim when released, then a dark outline. A
 * lamp that glows in the accent colour when pressed comes next, and last the legend, drawn twice
 * to look embossed.
 */
#include "ButtonPainter.h"

#include "ArtMath.h"
#include "ArtPalette.h"

namespace artgen
{
juce::Image ButtonPainter::makeButton (const juce::String& text, bool on, const juce::Font& font)
{
    using namespace juce;
    // Passing true clears the image, so everything outside the rounded face stays see-through. The
    // face spans x 8 to 151 and y 6 to 138. The unpressed shadow, moved 4 down and spread 6,
    // reaches y 148.
    Image img (Image::ARGB, width, height, true, SoftwareImageType());
    Graphics g (img);

    const Rectangle<float> face (8.0f, 6.0f, 143.0f, 132.0f);
    const float corner = 16.0f;

    // A pressed button sits lower and casts less shadow.
    softShadow (g, face.translated (0, on ? 1.5f : 4.0f), corner, on ? 3.0f : 6.0f, on ? 0.5f : 0.7f);

    g.setGradientFill (ColourGradient (on ? Colour (0xff313134) : Colour (0xff404044), 0, face.getY(),
                                       on ? Colour (0xff29292b) : Colour (0xff28282a), 0, face.getBottom(), false));
    g.fillRoundedRectangle (face, corner);
    if (on)
    {
        // The save state undoes the clip region and the gradient fill when the block ends, so the
        // outline and lamp drawn later are not limited by them.
        Graphics::ScopedSaveState save (g);
        Path clip;
        clip.addRoundedRectangle (face, corner);
        g.reduceClipRegion (clip);
        // A black shade fading out over the top 14 pixels makes the face look sunk in.
        g.setGradientFill (ColourGradient (Colours::black.withAlpha (0.45f), 0, face.getY(), Colours::black.withAlpha (0.0f), 0, face.getY() + 14.0f, false));
        g.fillRect (face);
    }
    else
    {
        // This gradient only colours the stroke that follows, so just the upper rim catches light
        // and fades out within 30 pixels.
        g.setGradientFill (ColourGradient (Colours::white.withAlpha (0.16f), 0, face.getY(), Colours::white.withAlpha (0.0f), 0, face.getY() + 30.0f, false));
        // Shrinking by 1 and using corner minus 1 keeps this rim inside the outer outline.
        g.drawRoundedRectangle (face.reduced (1.0f), corner - 1.0f, 2.0f);
    }
    g.setColour (Colours::black.withAlpha (0.8f));
    g.drawRoundedRectangle (face, corner, 2.0f);

    // Lamp.
    const Rectangle<float> lamp (face.getCentreX() - 20.0f, 24.0f, 40.0f, 9.0f);
    if (on)
    {
        g.setColour (palette::accent.withAlpha (0.10f));
        // Two wider, fainter halos are drawn under the solid lamp to make it glow.
        g.fillRoundedRectangle (lamp.expanded (12.0f, 10.0f), 14.0f);
        g.setColour (palette::accent.withAlpha (0.20f));
        g.fillRoundedRectangle (lamp.expanded (6.0f, 5.0f), 9.0f);
        g.setColour (palette::accent);
        g.fillRoundedRectangle (lamp, 4.5f);
        g.setColour (Colours::white.withAlpha (0.35f));
        // The 40 by 9 lamp at y 24 shrinks to 32 by 4 at y 26.5, and its height is then cut to 2,
        // which leaves a thin glint along the top.
        g.fillRoundedRectangle (lamp.reduced (4.0f, 2.5f).withHeight (2.0f), 1.0f);
    }
    else
    {
        g.setColour (Colour (0xff18181a));
        g.fillRoundedRectangle (lamp, 4.5f);
        g.setColour (Colours::black.withAlpha (0.8f));
        g.drawRoundedRectangle (lamp, 4.5f, 1.0f);
        g.setColour (Colours::white.withAlpha (0.07f));
        g.drawRoundedRectangle (lamp.expanded (1.0f), 5.5f, 1.0f);
    }

    // Legend, embossed.
    const Rectangle<float> legend (face.getX(), 48.0f, face.getWidth(), 70.0f);
    g.setFont (font);
    g.setColour (Colours::black.withAlpha (0.6f));
    // A dark copy 2 pixels lower sits under the main text and gives the embossed edge.
    g.drawText (text, legend.translated (0, 2.0f), Justification::centred, false);
    g.setColour (on ? palette::light : palette::light.withAlpha (0.75f));
    g.drawText (text, legend, Justification::centred, false);
    return img;
}
} // namespace artgen
