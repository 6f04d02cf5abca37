/*
 * Sets a two-colour theme and draws buttons, toggles, popup menus, combo boxes, tooltips and the
 * corner resizer with two embedded typefaces. The constructor maps darkColour and lightColour onto
 * the colour ids, and the draw methods read them back through findColour. The typeface getters
 * load each font once, and getTypefaceForFont and the font getters route every font request to one
 * of them. Combo box bodies, menu scroll arrows and resizable frames are drawn as nothing, and
 * menus opened for a child component are placed inside that component's parent.
 */
#include "VorlanLookAndFeel.h"

#include "BinaryData.h"

namespace vorlan
{

VorlanLookAndFeel::VorlanLookAndFeel()
{
    // Most colour ids below derive from these two values, so changing darkColour or lightColour
    // re-themes nearly everything set here.
    const juce::Colour dark (darkColour);
    const juce::Colour light (lightColour);

    // A fully transparent menu background leaves everything outside the rounded fill painted by
    // drawPopupMenuBackground see-through.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::PopupMenu::textColourId, dark);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, light);
    setColour (juce::PopupMenu::highlightedTextColourId, dark.darker (0.5f));
    setColour (juce::PopupMenu::headerTextColourId, dark);
    setColour (juce::Label::textColourId, dark);
    setColour (juce::Label::textWhenEditingColourId, dark);
    setColour (juce::ComboBox::textColourId, light);
    setColour (juce::ComboBox::arrowColourId, light);
    setColour (juce::BubbleComponent::backgroundColourId, light.withAlpha (0.95f));
    setColour (juce::BubbleComponent::outlineColourId, light.darker (0.4f).withAlpha (0.45f));
    setColour (juce::TooltipWindow::backgroundColourId, light);
    setColour (juce::TooltipWindow::textColourId, dark);
    setColour (juce::TextButton::buttonColourId, light.withAlpha (0.5f));
    setColour (juce::TextButton::buttonOnColourId, dark.brighter (0.14f));
    // drawButtonBackground reads this colour as the button outline, and drawButtonText never uses
    // it for text.
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xff000000));
    setColour (juce::TextButton::textColourOnId, dark);
    setColour (juce::ToggleButton::textColourId, dark);
    setColour (juce::ToggleButton::tickColourId, dark);
    // Text editors draw no box or outline of their own, so they take on whatever lies behind them.
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::textColourId, dark);
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::highlightColourId, light.darker (0.3f));
    setColour (juce::TextEditor::highlightedTextColourId, dark.darker (0.3f));
    setColour (juce::CaretComponent::caretColourId, dark.brighter (0.3f));
    setColour (juce::ScrollBar::thumbColourId, light.darker (0.3f));
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::ListBox::textColourId, dark);
    setColour (juce::Slider::thumbColourId, juce::Colour (0xff35495e).brighter (0.5f));
    setColour (juce::Slider::trackColourId, juce::Colour (0xff35495e));
    setColour (juce::Slider::backgroundColourId, juce::Colour (0xff18191a));

    // Alert windows use the operating system's dialogs rather than this look.
    setUsingNativeAlertWindows (true);
}

VorlanLookAndFeel::~VorlanLookAndFeel() = default;

juce::Typeface::Ptr VorlanLookAndFeel::getRegularTypeface()
{
    // A function-local static loads the font once, on first call, and every instance shares it for
    // the program's life; C++ makes that first initialisation thread-safe.
    static const juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor (
        BinaryData::OpenSansRegular_ttf, (size_t) BinaryData::OpenSansRegular_ttfSize);
    return typeface;
}

juce::Typeface::Ptr VorlanLookAndFeel::getBoldTypeface()
{
    static const juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor (
        BinaryData::OpenSansBold_ttf, (size_t) BinaryData::OpenSansBold_ttfSize);
    return typeface;
}

