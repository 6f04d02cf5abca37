/*
 * Checks the compiled-in resources against a hand-written table: each entry's identifier, original
 * file name and leading bytes, and for raster images the decoded size, with multi-frame strips
 * stacked vertically. Further tests check that the generated lookups follow the table for known,
 * unknown, empty and null names, that identifier hashes are distinct, that the fonts load as
 * typefaces, and that SVG icons use only black so they can be recoloured. The art tests count
 * accent-coloured pixels in chosen frames and regions to confirm that strips run in the order the
 * interface expects.
 */
#include <gtest/gtest.h>

#include "BinaryData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
// Expected format of each resource, checked against its leading bytes or text.
enum class Kind { png, jpeg, svg, ttf };

struct Resource
{
    const char* identifier;
    const char* fileName;
    const char* data;   // the compiled-in array, named directly so a missing name fails to build
    // Byte count, taken from the matching generated Size constant.
    int size;
    Kind kind;
    int width = 0, height = 0;   // pixels of one frame (images only)
    int frames = 1;              // stacked top to bottom
};

// Stringises the identifier and pastes it to reach both the data array and its Size constant; the
// trailing arguments fill kind, width, height and frames in declaration order, e.g. knob_2_png
// gives 274 x 274 frames, 129 of them.
#define MURMEL_RESOURCE(id, file, ...) Resource { #id, file, BinaryData::id, BinaryData::id##Size, __VA_ARGS__ }

