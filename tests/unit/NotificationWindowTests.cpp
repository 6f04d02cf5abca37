#include <gtest/gtest.h>

#include "ChildProcesses.h"
#include "MessagePump.h"
#include "NotificationWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
    const juce::Colour light (0xffd2d2d2);

    /** A click or move at a point of the component, as the mouse would deliver it. */
    juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position,
                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false };
    }

    bool isLight (juce::Colour c)  { return c.getRed() > 190 && c.getAlpha() > 200; }
    bool isDimmed (juce::Colour c) { return c.getRed() < 20 && std::abs (c.getAlpha() - 115) < 10; }

    /** The panel as the window makes it: over a 480 x 460 window, anchored under a button. */
    std::unique_ptr<vorlan::NotificationWindow> makePanel (int rows)
    {
        auto panel = std::make_unique<vorlan::NotificationWindow> (300);
        panel->setBounds (0, 0, 480, 460);
        panel->setAnchor (400, 30);
        panel->clear();

        for (int i = 0; i < rows; ++i)
            panel->addEntry ("Title " + juce::String (i), "Some text", "#", "news" + juce::String (i));

        panel->showWindow (1);
        return panel;
    }
}

TEST (NotificationPanel, GeometryForZeroToThreeRows)
{
    struct Case { int rows; int height; int widthAdjust; bool scrollBar; };

    for (auto c : { Case { 0, 66, -10, false }, Case { 1, 66, -10, false }, Case { 2, 130, -10, false }, Case { 3, 130, 0, true } })
    {
        SCOPED_TRACE (c.rows);
        auto panel = makePanel (c.rows);

        // Right edge at the anchor, 24 below it.
        EXPECT_EQ (juce::Rectangle<int> (100, 54, 300 + c.widthAdjust, c.height), panel->getPanelBounds());
        EXPECT_EQ (juce::Rectangle<int> (104, 58, 294, c.height - 8), panel->getViewport().getBounds());
        EXPECT_EQ (c.scrollBar, panel->getViewport().isVerticalScrollBarShown());
        EXPECT_FALSE (panel->getViewport().isHorizontalScrollBarShown());

        auto& list = panel->getList();
        EXPECT_EQ (juce::Rectangle<int> (0, 0, 282, 64 * c.rows), list.getBounds());
        ASSERT_EQ (c.rows, list.entries.size());

        for (int i = 0; i < c.rows; ++i)
        {
            EXPECT_EQ (juce::Rectangle<int> (0, 64 * i, 282, 64), list.entries[i]->getBounds());
            EXPECT_EQ (i == c.rows - 1, list.entries[i]->isLast);
        }

        EXPECT_TRUE (panel->isVisible());
        EXPECT_TRUE (panel->isAlwaysOnTop());

        // Pixels: the dimmed window, the light box, its height and its width.
        const auto shot = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (isDimmed (shot.getPixelAt (50, 50)));
        EXPECT_TRUE (isDimmed (shot.getPixelAt (250, 40)));                       // above the box
        EXPECT_TRUE (isLight (shot.getPixelAt (102, 100)));                       // inside, left margin
        EXPECT_EQ (c.height == 130, isLight (shot.getPixelAt (102, 150)));        // tall box only
        EXPECT_EQ (c.widthAdjust == 0, isLight (shot.getPixelAt (391, 56)));      // full width only
        EXPECT_TRUE (isDimmed (shot.getPixelAt (102, 54 + c.height + 3)));        // below the box
        EXPECT_TRUE (isDimmed (shot.getPixelAt (405, 100)));                      // right of the anchor
    }
}

TEST (NotificationPanel, RowsShowIconTextAndDividers)
{
    auto panel = makePanel (0);
    panel->clear();
    panel->addEntry ("New Version Available: v.9.0.0", "Log in to your account.", "https://www.quenlow.example/account/?source=pni", "update-900");
    panel->addEntry ("Nothing new", "", "#", "placeholder");
    panel->showWindow (1);

    auto& rows = panel->getList().entries;
    ASSERT_EQ (2, rows.size());
    EXPECT_EQ (juce::MouseCursor (juce::MouseCursor::PointingHandCursor), rows[0]->getMouseCursor());
    EXPECT_EQ (juce::MouseCursor (juce::MouseCursor::NormalCursor), rows[1]->getMouseCursor());
    EXPECT_TRUE (rows[0]->content.getText().startsWith ("New Version Available: v.9.0.0\n"));
    ASSERT_NE (nullptr, rows[0]->icon);
    EXPECT_TRUE (rows[0]->icon->isVisible());
    EXPECT_EQ (rows[0], rows[0]->icon->getParentComponent());
    EXPECT_TRUE (rows[0]->icon->getBoundsInParent().toFloat().expanded (1.0f).contains (juce::Point<float> (12.5f, 12.5f)));

    // The first row has the divider at height - 3; the last has none.
    const auto first = rows[0]->createComponentSnapshot (rows[0]->getLocalBounds(), true, 1.0f);
    const auto last = rows[1]->createComponentSnapshot (rows[1]->getLocalBounds(), true, 1.0f);
    // (a 1-pixel line centred on y = 61 covers half of rows 60 and 61)
    for (int y : { 60, 61 })
    {
        EXPECT_GT (first.getPixelAt (150, y).getAlpha(), 100);
        EXPECT_LT (first.getPixelAt (150, y).getRed(), 0x30);
        EXPECT_EQ (0, last.getPixelAt (150, y).getAlpha());
    }

    // The icon is drawn in the dark colour somewhere inside its 15 x 15 box.
    bool darkIconPixel = false;

    for (int y = 5; y < 20; ++y)
        for (int x = 5; x < 20; ++x)
            darkIconPixel = darkIconPixel || (first.getPixelAt (x, y).getAlpha() > 200 && first.getPixelAt (x, y).getRed() < 60);

    EXPECT_TRUE (darkIconPixel);
}