//==============================================================================
int VorlanLookAndFeel::getMinimumScrollbarThumbSize (juce::ScrollBar& scrollBar)
{
    // The thumb is at least twice the bar's thickness; for example, an 8 px wide vertical bar gets
    // a thumb of at least 16 px.
    return 2 * juce::jmin (scrollBar.getWidth(), scrollBar.getHeight());
}

juce::Typeface::Ptr VorlanLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Only style flags exactly equal to bold pick the bold face, so bold italic (bold | italic)
    // compares unequal and gets the regular face.
    return font.getStyleFlags() == juce::Font::bold ? getBoldTypeface() : getRegularTypeface();
}

void VorlanLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                              const juce::Colour& backgroundColour,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Enabled buttons get 90% of the given alpha and disabled ones 50%; hovering then darkens the
    // result.
    auto fill = backgroundColour.withMultipliedAlpha (button.isEnabled() ? 0.9f : 0.5f);

    if (shouldDrawButtonAsHighlighted)
        fill = fill.darker (0.15f);

    auto outline = findColour (juce::TextButton::textColourOffId);

    if (shouldDrawButtonAsDown)
        outline = outline.darker (0.2f);

    // One pixel less than the button so the 1 px stroke at a half-pixel offset stays inside;
    // buttons with no drawable area return before anything is painted.
    const auto width = (float) button.getWidth() - 1.0f;
    const auto height = (float) button.getHeight() - 1.0f;

    if (width <= 0.0f || height <= 0.0f)
        return;

    const bool left = button.isConnectedOnLeft();
    const bool right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop();
    const bool bottom = button.isConnectedOnBottom();

    juce::Path outlinePath;
    // A corner is rounded only where neither adjoining side is connected; a button connected on
    // its left keeps square top-left and bottom-left corners.
    outlinePath.addRoundedRectangle (0.5f, 0.5f, width, height, 3.0f, 3.0f,
                                     ! (left || top), ! (right || top),
                                     ! (left || bottom), ! (right || bottom));

    g.setColour (fill);
    g.fillPath (outlinePath);
    g.setColour (outline);
    g.strokePath (outlinePath, juce::PathStrokeType (1.0f));
}

juce::Font VorlanLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return juce::Font (getRegularTypeface()).withHeight (16.0f);
}

void VorlanLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    // The "on" text colour serves both states; the "off" colour only outlines the background.
    g.setColour (button.findColour (juce::TextButton::textColourOnId)
                       .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    const int w = button.getWidth();
    const int h = button.getHeight();
    // The vertical inset is half the height, capped at 4 px; h = 6 gives 3 and any h of 8 or more
    // gives 4.
    const int yIndent = juce::jmin (4, juce::roundToInt (0.5 * h));
    // The side inset is the smaller of the font height and 2 plus an eighth of the shorter side; a
    // 100 x 24 button with a 16 px font gets min (16, 2 + 3) = 5.
    const int sideIndent = juce::jmin (juce::roundToInt (font.getHeight()), 2 + juce::jmin (w, h) / 8);

    g.drawText (button.getButtonText(), sideIndent, yIndent, w - 2 * sideIndent, h - 2 * yIndent,
                juce::Justification::centred, true);
}

void VorlanLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const int w = button.getWidth();
    const int h = button.getHeight();

    // The focus frame takes the text editor's focused-outline colour, which the constructor sets
    // fully transparent.
    if (button.hasKeyboardFocus (true))
    {
        g.setColour (button.findColour (juce::TextEditor::focusedOutlineColourId));
        g.drawRect (0, 0, w, h);
    }

    // The tick box scales with the height up to a 14 px font; h = 24 gives a 14 px font and a 15.4
    // px box centred at y = 4.3.
    const float fontSize = juce::jmin (14.0f, 0.75f * (float) h);
    const float tickSize = 1.1f * fontSize;

    drawTickBox (g, button, 4.0f, ((float) h - tickSize) * 0.5f, tickSize, tickSize,
                 button.getToggleState(), button.isEnabled(),
                 shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (juce::Font (getRegularTypeface()).withHeight (16.0f));

    if (! button.isEnabled())
        g.setOpacity (0.5f);

    // The label starts 5 px past the truncated tick size; a 15.4 px box puts text at x = 20,
    // leaving 2 px spare on the right.
    const int t = (int) tickSize;
    g.drawFittedText (button.getButtonText(), t + 5, 0, w - (t + 5) - 2, h,
                      juce::Justification::centredLeft, 10);
}

void VorlanLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h,
                                     bool ticked, bool, bool, bool)
{
    // The circle is 70% of the box, centred vertically with a net half-pixel shift down; a 15.4 px
    // box at y = 4.3 gives d = 10.78 and top = 7.11.
    const float d = 0.7f * w;
    const float top = y - 0.5f + (h - d) / 2.0f + 1.0f;

    g.setColour (findColour (juce::ToggleButton::textColourId));
    g.drawEllipse (x - 2.0f, top, d, d, 1.0f);

    if (ticked)
    {
        // The dot is 6 px narrower than the ring and moved 3 px right and down from the ring's
        // corner, so it sits centred; tiny boxes clamp it to zero size.
        const float dot = juce::jmax (d - 6.0f, 0.0f);
        g.setColour (findColour (juce::ToggleButton::tickColourId));
        g.fillEllipse (x + 1.0f, top + 3.0f, dot, dot);
    }
}

//==============================================================================
void VorlanLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Clears to transparent so the area outside the rounded fill stays clear.
    g.fillAll (juce::Colours::transparentBlack);

    const juce::Rectangle<float> bounds (0.0f, 0.0f, (float) width, (float) height);
    g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId).withAlpha (menuOpacity));
    g.fillRoundedRectangle (bounds, 2.0f);
    g.setColour (juce::Colour (lightColour).darker (0.4f).withAlpha (0.45f));
    g.drawRoundedRectangle (bounds, 2.0f, 1.0f);
}

void VorlanLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                           bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                           bool hasSubMenu, const juce::String& text,
                                           const juce::String& shortcutKeyText,
                                           const juce::Drawable* icon, const juce::Colour* textColour)
{
    const int w = area.getWidth();
    const int h = area.getHeight();
    // Inner sizes are clamped at zero for tiny areas, and iconSide is the square column at the
    // left that holds an icon or tick.
    const int innerW = juce::jmax (w - 2, 0);
    const int innerH = juce::jmax (h - 2, 0);
    const int iconSide = juce::jmin (innerW, innerH);

    const auto font = getPopupMenuFont();
    g.setFont (font);

    if (isSeparator)
    {
        auto r = area.reduced (5, 0);
        // The separator is a 1 px line at mid-height, 5 px in from each side; with h = 9 it skips
        // 4 rows.
        r.removeFromTop (juce::roundToInt (0.5 * h - 0.5));
        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha (0.3f));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    // A per-item colour overrides the theme's text colour, but only for items that aren't
    // highlighted.
    const auto itemTextColour = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);

    if (isHighlighted)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId)
                         .darker (menuHighlightDarkening).withAlpha (menuOpacity));
        // The highlight is a rounded box inset from the item; a 200 x 24 item gives inner 198 x 22
        // and a box at (5, 3) of 190 x 18.
        g.fillRoundedRectangle (juce::Rectangle<int> (5, 3, innerW - 8, innerH - 4).toFloat(), 3.0f);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (itemTextColour);
    }

    // Inactive items are drawn at 30% opacity, applied after the colour so it dims whichever
    // colour was chosen.
    if (! isActive)
        g.setOpacity (0.3f);

    // r is the text column to the right of the square icon column; the submenu arrow and text
    // areas are cut from it.
    auto r = juce::Rectangle<int> (1 + iconSide, 1, innerW - iconSide, innerH);

    if (icon != nullptr)
    {
        // The icon is centred in the left column and may shrink but is never enlarged; the sizes
        // are clamped so small items give an empty area, not a negative one.
        icon->drawWithin (g, juce::Rectangle<int> (9, 5, juce::jmax (juce::jmax (iconSide - 2, 0) - 6, 0),
                                                   juce::jmax (innerH - 2 - 6, 0)).toFloat(),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    }
    else if (isTicked)
    {
        // A ticked item without an icon gets a 6 px dot near the middle of the icon column, nudged
        // vertically by tickDotOffsetY.
        g.fillEllipse (4.0f + (float) juce::jmax (iconSide - 2, 0) / 2.0f,
                       (float) juce::jmax (innerH - 2, 0) / 2.0f - 2.0f + tickDotOffsetY,
                       6.0f, 6.0f);
    }

    if (hasSubMenu)
    {
        // The arrow's size follows the font ascent; it is cut from the right of the text column,
        // starts 5 px left of the cut and points right.
        const float a = 0.65f * font.getAscent();
        const auto cut = r.removeFromRight (juce::jmin (r.getWidth(), (int) a));
        const float x = (float) cut.getX() - 5.0f;
        const float cy = 1.0f + (float) innerH / 2.0f;

        juce::Path arrow;
        arrow.addTriangle (x, cy - a / 2.0f, x, cy + a / 2.0f, x + 0.6f * a, cy);
        g.fillPath (arrow);
    }

    // Text starts 7 px into the column, and its width loses up to 9 px; a 176 px column gives 167
    // px.
    const juce::Rectangle<int> textArea (r.getX() + 7, 0, r.getWidth() - juce::jmin (r.getWidth(), 9), innerH);
    g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1, 0.0f);

    if (shortcutKeyText.isNotEmpty())
    {
        auto shortcutFont = font;
        shortcutFont.setHeight (font.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (menuOpacity);
        g.setFont (shortcutFont);
        // The shortcut uses a font three-quarters the item's height and is right-aligned in the
        // same area as the item text.
        g.drawText (shortcutKeyText, textArea.toFloat(), juce::Justification::centredRight, true);
    }
}

void VorlanLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                    const juce::String& sectionName)
{
    g.setFont (juce::Font (getBoldTypeface()).withHeight (16.0f));
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    // Header text sits bottom-left in the upper 80% of the area, 12 px in from the left.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) ((float) area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
}

juce::Font VorlanLookAndFeel::getPopupMenuFont()
{
    return juce::Font (getRegularTypeface()).withHeight (16.0f).withExtraKerningFactor (0.01f);
}

// Scrolling menus draw no up or down arrows.
void VorlanLookAndFeel::drawPopupMenuUpDownArrow (juce::Graphics&, int, int, bool) {}

int VorlanLookAndFeel::getDefaultMenuBarHeight()
{
    return 24;
}

juce::Component* VorlanLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    // Menus whose target lies inside the plug-in window open inside it, not on the desktop.
    if (auto* target = options.getTargetComponent())
        if (auto* parent = target->getParentComponent())
            return parent;

    // Otherwise the options' own parent is used, which, when null, puts the menu on the desktop.
    return options.getParentComponent();
}

int VorlanLookAndFeel::getPopupMenuBorderSize()
{
    return 2;
}

// The combo box body draws nothing, so only its label's text shows.
void VorlanLookAndFeel::drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&) {}

juce::Font VorlanLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (getRegularTypeface()).withHeight (14.0f).withExtraKerningFactor (0.01f);
}

void VorlanLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label fills the whole box width with a 1 px margin above and below, so no room is kept
    // for an arrow.
    label.setBounds (1, 1, box.getWidth(), box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
    label.repaint();
}

juce::PopupMenu::Options VorlanLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // The list is at least as wide as the box, uses a single column, and each item is as tall as
    // the box's label.
    return juce::PopupMenu::Options()
        .withTargetComponent (&box)
        .withMinimumWidth (box.getWidth())
        .withMaximumNumColumns (1)
        .withStandardItemHeight (label.getHeight());
}