const std::vector<Resource>& resourceTable()
{
    // Function-local static: built once on first use and shared by every test.
    static const std::vector<Resource> table {
        MURMEL_RESOURCE (OpenSansBold_ttf, "OpenSans-Bold.ttf", Kind::ttf),
        MURMEL_RESOURCE (OpenSansRegular_ttf, "OpenSans-Regular.ttf", Kind::ttf),
        MURMEL_RESOURCE (lock_png, "lock.png", Kind::png, 64, 64),
        MURMEL_RESOURCE (unlock_png, "unlock.png", Kind::png, 64, 64),
        MURMEL_RESOURCE (quenlowlogo_svg, "quenlow-logo.svg", Kind::svg),
        MURMEL_RESOURCE (chevronleft_svg, "chevron-left.svg", Kind::svg),
        MURMEL_RESOURCE (chevronright_svg, "chevron-right.svg", Kind::svg),
        MURMEL_RESOURCE (corner_svg, "corner.svg", Kind::svg),
        MURMEL_RESOURCE (discord_svg, "discord.svg", Kind::svg),
        MURMEL_RESOURCE (download_svg, "download.svg", Kind::svg),
        MURMEL_RESOURCE (facebook_svg, "facebook.svg", Kind::svg),
        MURMEL_RESOURCE (instagram_svg, "instagram.svg", Kind::svg),
        MURMEL_RESOURCE (locksolid_svg, "lock-solid.svg", Kind::svg),
        MURMEL_RESOURCE (mehblank_svg, "meh-blank.svg", Kind::svg),
        MURMEL_RESOURCE (newspaper_svg, "newspaper.svg", Kind::svg),
        MURMEL_RESOURCE (settings_svg, "settings.svg", Kind::svg),
        MURMEL_RESOURCE (twitter_svg, "twitter.svg", Kind::svg),
        MURMEL_RESOURCE (unlocksolid_svg, "unlock-solid.svg", Kind::svg),
        MURMEL_RESOURCE (youtube_svg, "youtube.svg", Kind::svg),
        MURMEL_RESOURCE (bell_off_2x_png, "bell_off_2x.png", Kind::png, 40, 40),
        MURMEL_RESOURCE (bell_on_2x_png, "bell_on_2x.png", Kind::png, 40, 40),
        MURMEL_RESOURCE (bypass_off_2x_png, "bypass_off_2x.png", Kind::png, 40, 40),
        MURMEL_RESOURCE (bypass_on_2x_png, "bypass_on_2x.png", Kind::png, 40, 40),
        MURMEL_RESOURCE (delete_off_2x_png, "delete_off_2x.png", Kind::png, 50, 50),
        MURMEL_RESOURCE (delete_on_2x_png, "delete_on_2x.png", Kind::png, 50, 50),
        MURMEL_RESOURCE (lock_on_2x_png, "lock_on_2x.png", Kind::png, 40, 40),
        MURMEL_RESOURCE (more_off_2x_png, "more_off_2x.png", Kind::png, 40, 40),
        MURMEL_RESOURCE (more_on_2x_png, "more_on_2x.png", Kind::png, 40, 40),
        MURMEL_RESOURCE (next_off_2x_png, "next_off_2x.png", Kind::png, 42, 24),
        MURMEL_RESOURCE (next_on_2x_png, "next_on_2x.png", Kind::png, 42, 24),
        MURMEL_RESOURCE (prev_off_2x_png, "prev_off_2x.png", Kind::png, 42, 24),
        MURMEL_RESOURCE (prev_on_2x_png, "prev_on_2x.png", Kind::png, 42, 24),
        MURMEL_RESOURCE (random_off_2x_png, "random_off_2x.png", Kind::png, 50, 50),
        MURMEL_RESOURCE (random_on_2x_png, "random_on_2x.png", Kind::png, 50, 50),
        MURMEL_RESOURCE (save_off_2x_png, "save_off_2x.png", Kind::png, 50, 50),
        MURMEL_RESOURCE (save_on_2x_png, "save_on_2x.png", Kind::png, 50, 50),
        MURMEL_RESOURCE (background_png, "background.png", Kind::png, 960, 920),
        MURMEL_RESOURCE (meter_box_png, "meter_box.png", Kind::png, 704, 132),
        MURMEL_RESOURCE (knob_2_png, "knob_2.png", Kind::png, 274, 274, 129),
        MURMEL_RESOURCE (knob_bipolar_png, "knob_bipolar.png", Kind::png, 274, 274, 129),
        MURMEL_RESOURCE (meter_jpg, "meter.jpg", Kind::jpeg, 668, 100, 129),
        MURMEL_RESOURCE (knob_shadow_png, "knob_shadow.png", Kind::png, 274, 274),
        MURMEL_RESOURCE (switch_3way_png, "switch_3way.png", Kind::png, 198, 198, 3),
        MURMEL_RESOURCE (button_midside_off_png, "button_midside_off.png", Kind::png, 159, 148),
        MURMEL_RESOURCE (button_midside_on_png, "button_midside_on.png", Kind::png, 159, 148),
        MURMEL_RESOURCE (button_reverb_off_png, "button_reverb_off.png", Kind::png, 159, 148),
        MURMEL_RESOURCE (button_reverb_on_png, "button_reverb_on.png", Kind::png, 159, 148),
    };
    return table;
}

#undef MURMEL_RESOURCE

// Checks the size first so memcmp never reads past a resource shorter than the signature.
bool startsWith (const Resource& r, const void* magic, size_t n)
{
    return (size_t) r.size >= n && std::memcmp (r.data, magic, n) == 0;
}

bool hasKind (const Resource& r, Kind kind)
{
    switch (kind)
    {
        // Compares the leading bytes with the format's signature; the lengths passed leave out the
        // literal's terminating zero.
        case Kind::png: return startsWith (r, "\x89PNG\r\n\x1a\n", 8);
        case Kind::jpeg: return startsWith (r, "\xff\xd8\xff", 3);
        // The literal contains zero bytes, which is why the comparison goes through memcmp with an
        // explicit length rather than string functions.
        case Kind::ttf: return startsWith (r, "\x00\x01\x00\x00", 4) || startsWith (r, "true", 4);
        case Kind::svg:
        {
            // rfind(x, 0) is a starts-with test: the text must open with the svg tag, or with an
            // XML declaration that is followed somewhere by one.
            const std::string text (r.data, (size_t) r.size);
            return text.rfind ("<svg", 0) == 0 || (text.rfind ("<?xml", 0) == 0 && text.find ("<svg") != std::string::npos);
        }
    }
    // Reached only for a value outside the enumeration.
    return false;
}

