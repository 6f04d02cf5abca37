/*
 * Exercises the small Vorlan widgets and the about window through offscreen snapshots and
 * synthetic mouse events. The local helpers render a component to an image at scale 1 and count
 * pixels that match a predicate. They also report whether a component takes clicks for itself or
 * its children. The pump helpers run the message loop so that animator fades and posted change
 * messages finish before results are checked. AboutFixture lays an about window over a whole test
 * window so that panel coordinates can be checked against fixed numbers.
 */
#include "AboutWindow.h"
#include "Link.h"
#include "LoadingOverlay.h"
#include "VorlanBubble.h"
#include "VorlanLabel.h"
#include "VorlanTopBox.h"
#include "VorlanTopNotificationAmount.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace widgettest;

namespace
{
// Renders the component's local area at scale 1.0, so a pixel coordinate in the image equals a
// local coordinate in the component.
juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f);
}

// Visits every pixel row by row and returns 0 for an empty image; a 16 by 16 badge costs 256
// predicate calls.
int countPixels (const juce::Image& image, const std::function<bool (juce::Colour)>& predicate)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += predicate (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

// Both flags start true and the query overwrites them. The result is false only when the component
// refuses clicks both for itself and for its children, which is what the badge and top box tests
// require.
bool interceptsClicks (const juce::Component& c)
{
    bool self = true, children = true;
    c.getInterceptsMouseClicks (self, children);
    return self || children;
}

// Counts change callbacks; change messages are delivered asynchronously, so the count only grows
// after the message loop has run.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    int changes = 0;
};
} // namespace

