/*
 * Checks the plugin window as it first opens at 480 x 460: every child's bounds and parent, the
 * two label lists, the child order that keeps lock icons and value bubbles beneath the full-window
 * panels, and pixels of a rendered snapshot. Each case opens the editor through EditorFixture,
 * then works on window(). Timer work is run by calling timerCallback directly with a timer id, so
 * refresh and lock restore take effect at once instead of after a real tick.
 */
#include "EditorTestSupport.h"

namespace
{
using R = juce::Rectangle<int>;

// Accepts a band of colours rather than one exact value, so blended edge pixels of the accent
// colour still count; e.g. (230, 150, 60) passes, while (230, 210, 60) fails because its green is
// 200 or more.
bool isOrange (juce::Colour c)
{
    return c.getRed() > 200 && c.getGreen() > 120 && c.getGreen() < 200 && c.getBlue() < 110;
}

// Scans the area row by row and stops at the first pixel that passes; an empty area finds nothing
// and gives false.
bool regionHas (const juce::Image& image, R area, const std::function<bool (juce::Colour)>& test)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test (image.getPixelAt (x, y)))
                return true;

    return false;
}
} // namespace

TEST_F (EditorFixture, EveryElementAtItsPlace)
{
    openEditor();
    auto& w = window();

    struct Case { const char* name; juce::Component* component; R bounds; };

    // Bounds are in window coordinates, because every entry, lock icons included, is a direct
    // child of the window; each lock icon sits 2 px inside its control's top-left, e.g. mix knob
    // at (66, 144) puts its lock at (68, 146).
    const Case cases[] = {
        { "background", &w.background, { 0, 0, 480, 460 } },
        { "titleLabel", &w.titleLabel, { 39, -1, 150, 46 } },
        { "titleButton", &w.titleButton, { 0, 0, 185, 46 } },
        { "presetTopBox", &w.presetTopBox, { 139, 9, 238, 29 } },
        { "prevButton", &w.prevButton, { 141, 10, 21, 12 } },
        { "nextButton", &w.nextButton, { 141, 24, 21, 12 } },
        { "presetBox", &w.presetBox, { 162, 10, 118, 25 } },
        { "saveButton", &w.saveButton, { 281, 10, 25, 25 } },
        { "deleteButton", &w.deleteButton, { 313, 10, 25, 25 } },
        { "randomizerButton", &w.randomizerButton, { 345, 10, 25, 25 } },
        { "buttonTopBox", &w.buttonTopBox, { 379, 9, 92, 29 } },
        { "notificationsButton", &w.notificationsButton, { 384, 13, 20, 20 } },
        { "notificationBadge", &w.notificationBadge, { 396, 10, 11, 16 } },
        { "optionsButton", &w.optionsButton, { 414, 13, 20, 20 } },
        { "bypassButton", &w.bypassButton, { 444, 13, 20, 20 } },
        { "meter", &w.meter, { 72, 78, 334, 50 } },
        { "meterBox", &w.meterBox, { 64, 71, 351, 66 } },
        { "mixKnob", &w.mixKnob, { 66, 144, 137, 137 } },
        { "balanceKnob", &w.balanceKnob, { 276, 144, 137, 137 } },
        { "link", &w.link, { 239, 277, 32, 32 } },
        { "pitchSwitch", &w.pitchSwitch, { 193, 322, 99, 99 } },
        { "midSideButton", &w.midSideButton, { 80, 330, 79, 74 } },
        { "diffusionButton", &w.diffusionButton, { 320, 330, 79, 74 } },
        { "aboutWindow", &w.aboutWindow, { 0, 0, 480, 460 } },
        { "notificationWindow", &w.notificationWindow, { 0, 0, 480, 460 } },
        { "loadingOverlay", &w.loadingOverlay, { 0, 0, 480, 460 } },
        { "mix lock", &w.mixKnob.lockIcon, { 68, 146, 13, 13 } },
        { "balance lock", &w.balanceKnob.lockIcon, { 278, 146, 13, 13 } },
        { "pitch lock", &w.pitchSwitch.lockIcon, { 195, 324, 13, 13 } },
        { "mid/side lock", &w.midSideButton.lockIcon, { 82, 332, 13, 13 } },
        { "diffusion lock", &w.diffusionButton.lockIcon, { 322, 332, 13, 13 } },
    };

    for (const auto& c : cases)
    {
        // The name is streamed into each failure so a broken entry can be told apart in the loop.
        EXPECT_EQ (c.component->getBounds(), c.bounds) << c.name;
        EXPECT_EQ (c.component->getParentComponent(), &w) << c.name;
    }

    // The two shadows must take exactly the bounds of the mix and balance knobs; ASSERT stops the
    // case before indexing a shorter array.
    ASSERT_EQ (w.knobShadows.size(), 2);
    EXPECT_EQ (w.knobShadows[0]->getBounds(), R (66, 144, 137, 137));
    EXPECT_EQ (w.knobShadows[1]->getBounds(), R (276, 144, 137, 137));

    // Hidden at first: the panels, the overlay and the locks nobody set.
    for (juce::Component* c : { (juce::Component*) &w.aboutWindow, (juce::Component*) &w.notificationWindow,
                                (juce::Component*) &w.loadingOverlay, (juce::Component*) &w.mixKnob.lockIcon })
        EXPECT_FALSE (c->isVisible());

    // juce::Array equality compares element by element, so the order of knobs and buttons is
    // checked as well as membership.
    EXPECT_EQ (w.knobs, (juce::Array<vorlan::VorlanKnob*> { &w.mixKnob, &w.balanceKnob, &w.pitchSwitch }));
    EXPECT_EQ (w.buttons, (juce::Array<vorlan::VorlanButton*> { &w.bypassButton, &w.midSideButton, &w.diffusionButton }));
}