juce::Image decode (const Resource& r)
{
    // The decoder is chosen from the data itself; data no decoder accepts yields an invalid image,
    // which callers assert against.
    return juce::ImageFileFormat::loadFrom (r.data, (size_t) r.size);
}

juce::Image decode (const char* identifier)
{
    // Linear search by identifier; an unknown name records a non-fatal failure and returns an
    // empty image, so the caller's isValid() assertion then stops the test.
    for (const auto& r : resourceTable())
        if (std::strcmp (r.identifier, identifier) == 0)
            return decode (r);
    ADD_FAILURE() << identifier << " is not in the table";
    return {};
}

juce::Image frameOf (const juce::Image& strip, int frameHeight, int index)
{
    // The frame index selects a full-width band, e.g. frame 64 of a 274-high strip starts at y =
    // 17536.
    return strip.getClippedImage ({ 0, index * frameHeight, strip.getWidth(), frameHeight });
}

// Pixels whose colour is the accent's orange (value arcs, lit meter segments, switch ticks).
int accentPixels (const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Requires an opaque pixel with high red, middling green and low blue; the
            // red-minus-blue gap above 120 rejects pixels whose red and blue are too close.
            if (c.getAlpha() > 200 && c.getRed() > 200 && c.getGreen() > 110 && c.getGreen() < 215
                && c.getBlue() < 110 && c.getRed() - c.getBlue() > 120)
                ++n;
        }
    return n;
}
} // namespace

TEST (ResourceTable, EveryFileHasItsIdentifierKindAndPixelSize)
{
    for (const auto& r : resourceTable())
    {
        // Labels every failure in this iteration with the file name.
        SCOPED_TRACE (r.fileName);
        ASSERT_NE (r.data, nullptr);
        ASSERT_GT (r.size, 0);
        EXPECT_TRUE (hasKind (r, r.kind));

        // Starts at -1 so a lookup that leaves size unwritten cannot match a real size.
        int size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (r.identifier, size), r.data);
        EXPECT_EQ (size, r.size);

        const char* original = BinaryData::getNamedResourceOriginalFilename (r.identifier);
        ASSERT_NE (original, nullptr);
        EXPECT_STREQ (original, r.fileName);

        if (r.kind == Kind::png || r.kind == Kind::jpeg)
        {
            const auto image = decode (r);
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getWidth(), r.width);
            // The decoded height covers all frames together, e.g. meter.jpg must be 100 x 129 =
            // 12900 rows tall.
            EXPECT_EQ (image.getHeight(), r.height * r.frames);
        }
    }
}

TEST (ResourceTable, HoldsNoFileBesidesTheTable)
{
    // Comparing two sets catches both directions: an embedded file missing from the table and a
    // table entry that is not embedded.
    std::set<std::string> expected;
    for (const auto& r : resourceTable())
        expected.insert (r.identifier);

    std::set<std::string> embedded;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        embedded.insert (BinaryData::namedResourceList[i]);

    EXPECT_EQ (embedded, expected);
}

TEST (ResourceTable, FontsLoadAsTypefaces)
{
    for (auto id : { "OpenSansBold_ttf", "OpenSansRegular_ttf" })
    {
        SCOPED_TRACE (id);
        int size = 0;
        const char* data = BinaryData::getNamedResource (id, size);
        ASSERT_NE (data, nullptr);
        // Building a typeface from memory shows the bytes form a usable font, not merely a
        // matching signature.
        auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        ASSERT_NE (typeface, nullptr);
        EXPECT_TRUE (typeface->getName().containsIgnoreCase ("Open Sans"));
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        // Lays out one character and then requires a single glyph whose outline is not empty.
        typeface->getGlyphPositions ("M", glyphs, offsets);
        ASSERT_EQ (glyphs.size(), 1);
        juce::Path glyph;
        EXPECT_TRUE (typeface->getOutlineForGlyph (glyphs[0], glyph));
        EXPECT_FALSE (glyph.isEmpty());
    }
}

