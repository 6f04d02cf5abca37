// Developer aid, not part of the build's output: lays the generated pictures out the way the
// plug-in window places them (at 1x and 2x) and writes contact sheets to look at.
//   murmel-artpreview <generated folder> <icon folder> <output folder>

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
using namespace juce;

// Set by main before any call to load or icon; every file name used below is looked up inside
// these folders.
File folder, icons;
Typeface::Ptr bold, regular;

// On failure the name goes to stderr and the invalid image is returned, so a missing asset is
// reported without stopping the run.
Image load (const String& name)
{
    auto img = ImageFileFormat::loadFrom (folder.getChildFile (name));
    if (! img.isValid())
        std::cerr << "cannot load " << name << std::endl;
    return img;
}

// Returns null when the SVG cannot be parsed. Black parts are recoloured, so the icons are
// expected to be drawn in black.
std::unique_ptr<Drawable> icon (const String& name, Colour colour)
{
    auto d = Drawable::createFromSVGFile (icons.getChildFile (name));
    if (d != nullptr)
        d->replaceColour (Colours::black, colour);
    return d;
}

// Treats the strip as a vertical filmstrip: frame n's source rows start at n * frameH, so knob
// frame 64 with frameH 274 begins at row 17536. The destination is truncated to whole pixels.
void drawFrame (Graphics& g, const Image& strip, int frameH, int frame, Rectangle<float> dest)
{
    g.drawImage (strip, (int) dest.getX(), (int) dest.getY(), (int) dest.getWidth(), (int) dest.getHeight(),
                 0, frame * frameH, strip.getWidth(), frameH);
}

// The fill is inset by 1 pixel. The lighter translucent outline is 1 pixel taller than the dark
// one drawn over it, so it only shows as a line along the bottom edge.
void topBox (Graphics& g, Rectangle<float> b)
{
    const float w = b.getWidth(), h = b.getHeight();
    g.setColour (Colour (0xff232323));
    g.fillRoundedRectangle (b.getX() + 1, b.getY() + 1, w - 2, h - 3, 3.0f);
    g.setColour (Colour (0xff333535).withAlpha (0.7f));
    g.drawRoundedRectangle (b.getX() + 1, b.getY() + 1, w - 2, h - 2, 3.0f, 1.0f);
    g.setColour (Colour (0xff0a0a0b));
    g.drawRoundedRectangle (b.getX() + 1, b.getY() + 1, w - 2, h - 3, 3.0f, 1.0f);
}

// Needs bold and regular to be loaded by main first. hscale below 1 narrows the glyphs.
void label (Graphics& g, const String& text, Rectangle<float> b, float height, float hscale, Colour c, bool isBold = false)
{
    g.setFont (Font (isBold ? bold : regular).withHeight (height).withHorizontalScale (hscale));
    g.setColour (c);
    g.drawText (text, b, Justification::centred, false);
}