TEST_F (EditorFixture, TheTenLabels)
{
    openEditor();
    auto& w = window();

    struct Case { const char* text; R bounds; bool clickable; };

    const Case cases[] = {
        { "BALANCE", { 266, 286, 157, 12 }, false }, { "GRAINS", { 256, 272, 80, 12 }, true },
        { "REVERB", { 353, 272, 80, 12 }, true },    { "MIX", { 56, 286, 157, 12 }, false },
        { "PITCH", { 181, 426, 119, 12 }, false },   { "-12", { 183, 323, 30, 12 }, true },
        { "0", { 226, 310, 30, 12 }, true },         { "+12", { 267, 323, 30, 12 }, true },
        { "MID / SIDE", { 60, 409, 119, 12 }, false }, { "DIFFUSION", { 300, 409, 119, 12 }, false },
    };

    // The total must be exactly ten, so a label missing from the table below, or an extra one,
    // fails here even if every listed text is found.
    ASSERT_EQ (w.clickLabels.size() + w.captionLabels.size(), 10);

    for (const auto& c : cases)
    {
        // The label is searched only in the list its flag names, so a clickable label stored among
        // the captions fails at the null check.
        auto& list = c.clickable ? w.clickLabels : w.captionLabels;
        VorlanLabel* found = nullptr;

        // No break: if two labels share a text, the last one in the list is the one checked.
        for (auto* label : list)
            if (label->getText() == c.text)
                found = label;

        ASSERT_NE (found, nullptr) << c.text;
        EXPECT_EQ (found->getBounds(), c.bounds) << c.text;
        EXPECT_TRUE (found->isVisible()) << c.text;
    }

    EXPECT_EQ (w.grainsLabel->getText(), "GRAINS");
    EXPECT_EQ (w.reverbLabel->getText(), "REVERB");
    // Index 1 must be the middle pitch label, the one reading "0".
    EXPECT_EQ (w.pitchLabels[1]->getText(), "0");
}