TEST (NotificationPanel, HoverHighlightsARow)
{
    auto panel = makePanel (2);
    auto& row = *panel->getList().entries[0];

    const auto before = row.createComponentSnapshot (row.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (0, before.getPixelAt (150, 40).getAlpha());

    row.mouseEnter (mouseAt (row, { 150.0f, 40.0f }));
    EXPECT_TRUE (row.hovered);
    const auto hovered = row.createComponentSnapshot (row.getLocalBounds(), true, 1.0f);
    const auto expected = row.findColour (juce::PopupMenu::highlightedBackgroundColourId).brighter (0.08f);
    EXPECT_GT (hovered.getPixelAt (150, 40).getAlpha(), 230);
    EXPECT_NEAR (expected.getRed(), hovered.getPixelAt (150, 40).getRed(), 3);
    EXPECT_EQ (0, hovered.getPixelAt (150, 59).getAlpha()); // the highlight stops 6 above the bottom

    row.mouseExit (mouseAt (row, { 150.0f, 80.0f }));
    EXPECT_FALSE (row.hovered);
}

TEST (NotificationPanel, ClickOutsideTheRowsClosesRowClicksDoNot)
{
    auto panel = makePanel (1);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return panel->getAlpha() == 1.0f; })); // faded in

    auto& row = *panel->getList().entries[0];
    row.mouseDown (mouseAt (row, { 100.0f, 30.0f }));
    EXPECT_TRUE (panel->isVisible());

    panel->mouseDown (mouseAt (*panel, { 20.0f, 300.0f }));
    EXPECT_FALSE (panel->isVisible());

    // Shown again with two clicks to close.
    panel->showWindow (2);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return panel->isVisible() && panel->getAlpha() == 1.0f; }));
    panel->mouseDown (mouseAt (*panel, { 20.0f, 300.0f }));
    EXPECT_TRUE (panel->isVisible());
    panel->mouseDown (mouseAt (*panel, { 20.0f, 300.0f }));
    EXPECT_FALSE (panel->isVisible());
}

TEST (NotificationPanel, OnlyWebLinksOpenAndAsOneArgument)
{
    // The programs started run on as this process's children, so their end can be seen.
    ASSERT_TRUE (adoptOrphanedDescendants());

    // A stub browser first on PATH records its arguments, one per line.
    const auto stubFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("browser", "", false);
    ASSERT_TRUE (stubFolder.createDirectory().wasOk());
    const auto record = stubFolder.getChildFile ("args.txt");
    ASSERT_TRUE (stubFolder.getChildFile ("xdg-open").replaceWithText (
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" + record.getFullPathName() + "\"\n", false, false, "\n"));
    ASSERT_TRUE (stubFolder.getChildFile ("xdg-open").setExecutePermission (true));
    const auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", "");
    ::setenv ("PATH", (stubFolder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    const juce::String marker = stubFolder.getChildFile ("ran").getFullPathName();
    const juce::String webLink = "https://www.quenlow.example/account/?source=pni&q=\"a b\"$(touch " + marker + ")";

    auto panel = std::make_unique<vorlan::NotificationWindow> (300);
    panel->setBounds (0, 0, 480, 460);
    panel->setAnchor (400, 30);

    for (auto link : { juce::String ("#"), juce::String(), juce::String ("file:///etc/passwd"),
                       juce::String ("javascript:alert(1)"), juce::String ("https://x.example/\nrm"), webLink })
        panel->addEntry ("t", "x", link, "news");

    panel->showWindow (1);

    for (auto* row : panel->getList().entries)
        row->mouseDown (mouseAt (*row, { 100.0f, 30.0f }));

    // The stubs are separate processes: once every one started has ended, nothing more
    // (no further, wrong, launch) is left to append.
    ASSERT_TRUE (pumpMessagesUntil ([] { return countRunningChildProcesses() == 0; }));
    EXPECT_EQ (webLink + "\n", record.loadFileAsString());
    EXPECT_FALSE (juce::File (marker).exists());
    EXPECT_TRUE (panel->isVisible()); // the panel stays open

    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    stubFolder.deleteRecursively();
}