// The window in design pixels; images drawn at half their pixel size.
void paintWindow (Graphics& g, float mix, float balance, int pitch, bool ms, bool big, int meterFrame, bool bypassOn)
{
    const auto light = Colour (0xffd2d2d2), accent = Colour (0xfff2a63b);
    g.fillAll (Colour (0xff2c2c2d));
    // The background is 960 x 920 pixels drawn into the 480 x 460 design area, so it is drawn at
    // half size like every other asset.
    g.drawImage (load ("background.png"), Rectangle<float> (0, 0, 480, 460));

    if (auto logo = icon ("quenlow-logo.svg", light))
        logo->drawWithin (g, { 5, 5, 35, 35 }, RectanglePlacement::centred, 1.0f);
    g.setFont (Font (bold).withHeight (21.0f));
    g.setColour (light);
    g.drawText ("MURMEL", Rectangle<float> (39, -1, 150, 46), Justification::centredLeft, false);

    topBox (g, { 139, 9, 238, 29 });
    topBox (g, { 379, 9, 92, 29 });
    // Draws an image at half its pixel size at design position (x, y), matching the window's use
    // of 2x assets.
    auto put = [&] (const String& name, float x, float y) {
        auto img = load (name);
        g.drawImage (img, Rectangle<float> (x, y, (float) (img.getWidth() / 2), (float) (img.getHeight() / 2)));
    };
    put ("prev_off_2x.png", 141, 10);
    put ("next_off_2x.png", 141, 24);
    label (g, "Init", { 162, 10, 118, 25 }, 15.0f, 1.0f, light);
    put ("save_off_2x.png", 281, 10);
    put ("delete_on_2x.png", 313, 10);
    put ("random_off_2x.png", 345, 10);
    put ("bell_off_2x.png", 384, 13);
    g.setColour (Colour (0xffe74f47));
    g.fillRoundedRectangle (396, 10, 11, 16, 1.0f);
    put ("more_off_2x.png", 414, 13);
    put (bypassOn ? "bypass_on_2x.png" : "bypass_off_2x.png", 444, 13);

    // The meter box at (64, 71) has its transparent window at (16, 14) pixels, which is (8, 7) in
    // design pixels, giving (72, 78), where the meter frame lands. The box must be drawn after the
    // meter to frame it.
    drawFrame (g, load ("meter.jpg"), 100, meterFrame, { 72, 78, 334, 50 });
    g.drawImage (load ("meter_box.png"), Rectangle<float> (64, 71, 351, 66));

    const auto shadow = load ("knob_shadow.png");
    g.drawImage (shadow, Rectangle<float> (66, 144, 137, 137));
    // A value in 0..1 picks frame (int) (v * 128): mix 0.72 gives frame 92, and 1.0 gives frame
    // 128. The shadow is drawn first so the knob covers it.
    drawFrame (g, load ("knob_2.png"), 274, (int) (mix * 128), { 66, 144, 137, 137 });
    g.drawImage (shadow, Rectangle<float> (276, 144, 137, 137));
    drawFrame (g, load ("knob_bipolar.png"), 274, (int) (balance * 128), { 276, 144, 137, 137 });
    // pitch is used directly as the frame index of the three-position switch, each frame 198
    // pixels tall.
    drawFrame (g, load ("switch_3way.png"), 198, pitch, { 193, 322, 99, 99 });
    put (ms ? "button_midside_on.png" : "button_midside_off.png", 80, 330);
    put (big ? "button_reverb_on.png" : "button_reverb_off.png", 320, 330);

    // Link.
    Path link;
    // An L-shaped line in the 32 x 32 box at (239, 277), ending at a 4 x 4 square in its top-right
    // corner.
    link.startNewSubPath (239 + 2, 277 + 32 - 3);
    link.lineTo (239 + 2, 277 + 2);
    link.lineTo (239 + 32 - 2, 277 + 2);
    g.setColour (light);
    g.strokePath (link, PathStrokeType (1.25f));
    g.fillRect (239 + 32 - 4, 277, 4, 4);

    // Lock icon on the Mix knob, as when it is locked.
    g.drawImage (load ("lock.png"), Rectangle<float> (68, 146, 13, 13));

    auto click = [&] (const String& t, Rectangle<float> b, bool hi) { label (g, t, b, 11.5f, 0.97f, hi ? accent : light); };
    auto caption = [&] (const String& t, Rectangle<float> b) { label (g, t, b, 13.5f, 0.95f, light); };
    caption ("BALANCE", { 266, 286, 157, 12 });
    // The side the balance leans to is drawn in the accent colour; at exactly 0.5 neither label is
    // lit. The pitch labels below light up the same way for index 0, 1 or 2.
    click ("GRAINS", { 256, 272, 80, 12 }, balance < 0.5f);
    click ("REVERB", { 353, 272, 80, 12 }, balance > 0.5f);
    caption ("MIX", { 56, 286, 157, 12 });
    caption ("PITCH", { 181, 426, 119, 12 });
    click ("-12", { 183, 323, 30, 12 }, pitch == 0);
    click ("0", { 226, 310, 30, 12 }, pitch == 1);
    click ("+12", { 267, 323, 30, 12 }, pitch == 2);
    caption ("MID / SIDE", { 60, 409, 119, 12 });
    caption ("DIFFUSION", { 300, 409, 119, 12 });
}

} // namespace