juce::Font VorlanLookAndFeel::getLabelFont (juce::Label& label)
{
    // The label's name picks its font: "pluginName" gets a 27 px bold, "ignoreFont" keeps its own
    // font unchanged, and every other name keeps its point height but switches to an embedded
    // face.
    const auto name = label.getName();

    if (name == "pluginName")
        return juce::Font (getBoldTypeface()).withHeight (27.0f).withExtraKerningFactor (0.01f);

    if (name == "ignoreFont")
        return label.getFont();

    const auto labelFont = label.getFont();
    return juce::Font (getTypefaceForFont (labelFont)).withPointHeight (labelFont.getHeightInPoints());
}

juce::Font VorlanLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    // Slider value popups use the system sans-serif font rather than the embedded faces.
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), 14.0f, juce::Font::plain)
        .withExtraKerningFactor (0.01f);
}

juce::TextLayout VorlanLookAndFeel::layoutTooltip (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (text, getPopupMenuFont(), colour);

    juce::TextLayout layout;
    // Lines are balanced in length and wrap at 400 px.
    layout.createLayoutWithBalancedLineLengths (s, 400.0f);
    return layout;
}

juce::Rectangle<int> VorlanLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea)
{
    // Only the size matters here, so the colour is arbitrary.
    const auto layout = layoutTooltip (tipText, juce::Colours::black);
    // Padding of 18 px across and 9 px down is added around the text.
    const int tw = (int) (layout.getWidth() + 18.0f);
    const int th = (int) (layout.getHeight() + 9.0f);

    const int centreX = parentArea.getX() + parentArea.getWidth() / 2;
    const int centreY = parentArea.getY() + parentArea.getHeight() / 2;
    // The tip opens on the side away from the nearer edge; with the parent spanning 0 to 800 and
    // tw = 100, a mouse at x = 600 gives x = 488 and one at x = 200 gives x = 224.
    const int x = screenPos.x > centreX ? screenPos.x - (tw + 12) : screenPos.x + 24;
    const int y = screenPos.y > centreY ? screenPos.y - (th + 6) : screenPos.y + 6;

    // Constraining keeps the whole tip inside the parent area even after the offsets.
    return juce::Rectangle<int> (x, y, tw, th).constrainedWithin (parentArea);
}

void VorlanLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 3.0f);

    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    // The half-pixel offset and the 1 px reduction keep the stroke inside the window; zero-size
    // windows clamp to zero.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0),
                            3.0f, 1.0f);

    // Laid out through the same function as getTooltipBounds, so the drawn text matches the size
    // it was measured at.
    layoutTooltip (text, findColour (juce::TooltipWindow::textColourId))
        .draw (g, juce::Rectangle<float> ((float) width, (float) height));
}

void VorlanLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool)
{
    // Made anew on every paint: the icon is tiny and the colour follows the mouse.
    auto corner = juce::Drawable::createFromImageData (BinaryData::corner_svg, (size_t) BinaryData::corner_svgSize);

    // Data that fails to parse draws nothing.
    if (corner == nullptr)
        return;

    corner->setTransformToFit (juce::Rectangle<int> (2, 2, w - 4, h - 4).toFloat(),
                               juce::RectanglePlacement::stretchToFit);

    const juce::Colour grey (0xffd3d3d3);
    // The icon's black is swapped for light grey, fully opaque under the mouse and at 30% alpha
    // otherwise.
    corner->replaceColour (juce::Colour (0xff000000), isMouseOver ? grey : grey.withAlpha (0.3f));
    corner->draw (g, 1.0f, juce::AffineTransform());
}

// Resizable frames draw nothing.
void VorlanLookAndFeel::drawResizableFrame (juce::Graphics&, int, int, const juce::BorderSize<int>&) {}

} // namespace vorlan
