/*
 * Checks VorlanLookAndFeel against fixed expectations: its colour table, its two embedded Open
 * Sans typefaces, and the font it picks for each kind of widget. It then draws popup menu items,
 * the menu background, a tick box, the corner resizer and button text into transparent images and
 * reads single pixels back. The anonymous helpers make a cleared ARGB image, read a pixel as
 * packed ARGB, and draw one menu item over the whole image, so pixel coordinates in the tests are
 * image coordinates. The last test checks layout answers: tooltip placement, the menu parent
 * lookup and combo box text and popup options. Each test builds its own look-and-feel; only the
 * typefaces returned by the static getters are shared.
 */
#include "BinaryData.h"
#include "VorlanLookAndFeel.h"

#include <gtest/gtest.h>

using vorlan::VorlanLookAndFeel;

namespace
{
    // The last argument clears the image, so every pixel starts as 0 and any nonzero pixel was
    // drawn by the look-and-feel.
    juce::Image blank (int w, int h)
    {
        return juce::Image (juce::Image::ARGB, w, h, true);
    }

    // Packed ARGB lets a test compare a pixel directly with a hex literal in the same form as the
    // colour table.
    juce::uint32 argb (const juce::Image& image, int x, int y)
    {
        return image.getPixelAt (x, y).getARGB();
    }

    // Passes no sub-menu flag, an empty shortcut text and no custom text colour, with "Item" as
    // the text. The Graphics object is destroyed when the helper returns, so drawing is finished
    // before the caller reads pixels.
    void drawItem (VorlanLookAndFeel& lf, juce::Image& image, bool separator, bool active, bool highlighted,
                   bool ticked, const juce::Drawable* icon = nullptr)
    {
        juce::Graphics g (image);
        lf.drawPopupMenuItem (g, image.getBounds(), separator, active, highlighted, ticked, false,
                              "Item", {}, icon, nullptr);
    }
}

// Each id in the table must give exactly the listed packed ARGB value. On failure the id is
// printed in hex, so the mismatching entry can be found.
TEST (VorlanLookAndFeel, ColourTable)
{
    VorlanLookAndFeel lf;

    const std::pair<int, juce::uint32> table[] = {
        { juce::PopupMenu::backgroundColourId, 0x00000000 },
        { juce::PopupMenu::textColourId, 0xff202020 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xffd2d2d2 },
        { juce::PopupMenu::highlightedTextColourId, 0xff151515 },
        { juce::PopupMenu::headerTextColourId, 0xff202020 },
        { juce::Label::textColourId, 0xff202020 },
        { juce::Label::textWhenEditingColourId, 0xff202020 },
        { juce::ComboBox::textColourId, 0xffd2d2d2 },
        { juce::ComboBox::arrowColourId, 0xffd2d2d2 },
        { juce::BubbleComponent::backgroundColourId, 0xf2d2d2d2 },
        { juce::BubbleComponent::outlineColourId, 0x73969696 },
        { juce::TooltipWindow::backgroundColourId, 0xffd2d2d2 },
        { juce::TooltipWindow::textColourId, 0xff202020 },
        { juce::TextButton::buttonColourId, 0x80d2d2d2 },
        { juce::TextButton::buttonOnColourId, 0xff3b3b3b },
        { juce::TextButton::textColourOffId, 0xff000000 },
        { juce::TextButton::textColourOnId, 0xff202020 },
        { juce::ToggleButton::textColourId, 0xff202020 },
        { juce::ToggleButton::tickColourId, 0xff202020 },
        { juce::TextEditor::backgroundColourId, 0x00000000 },
        { juce::TextEditor::textColourId, 0xff202020 },
        { juce::TextEditor::outlineColourId, 0x00000000 },
        { juce::TextEditor::focusedOutlineColourId, 0x00000000 },
        { juce::TextEditor::highlightColourId, 0xffa1a1a1 },
        { juce::TextEditor::highlightedTextColourId, 0xff181818 },
        { juce::CaretComponent::caretColourId, 0xff535353 },
        { juce::ScrollBar::thumbColourId, 0xffa1a1a1 },
        { juce::ListBox::backgroundColourId, 0x00000000 },
        { juce::ListBox::textColourId, 0xff202020 },
        { juce::Slider::thumbColourId, 0xff788593 },
        { juce::Slider::trackColourId, 0xff35495e },
        { juce::Slider::backgroundColourId, 0xff18191a },
    };

    for (const auto& [id, expected] : table)
        EXPECT_EQ (lf.findColour (id).getARGB(), expected) << std::hex << id;

    // Ids the table leaves alone keep the V4 dark scheme's value.
    juce::LookAndFeel_V4 v4;
    // Colour equality compares the full ARGB value, so these two ids must match the plain V4
    // look-and-feel exactly, alpha included.
    EXPECT_EQ (lf.findColour (juce::TooltipWindow::outlineColourId), v4.findColour (juce::TooltipWindow::outlineColourId));
    EXPECT_EQ (lf.findColour (juce::ResizableWindow::backgroundColourId), v4.findColour (juce::ResizableWindow::backgroundColourId));
}