TEST (ResourceLookup, NamedResourceFollowsTheTable)
{
    struct Case { const char* name; bool known; };
    // Identifiers are the generated names; file names, near misses, empty and null names are all
    // expected to report no data and size 0.
    const Case cases[] = {
        { "knob_2_png", true },
        { "OpenSansBold_ttf", true },
        { "quenlowlogo_svg", true },
        { "knob_2.png", false },       // a file name is not an identifier
        { "knob_2_pngx", false },
        { "quenlow-logo.svg", false },
        { "", false },
        { nullptr, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name == nullptr ? "(null)" : c.name);
        // Starts at -1, so an unknown name passes only if the lookup writes 0 into size.
        int size = -1;
        const char* data = BinaryData::getNamedResource (c.name, size);
        if (c.known)
        {
            EXPECT_NE (data, nullptr);
            EXPECT_GT (size, 0);
        }
        else
        {
            EXPECT_EQ (data, nullptr);
            EXPECT_EQ (size, 0);
        }
    }
}

TEST (ResourceLookup, OriginalFilenameFollowsTheTable)
{
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("OpenSansBold_ttf"), "OpenSans-Bold.ttf");
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("quenlowlogo_svg"), "quenlow-logo.svg");
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("bell_off_2x_png"), "bell_off_2x.png");
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("bell_off_2x.png"), nullptr);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("unknown_png"), nullptr);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (""), nullptr);
}

TEST (ResourceLookup, HashIsThirtyOneTimesPlusByte)
{
    // The generated look-up switches on this hash; no two identifiers may share it.
    std::set<unsigned int> hashes;
    for (const auto& r : resourceTable())
    {
        // The byte is widened through unsigned char so bytes above 127 do not sign-extend, and the
        // unsigned sum wraps modulo 2^32.
        unsigned int h = 0;
        for (const char* p = r.identifier; *p != 0; ++p)
            h = 31 * h + (unsigned int) (unsigned char) *p;
        // insert().second is false for a repeat, and the message names the identifier that
        // collides.
        EXPECT_TRUE (hashes.insert (h).second) << r.identifier;
    }
}