TEST_F (EditorFixture, LockIconsAndBubblesStayBelowThePanels)
{
    // Locks are set on the processor before the editor exists, and the lock restore tick then
    // applies them to the controls.
    processor->setLockedParameters ({ "Mix", "Diffusion" });
    openEditor();
    auto& w = window();
    w.timerCallback (MurmelPluginWindow::lockRestoreTimerId);
    ASSERT_TRUE (w.mixKnob.lockIcon.isVisible());

    // A value bubble created late (the knob adds it when first shown) must not cover the panels.
    w.mixKnob.showValueBubble();

    // A higher child index is painted above a lower one; a component that is not a child gives -1
    // and so always fails the greater-than checks.
    auto index = [&] (juce::Component& c) { return w.getIndexOfChildComponent (&c); };

    for (juce::Component* panel : { (juce::Component*) &w.aboutWindow, (juce::Component*) &w.notificationWindow,
                                    (juce::Component*) &w.loadingOverlay })
    {
        EXPECT_GT (index (*panel), index (w.mixKnob.lockIcon));
        EXPECT_GT (index (*panel), index (w.diffusionButton.lockIcon));

        // The bubble may not exist yet, in which case only the lock icons are compared.
        if (w.mixKnob.valueBubble != nullptr)
            EXPECT_GT (index (*panel), index (*w.mixKnob.valueBubble));
    }

    // Each lock icon must also be above its own control, or the control would paint over it.
    EXPECT_GT (index (w.mixKnob.lockIcon), index (w.mixKnob));
    EXPECT_GT (index (w.diffusionButton.lockIcon), index (w.diffusionButton));
}

// Sets pitch to the normalised middle of its range, which must highlight the "0" label checked
// below, then runs a refresh tick so the window shows it before the snapshot.
TEST_F (EditorFixture, SnapshotAtFullSize)
{
    processor->pitch->setValueNotifyingHost (0.5f);
    auto& e = openEditor();
    auto& w = window();
    w.timerCallback (MurmelPluginWindow::refreshTimerId);

    // Scale 1.0 makes one image pixel equal one component pixel, so the window coordinates from
    // the layout case can be used directly as pixel areas.
    const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 480);
    ASSERT_EQ (image.getHeight(), 460);

    // Pitch OFF: the accent colour in "0", none in "-12" and "+12".
    EXPECT_TRUE (regionHas (image, { 226, 310, 30, 12 }, isOrange));
    EXPECT_FALSE (regionHas (image, { 183, 323, 30, 12 }, isOrange));
    EXPECT_FALSE (regionHas (image, { 267, 323, 30, 12 }, isOrange));

    // The Bypass power switch is on: its icon is drawn in the accent colour; off, it is not.
    ASSERT_TRUE (w.bypassButton.getToggleState());
    EXPECT_TRUE (regionHas (image, { 444, 13, 20, 20 }, isOrange));
    // Switching Bypass off needs another refresh tick before the second snapshot shows it.
    processor->bypass->setValueNotifyingHost (0.0f);
    w.timerCallback (MurmelPluginWindow::refreshTimerId);
    const auto bypassOff = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    EXPECT_FALSE (regionHas (bypassOff, { 444, 13, 20, 20 }, isOrange));

    // The Mix knob shows the frame of its default value, drawn from the filmstrip.
    const auto frame = w.mixKnob.getFrameIndex();
    const auto strip = processor->sharedData->getImage (SharedData::knob);
    // Filmstrip frames are 274 x 274, stacked vertically, so frame n starts at y = n * 274 (frame
    // 3 at y = 822); halving it gives the 137 x 137 knob size.
    const auto frameImage = strip.getClippedImage ({ 0, frame * 274, 274, 274 }).rescaled (137, 137);
    int close = 0;

    for (int i = 0; i < 20; ++i)
    {
        // Twenty sample points spread inside the knob, e.g. i = 8 gives x = 20 + 56 = 76 and y =
        // 20 + (104 % 100) = 24; only red is compared, within 40, and 15 of the 20 must match.
        const int x = 20 + (i * 7) % 100, y = 20 + (i * 13) % 100;
        const auto a = image.getPixelAt (66 + x, 144 + y), b = frameImage.getPixelAt (x, y);
        close += std::abs (a.getRed() - b.getRed()) < 40 ? 1 : 0;
    }

    EXPECT_GE (close, 15);
}