TEST (VorlanLookAndFeel, TypefacesComeFromTheEmbeddedFontsAndAreShared)
{
    // The getters are static. Calling each one twice and comparing the pointers checks that the
    // same typeface object comes back, not a new one per call.
    auto regular = VorlanLookAndFeel::getRegularTypeface();
    auto bold = VorlanLookAndFeel::getBoldTypeface();
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);
    EXPECT_EQ (regular, VorlanLookAndFeel::getRegularTypeface());
    EXPECT_EQ (bold, VorlanLookAndFeel::getBoldTypeface());
    EXPECT_EQ (regular->getName(), "Open Sans");
    EXPECT_EQ (bold->getName(), "Open Sans");
    EXPECT_EQ (regular->getStyle(), "Regular");
    EXPECT_EQ (bold->getStyle(), "Bold");

    // The same faces as JUCE makes from the embedded bytes: the same advance for a text.
    auto fromRegularBytes = juce::Typeface::createSystemTypefaceFor (BinaryData::OpenSansRegular_ttf,
                                                                     (size_t) BinaryData::OpenSansRegular_ttfSize);
    auto fromBoldBytes = juce::Typeface::createSystemTypefaceFor (BinaryData::OpenSansBold_ttf,
                                                                  (size_t) BinaryData::OpenSansBold_ttfSize);
    // An equal advance for the same string ties each face to its embedded file. The inequality
    // after it rules out both getters returning the same face.
    EXPECT_FLOAT_EQ (regular->getStringWidth ("Murmel 1.1.2"), fromRegularBytes->getStringWidth ("Murmel 1.1.2"));
    EXPECT_FLOAT_EQ (bold->getStringWidth ("Murmel 1.1.2"), fromBoldBytes->getStringWidth ("Murmel 1.1.2"));
    EXPECT_NE (regular->getStringWidth ("Murmel 1.1.2"), bold->getStringWidth ("Murmel 1.1.2"));

    VorlanLookAndFeel lf;
    // Only the plain bold style maps to the bold face. Bold combined with italic or with
    // underline, and the default style, all resolve to the regular face.
    EXPECT_EQ (lf.getTypefaceForFont (juce::Font (12.0f, juce::Font::bold)), bold);
    EXPECT_EQ (lf.getTypefaceForFont (juce::Font (12.0f, juce::Font::bold | juce::Font::italic)), regular);
    EXPECT_EQ (lf.getTypefaceForFont (juce::Font (12.0f, juce::Font::bold | juce::Font::underlined)), regular);
    EXPECT_EQ (lf.getTypefaceForFont (juce::Font (12.0f)), regular);
}