TEST (ResourceIcons, SvgsAreBlackOnlyAndRecolourable)
{
    // Captures the value after fill, stroke, stop-color or color, in attribute (=) or CSS (:)
    // form, quoted or not; the value ends at a quote, semicolon, whitespace, slash or closing
    // bracket.
    const std::regex colourAttribute (R"re((fill|stroke|stop-color|color)\s*[:=]\s*"?([^";\s/>]+))re");
    // Catches hex colours anywhere in the text, including ones the attribute pattern does not
    // reach.
    const std::regex hexColour (R"(#[0-9a-fA-F]{3,8}\b)");

    for (const auto& r : resourceTable())
    {
        if (r.kind != Kind::svg)
            continue;
        SCOPED_TRACE (r.fileName);
        const std::string text (r.data, (size_t) r.size);

        for (auto it = std::sregex_iterator (text.begin(), text.end(), colourAttribute); it != std::sregex_iterator(); ++it)
        {
            const auto value = (*it)[2].str();
            // none is allowed because it paints nothing.
            EXPECT_TRUE (value == "#000000" || value == "#000" || value == "none") << (*it)[0].str();
        }
        for (auto it = std::sregex_iterator (text.begin(), text.end(), hexColour); it != std::sregex_iterator(); ++it)
            EXPECT_TRUE ((*it)[0].str() == "#000000" || (*it)[0].str() == "#000") << (*it)[0].str();
        // Other colour, gradient, opacity and style syntax is rejected outright, so black stays
        // the only paint in the file.
        for (auto forbidden : { "rgb(", "hsl(", "Gradient", "opacity", "<image", "style=" })
            EXPECT_EQ (text.find (forbidden), std::string::npos) << forbidden;

        // Drawn after black is replaced, every visible pixel takes the new colour.
        auto drawable = juce::Drawable::createFromImageData (r.data, (size_t) r.size);
        ASSERT_NE (drawable, nullptr);
        // Swaps black for the test colour, then rasterises into a transparent 48 x 48 software
        // image.
        drawable->replaceColour (juce::Colours::black, juce::Colour (0xfff2a63b));
        juce::Image image (juce::Image::ARGB, 48, 48, true, juce::SoftwareImageType());
        {
            // Scoped so that drawing is finished before any pixel is read.
            juce::Graphics g (image);
            drawable->drawWithin (g, { 0.0f, 0.0f, 48.0f, 48.0f }, juce::RectanglePlacement::centred, 1.0f);
        }
        int covered = 0, foreign = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // Only nearly opaque pixels count; antialiased edges are mixed with transparency
                // and are skipped.
                if (c.getAlpha() < 250)
                    continue;
                ++covered;
                // Each channel may stray by 2 from the target to allow for rounding in blending.
                if (std::abs (c.getRed() - 0xf2) > 2 || std::abs (c.getGreen() - 0xa6) > 2 || std::abs (c.getBlue() - 0x3b) > 2)
                    ++foreign;
            }
        // More than 40 covered pixels, so an icon that draws almost nothing cannot pass.
        EXPECT_GT (covered, 40);
        EXPECT_EQ (foreign, 0);
    }
}

TEST (ResourceArt, KnobFramesRunFromMinimumToMaximum)
{
    const auto unipolar = decode ("knob_2_png");
    const auto bipolar = decode ("knob_bipolar_png");
    ASSERT_TRUE (unipolar.isValid() && bipolar.isValid());

    // The unipolar arc grows with every frame from an empty start.
    std::vector<int> arc;
    // Samples frames 0, 8, ..., 128, 17 in all, and each must light more accent pixels than the
    // one before.
    for (int i = 0; i <= 128; i += 8)
        arc.push_back (accentPixels (frameOf (unipolar, 274, i)));
    for (size_t i = 1; i < arc.size(); ++i)
        EXPECT_GT (arc[i], arc[i - 1]) << "frame step " << i;

    // The bipolar arc is shortest at frame 64 (12 o'clock) and grows towards both ends alike.
    const int centre = accentPixels (frameOf (bipolar, 274, 64));
    for (int k : { 16, 32, 64 })
    {
        const int below = accentPixels (frameOf (bipolar, 274, 64 - k));
        // Compares the pairs 48/80, 32/96 and 0/128; jmin keeps the upper index at or below the
        // last frame, 128.
        const int above = accentPixels (frameOf (bipolar, 274, juce::jmin (128, 64 + k)));
        EXPECT_GT (below, centre);
        EXPECT_GT (above, centre);
        // Within 10 % of the larger count, e.g. 1000 against 905 passes.
        EXPECT_NEAR (below, above, 0.1 * juce::jmax (below, above)) << k;
    }

    // Frames are drawn on transparency, so the shadow and the background show around them.
    EXPECT_EQ (unipolar.getPixelAt (0, 0).getAlpha(), 0);
    // Bottom-right pixel of the last frame: y = 274 * 128 + 273 = 35345.
    EXPECT_EQ (bipolar.getPixelAt (273, 274 * 128 + 273).getAlpha(), 0);
    // The centre of frame 64 must be fully opaque, so the knob body itself is drawn.
    EXPECT_EQ (unipolar.getPixelAt (137, 274 * 64 + 137).getAlpha(), 255);
}

TEST (ResourceArt, BipolarIndicatorTurnsFromTwelveOClock)
{
    const auto bipolar = decode ("knob_bipolar_png");
    ASSERT_TRUE (bipolar.isValid());
    // Left half of the dial holds the arc below the centre frame, the right half above it.
    auto accentInHalf = [&] (int frame, bool left) {
        // Splits the 274-wide frame into two 137-pixel halves.
        return accentPixels (frameOf (bipolar, 274, frame).getClippedImage ({ left ? 0 : 137, 0, 137, 274 }));
    };
    // Frame 20 lies below the centre frame and must have over ten times as much accent on the
    // left; jmax(1, ...) means that an empty right half still requires more than 10 pixels on the
    // left.
    EXPECT_GT (accentInHalf (20, true), 10 * juce::jmax (1, accentInHalf (20, false)));
    EXPECT_GT (accentInHalf (108, false), 10 * juce::jmax (1, accentInHalf (108, true)));
}

TEST (ResourceArt, SwitchFramesPointLeftTopRight)
{
    const auto strip = decode ("switch_3way_png");
    ASSERT_TRUE (strip.isValid());
    // The lit tick of frame i sits at the left, top and right choice.
    const juce::Rectangle<int> marks[] = { { 20, 20, 50, 50 }, { 84, 0, 30, 40 }, { 128, 20, 50, 50 } };
    for (int frame = 0; frame < 3; ++frame)
        for (int mark = 0; mark < 3; ++mark)
        {
            // Only the tick that matches the frame may be lit: more than 20 pixels there and none
            // in the other two regions.
            const int lit = accentPixels (frameOf (strip, 198, frame).getClippedImage (marks[mark]));
            if (mark == frame)
                EXPECT_GT (lit, 20) << frame;
            else
                EXPECT_EQ (lit, 0) << frame << " " << mark;
        }
}

TEST (ResourceArt, MeterFramesFillWithLevel)
{
    const auto strip = decode ("meter_jpg");
    ASSERT_TRUE (strip.isValid());
    auto litPixels = [&] (int frame) {
        const auto f = frameOf (strip, 100, frame);
        int n = 0;
        for (int y = 0; y < f.getHeight(); ++y)
            for (int x = 0; x < f.getWidth(); ++x)
                if (f.getPixelAt (x, y).getBrightness() > 0.6f)
                    ++n;
        return n;
    };
    // Frame 0 must be nearly dark, and frames 16, 32, ..., 128 must each be brighter than the one
    // before.
    EXPECT_LT (litPixels (0), 50);
    int previous = litPixels (0);
    for (int i = 16; i <= 128; i += 16)
    {
        const int now = litPixels (i);
        EXPECT_GT (now, previous) << i;
        previous = now;
    }
}

TEST (ResourceArt, MeterBoxWindowShowsTheMeter)
{
    const auto box = decode ("meter_box_png");
    ASSERT_TRUE (box.isValid());
    // Matches the 668 x 100 meter frame, placed at (16, 14) inside the box.
    const juce::Rectangle<int> window (16, 14, 668, 100);
    // Inside the window (past its edge shading) the meter shows through; the bezel is opaque.
    for (auto p : { window.getCentre(), window.getTopLeft() + juce::Point<int> (30, 40), window.getBottomRight() - juce::Point<int> (30, 20) })
        EXPECT_LT (box.getPixelAt (p.x, p.y).getAlpha(), 40) << p.toString();
    // Points on the bezel to the left of, above, below and to the right of the window.
    for (auto p : { juce::Point<int> (8, 66), juce::Point<int> (352, 6), juce::Point<int> (352, 124), juce::Point<int> (695, 66) })
        EXPECT_EQ (box.getPixelAt (p.x, p.y).getAlpha(), 255) << p.toString();
}

TEST (ResourceArt, BackgroundIsOpaqueAndButtonsDifferWhenOn)
{
    const auto background = decode ("background_png");
    ASSERT_TRUE (background.isValid());
    // Passes if the image has no alpha channel at all, or if its centre pixel is opaque.
    EXPECT_FALSE (background.hasAlphaChannel() && background.getPixelAt (480, 460).getAlpha() < 255);

    for (auto [off, on] : { std::pair { "button_midside_off_png", "button_midside_on_png" },
                            std::pair { "button_reverb_off_png", "button_reverb_on_png" } })
    {
        SCOPED_TRACE (off);
        // Off states must show no accent at all, and on states must show more than 50 accent
        // pixels.
        EXPECT_EQ (accentPixels (decode (off)), 0);
        EXPECT_GT (accentPixels (decode (on)), 50);
    }
}