int main (int argc, char** argv)
{
    // All three folders are required; any other count prints the usage and exits with 2.
    if (argc != 4)
    {
        std::cerr << "usage: murmel-artpreview <generated folder> <icon folder> <output folder>" << std::endl;
        return 2;
    }
    // JUCE's GUI must be initialised before images, fonts or drawables are made.
    ScopedJuceInitialiser_GUI init;
    const auto cwd = File::getCurrentWorkingDirectory();
    folder = cwd.getChildFile (argv[1]);
    icons = cwd.getChildFile (argv[2]);
    const auto out = cwd.getChildFile (argv[3]);
    out.createDirectory();

    MemoryBlock b, r;
    folder.getChildFile ("OpenSans-Bold.ttf").loadFileAsData (b);
    folder.getChildFile ("OpenSans-Regular.ttf").loadFileAsData (r);
    // The fonts are read from the generated folder rather than the system, so the previews use the
    // same faces as the plug-in's art.
    bold = Typeface::createSystemTypefaceFor (b.getData(), b.getSize());
    regular = Typeface::createSystemTypefaceFor (r.getData(), r.getSize());

    auto write = [&] (const Image& img, const String& name) {
        auto f = out.getChildFile (name);
        // A JUCE FileOutputStream appends to an existing file, so the old file is deleted first.
        f.deleteFile();
        FileOutputStream s (f);
        PNGImageFormat().writeImageToStream (img, s);
    };

    // The canvas is 240 x 230, 480 x 460 or 960 x 920 pixels, and the transform keeps paintWindow
    // in design coordinates. String (scale, 1) names the files window_0.5x.png, window_1.0x.png
    // and window_2.0x.png.
    for (float scale : { 0.5f, 1.0f, 2.0f })
    {
        Image img (Image::RGB, (int) (480 * scale), (int) (460 * scale), true);
        Graphics g (img);
        g.addTransform (AffineTransform::scale (scale));
        paintWindow (g, 0.72f, 0.3f, 1, true, false, 70, true);
        write (img, "window_" + String (scale, 1) + "x.png");
    }
    {
        // The top bar at 4x, to judge the icons' drawing.
        Image img (Image::RGB, 4 * 480, 4 * 48, true);
        Graphics g (img);
        g.addTransform (AffineTransform::scale (4.0f));
        paintWindow (g, 0.72f, 0.3f, 1, true, false, 70, true);
        write (img, "topbar_4x.png");
    }
    {
        Image img (Image::RGB, 480, 460, true);
        Graphics g (img);
        // The opposite state: the first mix frame, the last balance frame, pitch +12, a full-scale
        // meter and bypass off.
        paintWindow (g, 0.0f, 1.0f, 2, false, true, 128, false);
        write (img, "window_alt_1x.png");
    }
    {
        // Frames 0, 32, 64, 96, 128 of both knobs, the switch and the meter, at full size.
        Image sheet (Image::RGB, 5 * 274, 2 * 274 + 198 + 3 * 100 + 160, true);
        Graphics g (sheet);
        g.fillAll (Colour (0xff2c2c2d));
        const auto k1 = load ("knob_2.png"), k2 = load ("knob_bipolar.png"), sw = load ("switch_3way.png"), m = load ("meter.jpg");
        for (int i = 0; i < 5; ++i)
        {
            drawFrame (g, k1, 274, i * 32, { (float) i * 274, 0, 274, 274 });
            drawFrame (g, k2, 274, i * 32, { (float) i * 274, 274, 274, 274 });
        }
        for (int i = 0; i < 3; ++i)
            drawFrame (g, sw, 198, i, { (float) i * 198, 548, 198, 198 });
        for (int i = 0; i < 3; ++i)
            drawFrame (g, m, 100, i * 64, { 0, 746 + (float) i * 100, 668, 100 });
        float x = 700;
        for (auto n : { "button_midside_off.png", "button_midside_on.png", "button_reverb_off.png", "button_reverb_on.png" })
        {
            g.drawImageAt (load (n), (int) x, 600);
            x += 165;
        }
        g.drawImageAt (load ("meter_box.png"), 680, 800);
        g.drawImageAt (load ("lock.png"), 600, 1050);
        g.drawImageAt (load ("unlock.png"), 680, 1050);
        x = 760;
        // Each top-bar icon in its off and on state, on a 52-pixel dark tile, 56 pixels apart.
        for (auto n : { "prev", "next", "save", "delete", "random", "bell", "more", "bypass" })
            for (auto state : { "_off_2x.png", "_on_2x.png" })
            {
                auto img = load (String (n) + state);
                g.setColour (Colour (0xff232323));
                g.fillRect ((int) x, 1050, 52, 52);
                g.drawImageAt (img, (int) x, 1050);
                x += 56;
            }
        g.drawImageAt (load ("lock_on_2x.png"), (int) x, 1050);
        // SVG icons: light on dark and dark on a light menu.
        x = 0;
        // Each icon gets a 44-pixel column: dark on a light square above, light on the sheet's
        // dark background below.
        for (auto n : { "quenlow-logo.svg", "chevron-left.svg", "chevron-right.svg", "corner.svg", "discord.svg", "download.svg",
                        "facebook.svg", "instagram.svg", "lock-solid.svg", "meh-blank.svg", "newspaper.svg", "settings.svg",
                        "twitter.svg", "unlock-solid.svg", "youtube.svg" })
        {
            g.setColour (Colour (0xffd2d2d2));
            g.fillRect (x, 1110.0f, 40.0f, 40.0f);
            if (auto d = icon (n, Colour (0xff202020)))
                d->drawWithin (g, { x + 8, 1118, 24, 24 }, RectanglePlacement::centred, 1.0f);
            if (auto d = icon (n, Colour (0xffd2d2d2)))
                d->drawWithin (g, { x + 4, 1156, 32, 32 }, RectanglePlacement::centred, 1.0f);
            x += 44;
        }
        write (sheet, "sheet.png");
    }
    return 0;
}