TEST (VorlanLookAndFeel, Fonts)
{
    VorlanLookAndFeel lf;
    auto regular = VorlanLookAndFeel::getRegularTypeface();
    auto bold = VorlanLookAndFeel::getBoldTypeface();

    juce::TextButton button ("b");
    juce::ComboBox box;
    juce::Slider slider;

    // The use string only labels failure messages. The other fields are the expected typeface,
    // height and extra kerning factor for that widget's font.
    struct Row { const char* use; juce::Font font; juce::Typeface* typeface; float height; float kerning; };
    const Row rows[] = {
        { "menu", lf.getPopupMenuFont(), regular.get(), 16.0f, 0.01f },
        { "button", lf.getTextButtonFont (button, 40), regular.get(), 16.0f, 0.0f },
        { "combo", lf.getComboBoxFont (box), regular.get(), 14.0f, 0.01f },
    };

    for (const auto& row : rows)
    {
        EXPECT_EQ (row.font.getTypefacePtr().get(), row.typeface) << row.use;
        EXPECT_FLOAT_EQ (row.font.getHeight(), row.height) << row.use;
        EXPECT_FLOAT_EQ (row.font.getExtraKerningFactor(), row.kerning) << row.use;
    }

    // This font is checked by typeface name rather than by pointer: it must be the default
    // sans-serif face, not an embedded one.
    const auto sliderFont = lf.getSliderPopupFont (slider);
    EXPECT_EQ (sliderFont.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_FLOAT_EQ (sliderFont.getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (sliderFont.getExtraKerningFactor(), 0.01f);

    // Label fonts depend on the label's component name. "pluginName" gets the bold face at height
    // 27 whatever font was set. "ignoreFont" keeps its own font unchanged. Any other name keeps
    // the set height but drops italic, and takes the bold face only for the plain bold flag.
    juce::Label title ("pluginName");
    title.setFont (juce::Font (9.0f, juce::Font::italic));
    const auto titleFont = lf.getLabelFont (title);
    EXPECT_EQ (titleFont.getTypefacePtr(), bold);
    EXPECT_FLOAT_EQ (titleFont.getHeight(), 27.0f);

    juce::Label own ("ignoreFont");
    const juce::Font ownFont (23.0f, juce::Font::italic);
    own.setFont (ownFont);
    EXPECT_EQ (lf.getLabelFont (own), ownFont);

    juce::Label plain ("value");
    plain.setFont (juce::Font (15.0f, juce::Font::bold | juce::Font::italic));
    const auto plainFont = lf.getLabelFont (plain);
    EXPECT_EQ (plainFont.getTypefacePtr(), regular);
    EXPECT_FALSE (plainFont.isItalic());
    // Only the height carries over from the label's font. It is compared in points against a fresh
    // copy of the same font.
    EXPECT_FLOAT_EQ (plainFont.getHeightInPoints(), juce::Font (15.0f, juce::Font::bold | juce::Font::italic).getHeightInPoints());

    juce::Label boldLabel ("value");
    boldLabel.setFont (juce::Font (15.0f, juce::Font::bold));
    EXPECT_EQ (lf.getLabelFont (boldLabel).getTypefacePtr(), bold);
}

TEST (VorlanLookAndFeel, HighlightedMenuItemUsesTheDarkenedHighlightEvenWhenInactive)
{
    VorlanLookAndFeel lf;

    for (const bool active : { true, false })
    {
        // The point (15, 12) is inside the highlight and (2, 12) is outside it, so the highlight
        // is inset from the item's left edge. The expected value differs from the table's
        // highlighted background colour. Both states are checked because the highlight must not
        // depend on the item being active.
        auto image = blank (200, 24);
        drawItem (lf, image, false, active, true, false);
        EXPECT_EQ (argb (image, 15, 12), 0xffc6c6c6u) << active;   // inside the highlight, left of the text
        EXPECT_EQ (argb (image, 2, 12), 0x00000000u) << active;    // outside it

        auto plain = blank (200, 24);
        drawItem (lf, plain, false, active, false, false);
        // An unhighlighted item leaves that pixel empty whether or not it is active.
        EXPECT_EQ (argb (plain, 15, 12), 0x00000000u) << active;
    }
}

TEST (VorlanLookAndFeel, TickedItemShowsADotUnlessItHasAnIcon)
{
    VorlanLookAndFeel lf;

    auto ticked = blank (200, 24);
    drawItem (lf, ticked, false, true, false, true);
    // The point (17, 11) is the centre of the 6 px dot that starts at (14, 8). The point (17, 3)
    // lies above the dot and must stay empty.
    EXPECT_EQ (argb (ticked, 17, 11), 0xff202020u); // dot of 6 px at (14, 8)
    EXPECT_EQ (argb (ticked, 17, 3), 0x00000000u);

    auto highlighted = blank (200, 24);
    drawItem (lf, highlighted, false, true, true, true);
    EXPECT_EQ (argb (highlighted, 17, 11), 0xff151515u); // in the highlighted text colour

    juce::DrawablePath icon;
    juce::Path square;
    square.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    icon.setPath (square);
    icon.setFill (juce::Colours::red);

    // A ticked item with an icon shows the icon's pure red at the dot's position, so no dot is
    // drawn over the icon.
    auto withIcon = blank (200, 24);
    drawItem (lf, withIcon, false, true, false, true, &icon);
    EXPECT_EQ (argb (withIcon, 17, 11), 0xffff0000u);
}

TEST (VorlanLookAndFeel, SeparatorIsOneFaintLineAndNothingElse)
{
    VorlanLookAndFeel lf;
    auto image = blank (200, 24);
    // Highlight and tick are both requested here. The empty pixels checked later show that a
    // separator ignores both flags.
    drawItem (lf, image, true, true, true, true);

    // An alpha of 77 out of 255 is about 30 percent opacity. Empty rows just above and below row
    // 12 mean the line is exactly one pixel high.
    EXPECT_NEAR (image.getPixelAt (100, 12).getAlpha(), 77, 1);
    EXPECT_NEAR (image.getPixelAt (100, 12).getRed(), 0x20, 3); // stored premultiplied
    EXPECT_EQ (argb (image, 100, 11), 0u);
    EXPECT_EQ (argb (image, 100, 13), 0u);
    EXPECT_EQ (argb (image, 4, 12), 0u);   // narrowed by 5 px each side
    EXPECT_EQ (argb (image, 195, 12), 0u);
    EXPECT_EQ (argb (image, 15, 6), 0u);   // no highlight, no tick
}

TEST (VorlanLookAndFeel, MenuBackgroundAndSimpleAnswers)
{
    VorlanLookAndFeel lf;
    auto image = blank (100, 50);
    {
        juce::Graphics g (image);
        // The fill is opaque even though the table gives the popup menu background colour a
        // transparent value, so the menu background is not drawn from that id.
        lf.drawPopupMenuBackground (g, 100, 50);
    }
    EXPECT_EQ (argb (image, 50, 25), 0xffd2d2d2u);

    EXPECT_EQ (lf.getDefaultMenuBarHeight(), 24);
    EXPECT_EQ (lf.getPopupMenuBorderSize(), 2);

    juce::ScrollBar bar (true);
    bar.setSize (8, 300);
    EXPECT_EQ (lf.getMinimumScrollbarThumbSize (bar), 16);
}

TEST (VorlanLookAndFeel, TickBoxDrawsARingAndADotWhenTicked)
{
    VorlanLookAndFeel lf;
    juce::ToggleButton button;

    for (const bool ticked : { false, true })
    {
        auto image = blank (30, 20);
        {
            juce::Graphics g (image);
            // The box is drawn at x 4 with a size of 15.4 by 15.4. By the comment below, the
            // ring's left edge is at 7.39 minus half of 10.78, which is 2.0, so pixel x 2 is drawn
            // whether or not the box is ticked. The dot's radius of 2.39 covers (7, 8) only when
            // ticked.
            lf.drawTickBox (g, button, 4.0f, 0.0f, 15.4f, 15.4f, ticked, true, false, false);
        }
        // Ring of diameter 10.78 centred at (7.39, 8.2); dot of 4.78 on the same centre.
        EXPECT_EQ (argb (image, 7, 8), ticked ? 0xff202020u : 0u) << ticked;
        EXPECT_GT (image.getPixelAt (2, 8).getAlpha(), 100) << ticked; // the ring's left edge
    }
}

TEST (VorlanLookAndFeel, ResizeCornerIsTheEmbeddedIconRecoloured)
{
    VorlanLookAndFeel lf;

    for (const bool over : { false, true })
    {
        auto image = blank (24, 24);
        {
            juce::Graphics g (image);
            lf.drawCornerResizer (g, 24, 24, over, false);
        }

        // Pixels with alpha below 40 are skipped, so antialiased fringes are not counted. Every
        // counted pixel must be close to the same grey in both hover states. Only the maximum
        // alpha tells hovering from not hovering.
        int drawn = 0, maxAlpha = 0;

        for (int y = 0; y < 24; ++y)
        {
            for (int x = 0; x < 24; ++x)
            {
                const auto c = image.getPixelAt (x, y);

                if (c.getAlpha() < 40)
                    continue;

                ++drawn;
                maxAlpha = std::max (maxAlpha, (int) c.getAlpha());
                EXPECT_NEAR (c.getRed(), 0xd3, 6) << x << "," << y;
                EXPECT_NEAR (c.getGreen(), 0xd3, 6) << x << "," << y;
                EXPECT_NEAR (c.getBlue(), 0xd3, 6) << x << "," << y;
            }
        }

        EXPECT_GT (drawn, 4) << over;
        // When hovered, the icon is fully opaque. Otherwise its alpha tops out at 0x4c, which is
        // 76 out of 255.
        EXPECT_EQ (maxAlpha, over ? 255 : 0x4c) << over;

        // Nothing outside the inset of 2 px.
        EXPECT_EQ (argb (image, 0, 0), 0u);
        EXPECT_EQ (argb (image, 23, 23), 0u);
    }
}

TEST (VorlanLookAndFeel, ButtonsDrawTheirTextInTheOnColourAndTinyButtonsNothing)
{
    VorlanLookAndFeel lf;
    juce::TextButton button ("HHHH");
    // The button is given this look-and-feel before drawing. The pointer is cleared at the end of
    // the test, so the button no longer points at lf when both are destroyed.
    button.setLookAndFeel (&lf);
    button.setBounds (0, 0, 120, 40);

    auto image = blank (120, 40);
    {
        juce::Graphics g (image);
        lf.drawButtonText (g, button, false, false);
    }

    int solid = 0;

    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 200)
            {
                ++solid;
                // Every nearly opaque pixel must be close to 0x20 in red, the first byte of the
                // table's textColourOnId, even though the button is drawn untoggled.
                EXPECT_NEAR (image.getPixelAt (x, y).getRed(), 0x20, 3);
            }

    EXPECT_GT (solid, 10);

    // A button 1 px wide is drawn into an image 4 px wide. Column 0 must stay empty, so at this
    // width the background draws nothing at all.
    juce::TextButton tiny ("x");
    tiny.setBounds (0, 0, 1, 30);
    auto small = blank (4, 30);
    {
        juce::Graphics g (small);
        lf.drawButtonBackground (g, tiny, juce::Colours::white, false, false);
    }

    for (int y = 0; y < 30; ++y)
        EXPECT_EQ (argb (small, 0, y), 0u);

    button.setLookAndFeel (nullptr);
}

TEST (VorlanLookAndFeel, TooltipPlacementAndMenuParent)
{
    VorlanLookAndFeel lf;
    const juce::Rectangle<int> parent (0, 0, 1000, 800);

    const auto atCentre = lf.getTooltipBounds ("Tip", { 500, 400 }, parent);
    // For a point at (500, 400) in a parent of 1000 by 800, the tooltip's top-left is at (524,
    // 406). That puts it 24 px right of the point and 6 px below it.
    EXPECT_EQ (atCentre.getPosition(), juce::Point<int> (524, 406));

    // Near the lower right, the tooltip moves to the other side: its right edge ends 12 px left of
    // the point and its bottom edge 6 px above it. A point at the top-right corner must still give
    // bounds inside the parent.
    const auto lowerRight = lf.getTooltipBounds ("Tip", { 900, 700 }, parent);
    EXPECT_EQ (lowerRight.getRight(), 900 - 12);
    EXPECT_EQ (lowerRight.getBottom(), 700 - 6);
    EXPECT_TRUE (parent.contains (lf.getTooltipBounds ("Tip", { 999, 1 }, parent)));

    juce::String longTip;
    for (int i = 0; i < 40; ++i)
        longTip << "word ";

    // Forty repetitions of "word " are too wide for one line, so the text must wrap. The width
    // must be at most 400 plus 18, and the height more than two lines of 16.
    const auto wrapped = lf.getTooltipBounds (longTip, { 10, 10 }, parent);
    EXPECT_LE (wrapped.getWidth(), 400 + 18);
    EXPECT_GT (wrapped.getHeight(), 2 * 16);

    // target is a child of window; other has no parent. With a target component the answer is the
    // target's parent, or null if it has none. An explicit parent component is returned as given,
    // and default options give null.
    juce::Component window, target, other;
    window.addAndMakeVisible (target);
    EXPECT_EQ (lf.getParentComponentForMenuOptions (juce::PopupMenu::Options().withTargetComponent (&target)), &window);
    EXPECT_EQ (lf.getParentComponentForMenuOptions (juce::PopupMenu::Options().withTargetComponent (&other)), nullptr);
    EXPECT_EQ (lf.getParentComponentForMenuOptions (juce::PopupMenu::Options().withParentComponent (&other)), &other);
    EXPECT_EQ (lf.getParentComponentForMenuOptions (juce::PopupMenu::Options()), nullptr);

    juce::ComboBox box;
    juce::Label label;
    box.setBounds (0, 0, 150, 30);
    // A 150 by 30 box puts the label at (1, 1), full width and 28 high. The popup options target
    // the box, are at least 150 wide, use a single column, and set an item height of 28, equal to
    // the label's height.
    lf.positionComboBoxText (box, label);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (1, 1, 150, 28));
    const auto options = lf.getOptionsForComboBoxPopupMenu (box, label);
    EXPECT_EQ (options.getTargetComponent(), &box);
    EXPECT_EQ (options.getMinimumWidth(), 150);
    EXPECT_EQ (options.getMaximumNumColumns(), 1);
    EXPECT_EQ (options.getStandardItemHeight(), 28);
}