// A zero count must leave every pixel transparent. Count 3 must put the exact badge colour at the
// left-edge sample and near-white pixels in the central window at x 5..10, y 4..11.
TEST (SmallWidgets, BadgeDrawsItsCountOnlyAboveZero)
{
    vorlan::VorlanTopNotificationAmount badge;
    badge.setSize (16, 16);
    EXPECT_FALSE (interceptsClicks (badge));

    badge.count = 0;
    EXPECT_EQ (countPixels (snapshot (badge), [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);

    badge.count = 3;
    const auto shot = snapshot (badge);
    EXPECT_EQ (shot.getPixelAt (2, 8), juce::Colour (0xffe74f47));
    // The white digit sits in the middle.
    int white = 0;
    // Brightness above 0.85 with saturation below 0.3 separates the white glyph from the coloured
    // fill; requiring more than three such pixels keeps a single stray pixel from passing.
    for (int y = 4; y < 12; ++y)
        for (int x = 5; x < 11; ++x)
            white += shot.getPixelAt (x, y).getBrightness() > 0.85f && shot.getPixelAt (x, y).getSaturation() < 0.3f ? 1 : 0;
    EXPECT_GT (white, 3);
}

TEST (SmallWidgets, LoadingOverlayDotsCycle)
{
    vorlan::LoadingOverlay overlay;
    EXPECT_TRUE (overlay.isAlwaysOnTop());
    // Each timer tick adds a dot up to three, and the fourth tick empties the string. Five ticks
    // therefore end back at a single dot.
    const juce::StringArray expected { ".", "..", "...", "", "." };
    for (const auto& dots : expected)
    {
        overlay.timerCallback();
        EXPECT_EQ (overlay.dots, dots);
    }
    EXPECT_EQ (juce::String (vorlan::LoadingOverlay::caption).length(), 7);

    // At 480 by 460 the centre sample (240, 100) must carry the dim alpha 0.55 * 255 = 140.25,
    // rounded to 140. The sample at (12, 7) must land on the dark dashed frame.
    overlay.setSize (480, 460);
    const auto shot = snapshot (overlay);
    // Dimmed fill everywhere, the dashed frame in the dark colour at 7 px in.
    EXPECT_EQ (shot.getPixelAt (240, 100).getAlpha(), (juce::uint8) juce::roundToInt (0.55f * 255));
    EXPECT_LT (shot.getPixelAt (12, 7).getBrightness(), 0.4f);
}

// Exact colours are compared at fill interiors and at the link's end square. Stroke samples only
// need alpha above 100, so softened edges still pass.
TEST (SmallWidgets, TopBoxAndLinkDrawTheirShapes)
{
    vorlan::VorlanTopBox box;
    box.setSize (92, 29);
    EXPECT_FALSE (interceptsClicks (box));
    const auto boxShot = snapshot (box);
    EXPECT_EQ (boxShot.getPixelAt (46, 14), juce::Colour (0xff1f2020));

    Link link;
    link.setSize (32, 32);
    const auto linkShot = snapshot (link);
    EXPECT_GT (linkShot.getPixelAt (2, 16).getAlpha(), 100);    // the vertical stroke
    EXPECT_GT (linkShot.getPixelAt (16, 2).getAlpha(), 100);    // the horizontal stroke
    EXPECT_EQ (linkShot.getPixelAt (30, 1), juce::Colour (0xffd2d2d2)); // the end square
    EXPECT_EQ (linkShot.getPixelAt (16, 16).getAlpha(), 0);
}

// The first press and release come before onClick is set, which checks that a click without a
// handler does nothing. After mouseEnter the cursor must be a pointing hand, and one press-release
// pair must raise the counter to exactly 1.
TEST (SmallWidgets, ClickLabelRunsOnClick)
{
    TestWindow window;
    VorlanLabel label ("", "GRAINS");
    window.addAndMakeVisible (label);
    label.setBounds (10, 10, 60, 20);
    Mouse mouse (label);

    mouse.down ({ 5, 5 }, leftButton); // no onClick: nothing
    mouse.up ({ 5, 5 });

    int clicks = 0;
    label.onClick = [&] { ++clicks; };
    label.mouseEnter (mouse.event ({ 5, 5 }, 0));
    EXPECT_EQ (label.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    mouse.down ({ 5, 5 }, leftButton);
    mouse.up ({ 5, 5 });
    EXPECT_EQ (clicks, 1);
}

// A bubble added hidden starts at alpha 0 and not visible, and a press then must not broadcast.
// After a 300 ms fade-in, one press must fade it fully out, hide it and broadcast exactly once.
TEST (SmallWidgets, BubbleClickFadesAndBroadcastsOnlyWhenVisible)
{
    TestWindow window;
    vorlan::VorlanBubble bubble;
    window.addChildComponent (bubble);
    bubble.setBounds (20, 20, 200, 40);
    EXPECT_EQ (bubble.getAlpha(), 0.0f);
    EXPECT_FALSE (bubble.isVisible());

    ChangeCounter counter;
    bubble.addChangeListener (&counter);
    Mouse mouse (bubble);
    mouse.down ({ 10, 10 }, leftButton);
    // Posted messages run here, so any broadcast from the press would already be delivered before
    // the zero count is checked.
    ASSERT_TRUE (pumpPendingMessages()); // change messages are posted
    EXPECT_EQ (counter.changes, 0);

    bubble.animator.fadeIn (&bubble, 300);
    // Keeps the loop running until the animator has brought alpha to 1, so the next press meets a
    // fully shown bubble.
    ASSERT_TRUE (pumpUntil ([&] { return bubble.getAlpha() >= 1.0f; }));
    mouse.down ({ 10, 10 }, leftButton);
    EXPECT_TRUE (pumpUntil ([&] { return bubble.getAlpha() == 0.0f && ! bubble.isVisible(); }));
    EXPECT_EQ (counter.changes, 1);
    // The counter is declared after the bubble and is destroyed first, so it is removed here to
    // keep the bubble from holding a pointer to a dead listener.
    bubble.removeChangeListener (&counter);
}

//==============================================================================
namespace
{
// Member order matters: the window and the about component are built before Mouse, which takes a
// reference to about.
struct AboutFixture
{
    AboutFixture()
    {
        window.addChildComponent (about);
        // The about component covers the whole test window, so panel positions are measured
        // against the full window area.
        about.setBounds (window.getLocalBounds());
    }

    // Presses and releases at x 240, 30 px below the panel top. The click test shows this band
    // excludes panelY + 10 and includes panelY + 59.
    void clickLogo() { mouse.down ({ 240.0f, (float) about.panelY + 30.0f }, leftButton); mouse.up ({ 240.0f, (float) about.panelY + 30.0f }); }

    TestWindow window;
    AboutWindow about;
    Mouse mouse { about };
};
} // namespace

// The panel origin must be (120, 71). After showWindow (1) and a finished fade, labels and bubble
// sit at offsets from that origin: label 0 at y 71 + 73 = 144, 240 wide; label 8 at y 339, 42
// high.
TEST (AboutWindow, PanelLayoutAndFade)
{
    AboutFixture f;
    EXPECT_EQ (juce::Point<int> (f.about.panelX, f.about.panelY), juce::Point<int> (120, 71));
    EXPECT_FALSE (f.about.isVisible());

    f.about.showWindow (1);
    EXPECT_TRUE (pumpUntil ([&] { return f.about.getAlpha() >= 1.0f; }));
    EXPECT_EQ (f.about.labels[0].getText(), "Murmel");
    EXPECT_TRUE (f.about.labels[1].getText().contains ("1.1.2"));
    EXPECT_TRUE (f.about.labels[1].getText().endsWith (")"));
    EXPECT_EQ (f.about.labels[0].getBounds(), juce::Rectangle<int> (120, 71 + 73, 240, 20));
    EXPECT_EQ (f.about.labels[8].getBounds(), juce::Rectangle<int> (120, 71 + 268, 240, 42));
    EXPECT_EQ (f.about.bubble.getBounds(), juce::Rectangle<int> (135, 71 + 77, 210, 40));
    ASSERT_NE (f.about.logo, nullptr);

    const auto shot = f.about.createComponentSnapshot (f.about.getLocalBounds(), false, 1.0f);
    // Dimmed outside, light panel inside.
    EXPECT_EQ (shot.getPixelAt (20, 20).getAlpha(), (juce::uint8) juce::roundToInt (0.5f * 255));
    EXPECT_GT (shot.getPixelAt (240, 71 + 300).getBrightness(), 0.75f);
}

// Each case builds a fresh fixture, so a closing click cannot carry into the next case. The y
// values are offsets from panelY 71; for example, 71 + 59 = 130 at x 120 still counts as logo
// band.
TEST (AboutWindow, ClicksOutsideTheLogoClose)
{
    struct Case { juce::Point<float> where; bool closes; };
    const Case cases[] = {
        { { 10.0f, 10.0f }, true },      // dimmed area
        { { 240.0f, 71.0f + 150.0f }, true }, // on a label (they let clicks through)
        { { 240.0f, 71.0f + 30.0f }, false },  // the logo band
        { { 120.0f, 71.0f + 59.0f }, false },  // the band's edges are included
        { { 240.0f, 71.0f + 10.0f }, true },   // the band starts below panelY + 10
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where.toString());
        AboutFixture f;
        f.about.showWindow (1);
        // Waiting for the animator to stop, not only for alpha 1, keeps the show fade from being
        // taken for a close fade below.
        ASSERT_TRUE (pumpUntil ([&] { return f.about.getAlpha() >= 1.0f && ! f.about.animator.isAnimating(); }));
        f.mouse.down (c.where, leftButton);
        f.mouse.up (c.where);
        if (c.closes)
            EXPECT_TRUE (pumpUntil ([&] { return ! f.about.isVisible() && f.about.getAlpha() == 0.0f; }));
        else
        {
            // Closing fades out: no fade has started, and nothing posted starts one.
            EXPECT_FALSE (f.about.animator.isAnimating());
            // After posted messages run, the window must still be visible and no fade may have
            // begun, so a deferred close would also be caught.
            ASSERT_TRUE (pumpPendingMessages());
            EXPECT_TRUE (f.about.isVisible());
            EXPECT_FALSE (f.about.animator.isAnimating());
        }
    }
}

// Walks the total logo click count through thresholds. Three clicks show nothing, four make the
// bubble visible with the first text, and higher counts switch the text; 50 keeps the text set at
// 42.
TEST (AboutWindow, LogoClicksDriveTheBubble)
{
    AboutFixture f;
    f.about.showWindow (1);
    ASSERT_TRUE (pumpUntil ([&] { return f.about.getAlpha() >= 1.0f; }));

    struct Step { int clicks; bool visible; const char* text; };
    const Step steps[] = {
        { 3, false, "You are uncommonly curious!" },
        { 4, true, "You are uncommonly curious!" },
        { 5, true, "You are uncommonly curious!" },
        { 6, true, "Look behind you,\na Three-Headed Monkey!" },
        { 8, true, "Banana Hammock." },
        { 10, true, "What happens if you\nclick it 42 times?" },
        { 38, true, "The answer is..." },
        { 42, true, "42" },
        { 50, true, "42" },
    };

    int done = 0;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.clicks);
        // Clicks add up across steps, and done holds the running total, so each step only sends
        // the difference; going from 10 to 38 sends 28 more.
        while (done < s.clicks)
        {
            f.clickLogo();
            ++done;
        }
        // A bubble that fades in shows at once; let the fade end.
        ASSERT_TRUE (pumpUntil ([&] { return ! f.about.bubbleAnimator.isAnimating(); }));
        EXPECT_EQ (f.about.bubble.isVisible(), s.visible);
        EXPECT_EQ (f.about.bubble.text, juce::String (s.text));
        EXPECT_EQ (f.about.logoClickCount, s.clicks);
        EXPECT_TRUE (f.about.isVisible());
    }

    // A click on the bubble fades it; it stays hidden while later logo clicks change nothing visible.
    ChangeCounter counter;
    // A click on the bubble must broadcast once and fade it to alpha 0 while the about window
    // stays open.
    f.about.bubble.addChangeListener (&counter);
    Mouse onBubble (f.about.bubble);
    onBubble.down ({ 20, 20 }, leftButton);
    onBubble.up ({ 20, 20 });
    EXPECT_TRUE (pumpUntil ([&] { return f.about.bubble.getAlpha() == 0.0f; }));
    EXPECT_EQ (counter.changes, 1);
    EXPECT_TRUE (f.about.isVisible());
    f.about.bubble.removeChangeListener (&counter);

    // Opened again: counters, text and bubble start over.
    f.about.showWindow (1);
    // showWindow resets the click count and the bubble text, so four clicks bring back the first
    // text instead of continuing from 50.
    EXPECT_EQ (f.about.logoClickCount, 0);
    EXPECT_EQ (f.about.bubble.text, "You are uncommonly curious!");
    for (int i = 0; i < 4; ++i)
        f.clickLogo();
    EXPECT_TRUE (pumpUntil ([&] { return f.about.bubble.getAlpha() >= 1.0f; }));
    EXPECT_EQ (f.about.bubble.text, "You are uncommonly curious!");
}
