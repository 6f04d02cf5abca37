#include "EditorTestSupport.h"
#include "PluginSettings.h"

#include <cstdlib>

// The Options menu is driven through JUCE: the "Options" button shows it, the test finds an
// item by its captions and runs the item's action, as the shown menu does when it is chosen.
namespace
{
using Keys = vorlan::PluginSettings;

const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::StringArray& path)
{
    const auto* current = &menu;

    for (int i = 0; i < path.size(); ++i)
    {
        const juce::PopupMenu::Item* found = nullptr;

        for (juce::PopupMenu::MenuItemIterator it (*current); it.next();)
        {
            if (! it.getItem().isSeparator && it.getItem().text == path[i])
            {
                found = &it.getItem();
                break;
            }
        }

        if (found == nullptr || i == path.size() - 1)
            return found;

        if (found->subMenu == nullptr)
            return nullptr;

        current = found->subMenu.get();
    }

    return nullptr;
}

const juce::StringArray levelTexts { "-30%", "-25%", "-20%", "-15%", "-10%", "-5%", "0%",
                                     "+5%", "+10%", "+15%", "+20%", "+25%", "+30%" };

/** The settings files as another instance would read them now. */
struct FreshRead
{
    FreshRead() { reader.loadGlobalSettings (true); reader.loadProductSettings (true); }
    vorlan::PluginSettings reader { "Murmel", "Quenlow" };
};

int globalInt (const char* key)      { return FreshRead().reader.getGlobalInt (key, -1); }
double productDouble (const char* key) { return FreshRead().reader.getProductDouble (key, -9.0); }

/** Counts the rebuilds of a window's controls: every build replaces the logo object (the new
    one is made before the old one is deleted, so the address always changes). */
struct RebuildCounter
{
    explicit RebuildCounter (MurmelPluginWindow& w) : window (w), last (w.logo.get()) {}

    void poll()
    {
        if (window.logo.get() != last)
        {
            ++count;
            last = window.logo.get();
        }
    }

    MurmelPluginWindow& window;
    const juce::Drawable* last;
    int count = 0;
};

/** The background the cache must hold for the given looks. */
juce::Colour expectedBackgroundPixel (float brightness, float contrast, int x, int y)
{
    auto image = SharedData::decodeEmbeddedImage (SharedData::background).createCopy();
    SharedData::adjustPixels (image, brightness, contrast);
    return image.getPixelAt (x, y);
}

const juce::Point<int> backgroundProbes[] = { { 200, 300 }, { 480, 600 }, { 900, 880 } };

struct OptionsMenu : public EditorFixture
{
    /** Clicks "Options" (which rebuilds and shows the menu), then closes the shown menu. */
    void clickOptions()
    {
        auto& w = window();
        ASSERT_TRUE (w.optionsButton.onClick != nullptr);
        w.optionsButton.onClick();
        // The menu is shown at once, inside the window (where the product's look-and-feel
        // puts menus whose target is in it).
        auto& modal = *juce::ModalComponentManager::getInstance();
        EXPECT_EQ (modal.getNumModalComponents(), 1);
        EXPECT_TRUE (w.isParentOf (modal.getModalComponent (0)));
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE (pumpMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
    }

    const juce::PopupMenu::Item& item (const juce::StringArray& path)
    {
        const auto* found = findItem (window().optionsMenu, path);

        if (found == nullptr)
        {
            ADD_FAILURE() << "no item " << path.joinIntoString (" > ");
            static juce::PopupMenu::Item none;
            return none;
        }

        return *found;
    }

    bool ticked (const juce::StringArray& path) { return item (path).isTicked; }

    void choose (const juce::StringArray& path)
    {
        const auto& chosen = item (path);
        ASSERT_TRUE (chosen.isEnabled);
        ASSERT_TRUE (chosen.action != nullptr) << path.joinIntoString (" > ");
        chosen.action();
    }

    /** Pumps until the overlay is gone; the overlay must not vanish before the background
        holds the given looks. */
    void waitForRegeneration (RebuildCounter& counter, float brightness, float contrast)
    {
        auto& w = window();
        const auto expected = expectedBackgroundPixel (brightness, contrast, 480, 600);

        ASSERT_TRUE (pumpMessagesUntil ([&]
        {
            counter.poll();

            if (w.loadingOverlay.isVisible())
                return false;

            EXPECT_EQ (w.background.getImage().getPixelAt (480, 600), expected) << "overlay hidden too early";
            return true;
        }, 120000));

        EXPECT_FALSE (w.loadingOverlay.isTimerRunning());
    }

    juce::StringArray levelTicks (const char* subMenu)
    {
        juce::StringArray result;

        for (const auto& text : levelTexts)
            if (ticked ({ "Background", subMenu, text }))
                result.add (text);

        return result;
    }
};
} // namespace

TEST_F (OptionsMenu, EntriesInTheirOrder)
{
    openEditor();
    clickOptions();

    juce::StringArray top;

    for (juce::PopupMenu::MenuItemIterator it (window().optionsMenu); it.next();)
    {
        const auto& entry = it.getItem();
        top.add (entry.isSeparator ? juce::String ("---") : entry.text);

        if (! entry.isSeparator)
        {
            EXPECT_TRUE (entry.isEnabled) << entry.text;
            EXPECT_LE (entry.itemID, 0) << entry.text; // no id of its own: the result code is unused
            EXPECT_EQ (entry.subMenu == nullptr, entry.action != nullptr) << entry.text;
        }
    }

    EXPECT_EQ (top.joinIntoString ("|"), "Clipboard|---|News and Update Notifications|Left-Handed Mouse|---|"
                                         "OpenGL Drawing|Background|Window Size|---|Visit the Quenlow Website|About Murmel");

    auto texts = [] (const juce::PopupMenu::Item& parent)
    {
        juce::StringArray result;

        if (parent.subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator it (*parent.subMenu); it.next();)
                result.add (it.getItem().isSeparator ? juce::String ("---") : it.getItem().text);

        return result.joinIntoString ("|");
    };

    EXPECT_EQ (texts (item ({ "Clipboard" })), "Copy Settings|Paste Settings");
    EXPECT_EQ (texts (item ({ "Background" })), "Brightness|Contrast|---|Reset");
    EXPECT_EQ (texts (item ({ "Background", "Brightness" })), levelTexts.joinIntoString ("|"));
    EXPECT_EQ (texts (item ({ "Background", "Contrast" })), levelTexts.joinIntoString ("|"));
    EXPECT_EQ (texts (item ({ "Window Size" })), "Small|Normal|Large");

    for (const auto* never : { "Copy Settings", "Paste Settings" })
        EXPECT_FALSE (ticked ({ "Clipboard", never }));

    EXPECT_FALSE (ticked ({ "Background", "Reset" }));
    EXPECT_FALSE (ticked ({ "Visit the Quenlow Website" }));
    EXPECT_FALSE (ticked ({ "About Murmel" }));
}

// Every click on "Options" builds the menu from the files as they are then, also when
// another instance has changed them meanwhile.
TEST_F (OptionsMenu, TicksFollowTheFilesAtEachClick)
{
    openEditor();
    auto& w = window();
    clickOptions();
    EXPECT_TRUE (ticked ({ "News and Update Notifications" }));
    EXPECT_FALSE (ticked ({ "Left-Handed Mouse" }));
    EXPECT_FALSE (ticked ({ "OpenGL Drawing" }));

    vorlan::PluginSettings anotherInstance ("Murmel", "Quenlow");
    anotherInstance.loadGlobalSettings (true);
    anotherInstance.setGlobalInt (Keys::keyNewsNotifications, 0, false);
    anotherInstance.setGlobalInt (Keys::keyAccelerateGui, 1, false);
    anotherInstance.saveGlobalSettings();

    clickOptions();
    EXPECT_FALSE (ticked ({ "News and Update Notifications" }));
    EXPECT_TRUE (ticked ({ "OpenGL Drawing" }));
    EXPECT_TRUE (processor->accelerateGui);
    // The flag follows the file; drawing is switched only by the item or a new window.
    EXPECT_EQ (w.openGLContext.getTargetComponent(), nullptr);

    anotherInstance.loadGlobalSettings (true);
    anotherInstance.setGlobalInt (Keys::keyNewsNotifications, 1, false);
    anotherInstance.setGlobalInt (Keys::keyAccelerateGui, 0, false);
    anotherInstance.saveGlobalSettings();

    clickOptions();
    EXPECT_TRUE (ticked ({ "News and Update Notifications" }));
    EXPECT_FALSE (ticked ({ "OpenGL Drawing" }));
    EXPECT_FALSE (processor->accelerateGui);

    // The looks and the size are the processor's, ticked by exact level and by range.
    struct LooksRow { float brightness, contrast; const char* brightnessTicks; const char* contrastTicks; };
    const LooksRow looksRows[] = {
        { 0.1f, 0.0f, "+10%", "0%" },
        { 0.12f, -0.3f, "", "-30%" },       // typed into the file by hand: no level
        { -0.05f, 0.3f, "-5%", "+30%" },
        { 0.1000001f, 0.0f, "", "0%" },     // exact comparison
    };

    for (const auto& row : looksRows)
    {
        processor->brightness = row.brightness;
        processor->contrast = row.contrast;
        clickOptions();
        EXPECT_EQ (levelTicks ("Brightness").joinIntoString ("|"), row.brightnessTicks) << row.brightness;
        EXPECT_EQ (levelTicks ("Contrast").joinIntoString ("|"), row.contrastTicks) << row.contrast;
    }

    struct SizeRow { double scale; const char* ticks; };
    const SizeRow sizeRows[] = {
        { 0.5, "Small" }, { 0.979, "Small" }, { 0.98999, "Small" }, { 0.99, "Normal" }, { 1.0, "Normal" },
        { 1.01, "Normal" }, { 1.0101, "Large" }, { 1.0417, "Large" }, { 2.0, "Large" }, { 0.49, "" }, { 2.01, "" },
    };

    for (const auto& row : sizeRows)
    {
        processor->uiScale = row.scale;
        clickOptions();
        juce::StringArray sizeTicks;

        for (const auto* size : { "Small", "Normal", "Large" })
            if (ticked ({ "Window Size", size }))
                sizeTicks.add (size);

        EXPECT_EQ (sizeTicks.joinIntoString ("|"), row.ticks) << row.scale;
    }
}

// Each choice is in its settings file at once, the processor's settings reloaded first (the
// keys another instance wrote meanwhile survive).
TEST_F (OptionsMenu, EachChoiceIsStoredAtOnce)
{
    openEditor();
    auto& w = window();

    struct Row
    {
        juce::StringArray path;
        std::function<void()> check;
    };

    const Row rows[] = {
        { { "News and Update Notifications" }, [] { EXPECT_EQ (globalInt (Keys::keyNewsNotifications), 0); } },
        { { "News and Update Notifications" }, [] { EXPECT_EQ (globalInt (Keys::keyNewsNotifications), 1); } },
        { { "Left-Handed Mouse" }, [this] { EXPECT_EQ (globalInt (Keys::keyLeftHandedMouse), 1); EXPECT_TRUE (processor->leftHandedMouse); } },
        { { "Left-Handed Mouse" }, [this] { EXPECT_EQ (globalInt (Keys::keyLeftHandedMouse), 0); EXPECT_FALSE (processor->leftHandedMouse); } },
        { { "OpenGL Drawing" }, [this] { EXPECT_EQ (globalInt (Keys::keyAccelerateGui), 1); EXPECT_TRUE (processor->accelerateGui); } },
        { { "OpenGL Drawing" }, [this] { EXPECT_EQ (globalInt (Keys::keyAccelerateGui), 0); EXPECT_FALSE (processor->accelerateGui); } },
        { { "Background", "Brightness", "-15%" }, [] { EXPECT_FLOAT_EQ ((float) productDouble (Keys::keyBrightness), -0.15f); } },
        { { "Background", "Contrast", "+25%" }, [] { EXPECT_FLOAT_EQ ((float) productDouble (Keys::keyContrast), 0.25f);
                                                     EXPECT_FLOAT_EQ ((float) productDouble (Keys::keyBrightness), -0.15f); } },
        { { "Background", "Reset" }, [] { EXPECT_EQ (productDouble (Keys::keyBrightness), 0.0); EXPECT_EQ (productDouble (Keys::keyContrast), 0.0); } },
        { { "Window Size", "Small" }, [this] { EXPECT_EQ (productDouble (Keys::keyWindowSize), 0.75); EXPECT_EQ (editor->getWidth(), 360); } },
        { { "Window Size", "Normal" }, [this] { EXPECT_EQ (productDouble (Keys::keyWindowSize), 1.0); EXPECT_EQ (editor->getWidth(), 480); } },
    };

    int n = 0;

    for (const auto& row : rows)
    {
        // Another instance writes a key of its own into both files between the choices.
        vorlan::PluginSettings anotherInstance ("Murmel", "Quenlow");
        anotherInstance.loadGlobalSettings (true);
        anotherInstance.setGlobalInt ("OtherProductKey", ++n, true);
        anotherInstance.loadProductSettings (true);
        anotherInstance.setProductInt ("OtherInstanceKey", n, true);

        SCOPED_TRACE (row.path.joinIntoString (" > "));
        clickOptions();
        choose (row.path);
        row.check();
        EXPECT_EQ (globalInt ("OtherProductKey"), n);
        EXPECT_EQ (FreshRead().reader.getProductInt ("OtherInstanceKey", -1), n);

        // Let a regeneration end before the next choice.
        pumpMessagesUntil ([&] { return ! w.loadingOverlay.isVisible(); }, 120000);
    }
}

// The large size: the editor at 600 x 575 and its scale in the file at once.
TEST_F (OptionsMenu, LargeSizeIsAppliedAndStoredAtOnce)
{
    auto& e = openEditor();
    processor->brightness = 0.2f;
    clickOptions();
    choose ({ "Window Size", "Large" });

    EXPECT_EQ (e.getWidth(), 600);
    EXPECT_EQ (e.getHeight(), 575);
    EXPECT_DOUBLE_EQ (processor->uiScale, 1.25);
    EXPECT_EQ (productDouble (Keys::keyWindowSize), 1.25);
    EXPECT_FLOAT_EQ ((float) productDouble (Keys::keyBrightness), 0.2f);
    EXPECT_EQ (window().getTransform().mat00, 1.25f);
    EXPECT_FALSE (window().loadingOverlay.isVisible()); // no regeneration

    clickOptions();
    EXPECT_TRUE (ticked ({ "Window Size", "Large" }));
}

// A shown menu keeps the news value it was built with; the news button reads the file.
TEST_F (OptionsMenu, NewsItemActsOnTheValueItWasBuiltWith)
{
    openEditor();
    clickOptions();
    ASSERT_TRUE (ticked ({ "News and Update Notifications" }));

    choose ({ "News and Update Notifications" });
    EXPECT_EQ (globalInt (Keys::keyNewsNotifications), 0);
    // Choosing it again from the same, unchanged menu stores the same value again.
    choose ({ "News and Update Notifications" });
    EXPECT_EQ (globalInt (Keys::keyNewsNotifications), 0);

    clickOptions();
    EXPECT_FALSE (ticked ({ "News and Update Notifications" }));
}

TEST_F (OptionsMenu, LeftHandedSwapsOnlyTheKnobsAndSwitches)
{
    openEditor();
    auto& w = window();
    clickOptions();
    choose ({ "Left-Handed Mouse" });

    ASSERT_EQ (w.knobs.size(), 3);
    ASSERT_EQ (w.buttons.size(), 3);

    for (auto* knob : w.knobs)
        EXPECT_TRUE (knob->leftHandedMouse) << knob->getName();

    for (auto* button : w.buttons)
        EXPECT_TRUE (button->leftHandedMouse) << button->getTitle();

    for (auto* other : { &w.titleButton, &w.prevButton, &w.nextButton, &w.saveButton, &w.deleteButton,
                         &w.randomizerButton, &w.notificationsButton, &w.optionsButton })
        EXPECT_FALSE (other->leftHandedMouse) << other->getTitle();

    EXPECT_FALSE (w.meter.leftHandedMouse);

    // A processor made afterwards starts left-handed, and its window hands that on.
    std::unique_ptr<juce::AudioProcessor> later (createPluginProcessor());
    auto& laterProcessor = dynamic_cast<MurmelProcessor&> (*later);
    EXPECT_TRUE (laterProcessor.leftHandedMouse);
    {
        std::unique_ptr<juce::AudioProcessorEditor> laterEditor (later->createEditor());
        EXPECT_TRUE (dynamic_cast<MurmelEditor&> (*laterEditor).getWindow()->mixKnob.leftHandedMouse);
    }

    clickOptions();
    EXPECT_TRUE (ticked ({ "Left-Handed Mouse" }));
    choose ({ "Left-Handed Mouse" });

    for (auto* knob : w.knobs)
        EXPECT_FALSE (knob->leftHandedMouse);

    for (auto* button : w.buttons)
        EXPECT_FALSE (button->leftHandedMouse);
}

// A level choice covers the window with the overlay until its pass is drawn, and rebuilds
// the controls once; choosing the ticked level again still regenerates.
TEST_F (OptionsMenu, LevelChoiceRegeneratesBehindTheOverlay)
{
    openEditor();
    auto& w = window();
    RebuildCounter rebuilds (w);
    const auto* logoBefore = w.logo.get();

    clickOptions();
    choose ({ "Background", "Brightness", "+30%" });
    EXPECT_FLOAT_EQ (processor->brightness, 0.3f);
    EXPECT_TRUE (w.loadingOverlay.isVisible());
    EXPECT_TRUE (w.loadingOverlay.isTimerRunning());
    EXPECT_EQ (w.loadingOverlay.getTimerInterval(), 350);
    EXPECT_EQ (w.logo.get(), logoBefore); // the controls built before the change stay meanwhile

    waitForRegeneration (rebuilds, 0.3f, 0.0f);
    EXPECT_EQ (rebuilds.count, 1);
    EXPECT_EQ (w.knobs.size(), 3);
    EXPECT_EQ (w.buttons.size(), 3);

    for (const auto& p : backgroundProbes)
        EXPECT_EQ (w.background.getImage().getPixelAt (p.x, p.y), expectedBackgroundPixel (0.3f, 0.0f, p.x, p.y));

    EXPECT_GT (w.background.getImage().getPixelAt (480, 600).getBrightness(),
               SharedData::decodeEmbeddedImage (SharedData::background).getPixelAt (480, 600).getBrightness());

    clickOptions();
    EXPECT_EQ (levelTicks ("Brightness").joinIntoString ("|"), "+30%");
    choose ({ "Background", "Brightness", "+30%" });
    EXPECT_TRUE (w.loadingOverlay.isVisible());
    waitForRegeneration (rebuilds, 0.3f, 0.0f);
    EXPECT_EQ (rebuilds.count, 2);

    // Reset from other looks: both 0 in the file, the unprocessed background, "0%" ticked.
    processor->brightness = -0.2f;
    processor->contrast = 0.3f;
    clickOptions();
    choose ({ "Background", "Reset" });
    EXPECT_EQ (processor->brightness, 0.0f);
    EXPECT_EQ (processor->contrast, 0.0f);
    EXPECT_EQ (productDouble (Keys::keyBrightness), 0.0);
    EXPECT_EQ (productDouble (Keys::keyContrast), 0.0);
    waitForRegeneration (rebuilds, 0.0f, 0.0f);
    EXPECT_EQ (rebuilds.count, 3);

    const auto plain = SharedData::decodeEmbeddedImage (SharedData::background);

    for (const auto& p : backgroundProbes)
        EXPECT_EQ (w.background.getImage().getPixelAt (p.x, p.y), plain.getPixelAt (p.x, p.y));

    clickOptions();
    EXPECT_EQ (levelTicks ("Brightness").joinIntoString ("|"), "0%");
    EXPECT_EQ (levelTicks ("Contrast").joinIntoString ("|"), "0%");
}

// Two choices in quick succession: the overlay stays until the second one's pass is drawn,
// and the window is rebuilt once for it.
TEST_F (OptionsMenu, TwoQuickChoices)
{
    openEditor();
    auto& w = window();
    RebuildCounter rebuilds (w);

    clickOptions();
    choose ({ "Background", "Brightness", "-10%" });
    choose ({ "Background", "Contrast", "+20%" });

    waitForRegeneration (rebuilds, -0.1f, 0.2f);
    EXPECT_EQ (rebuilds.count, 1);
    EXPECT_FLOAT_EQ ((float) productDouble (Keys::keyBrightness), -0.1f);
    EXPECT_FLOAT_EQ ((float) productDouble (Keys::keyContrast), 0.2f);

    // Nothing is left to come: no further rebuild, no overlay.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! processor->sharedData->isThreadRunning(); }, 120000));
    // What the passes posted has arrived, and the overlay's timer would have ticked.
    ASSERT_TRUE (pumpUntilTimerTicks (MurmelPluginWindow::overlayTimerMs));
    rebuilds.poll();
    EXPECT_EQ (rebuilds.count, 1);
    EXPECT_FALSE (w.loadingOverlay.isVisible());
}

// Two instances share the graphics cache. One editor closes while both wait for passes: the
// other window is rebuilt and its overlay goes, whichever asked first.
TEST_F (OptionsMenu, ClosingOneWindowDuringPassesLeavesTheOtherWorking)
{
    std::unique_ptr<juce::AudioProcessor> otherPlugin (createPluginProcessor());
    auto& otherProcessor = dynamic_cast<MurmelProcessor&> (*otherPlugin);
    std::unique_ptr<juce::AudioProcessorEditor> otherEditor (otherPlugin->createEditor());
    auto& other = *dynamic_cast<MurmelEditor&> (*otherEditor).getWindow();
    ASSERT_EQ (otherProcessor.sharedData, processor->sharedData);

    for (const bool closingAsksFirst : { true, false })
    {
        SCOPED_TRACE (closingAsksFirst ? "the closing window asked first" : "the other window asked first");
        RebuildCounter otherRebuilds (other);

        openEditor();
        processor->brightness = closingAsksFirst ? 0.25f : -0.25f;
        otherProcessor.brightness = 0.15f;

        if (closingAsksFirst)
        {
            window().updateGraphics();
            other.updateGraphics();
        }
        else
        {
            other.updateGraphics();
            window().updateGraphics();
        }

        ASSERT_TRUE (other.loadingOverlay.isVisible());
        editor.reset();

        ASSERT_TRUE (pumpMessagesUntil ([&]
        {
            otherRebuilds.poll();
            return ! other.loadingOverlay.isVisible();
        }, 120000));

        EXPECT_GE (otherRebuilds.count, 1);
        EXPECT_EQ (other.knobs.size(), 3);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! processor->sharedData->isThreadRunning(); }, 120000));
        ASSERT_TRUE (pumpUntilTimerTicks (MurmelPluginWindow::overlayTimerMs));
        EXPECT_FALSE (other.loadingOverlay.isVisible());
    }

    otherEditor.reset();
    otherPlugin.reset();
}

// The tests that draw through OpenGL (registered apart, see CMakeLists.txt).
using OptionsMenuOpenGL = OptionsMenu;

// The OpenGL item attaches and detaches drawing at once; another instance switching it on in
// the file changes this instance's flag but not its drawing.
TEST_F (OptionsMenuOpenGL, SwitchedAtRunTime)
{
    auto& e = openEditor();
    auto& w = window();
    e.addToDesktop (0);
    e.setVisible (true);
    ASSERT_TRUE (pumpPendingMessages());
    ASSERT_EQ (w.openGLContext.getTargetComponent(), nullptr);

    clickOptions();
    ASSERT_FALSE (ticked ({ "OpenGL Drawing" }));
    choose ({ "OpenGL Drawing" });
    EXPECT_EQ (globalInt (Keys::keyAccelerateGui), 1);
    EXPECT_EQ (w.openGLContext.getTargetComponent(), &e);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return w.openGLContext.isAttached(); }));

    clickOptions();
    ASSERT_TRUE (ticked ({ "OpenGL Drawing" }));
    choose ({ "OpenGL Drawing" });
    EXPECT_EQ (globalInt (Keys::keyAccelerateGui), 0);
    EXPECT_EQ (w.openGLContext.getTargetComponent(), nullptr);
    EXPECT_FALSE (w.openGLContext.isAttached());

    // Another instance switches it on in the file.
    vorlan::PluginSettings anotherInstance ("Murmel", "Quenlow");
    anotherInstance.loadGlobalSettings (true);
    anotherInstance.setGlobalInt (Keys::keyAccelerateGui, 1, true);

    clickOptions();
    EXPECT_TRUE (ticked ({ "OpenGL Drawing" }));
    EXPECT_TRUE (processor->accelerateGui);
    EXPECT_EQ (w.openGLContext.getTargetComponent(), nullptr);

    choose ({ "OpenGL Drawing" });
    EXPECT_FALSE (processor->accelerateGui);
    EXPECT_EQ (globalInt (Keys::keyAccelerateGui), 0);
    EXPECT_EQ (w.openGLContext.getTargetComponent(), nullptr);

    clickOptions();
    choose ({ "OpenGL Drawing" });
    EXPECT_TRUE (processor->accelerateGui);
    EXPECT_EQ (globalInt (Keys::keyAccelerateGui), 1);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return w.openGLContext.isAttached(); }));

    // Closing the editor with drawing on.
    editor.reset();
    EXPECT_TRUE (pumpPendingMessages());
}

TEST_F (OptionsMenu, AboutItemShowsThePanel)
{
    openEditor();
    auto& w = window();
    ASSERT_FALSE (w.aboutWindow.isVisible());
    clickOptions();
    choose ({ "About Murmel" });
    EXPECT_TRUE (pumpMessagesUntil ([&] { return w.aboutWindow.isVisible(); }));
}

// The web page goes to the desktop's opener as one argument, with no shell in between.
TEST_F (OptionsMenu, WebPageGoesToTheOpenerAsOneArgument)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("murmel-opener", "");
    ASSERT_TRUE (folder.createDirectory());
    const auto record = folder.getChildFile ("arguments.txt");
    const auto opener = folder.getChildFile ("xdg-open");
    opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + record.getFullPathName() + ".part\"\n"
                            "mv \"" + record.getFullPathName() + ".part\" \"" + record.getFullPathName() + "\"\n",
                            false, false, "\n");
    ASSERT_TRUE (opener.setExecutePermission (true));

    const auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    ::setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    openEditor();
    clickOptions();
    choose ({ "Visit the Quenlow Website" });
    const auto arrived = pumpMessagesUntil ([&] { return record.existsAsFile(); });
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);

    ASSERT_TRUE (arrived);
    juce::StringArray lines;
    lines.addLines (record.loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0], "1");
    EXPECT_TRUE (lines[1].startsWith ("https://")) << lines[1];
    folder.deleteRecursively();
}

namespace
{
/** What the X server shows in the given screen area now (ImageMagick's import reads the
    root window, so the pixels are the ones on screen, whoever drew them). */
juce::Image captureScreen (juce::Rectangle<int> area)
{
    const auto file = juce::File::createTempFile (".png");
    juce::ChildProcess import;

    if (! import.start (juce::StringArray { "import", "-window", "root", "-crop",
                                             juce::String (area.getWidth()) + "x" + juce::String (area.getHeight())
                                                 + "+" + juce::String (area.getX()) + "+" + juce::String (area.getY()),
                                             "+repage", "png:" + file.getFullPathName() }))
        return {};

    import.waitForProcessToFinish (20000);
    auto image = juce::ImageFileFormat::loadFrom (file);
    file.deleteFile();
    return image;
}
} // namespace

namespace
{
/** The largest difference of one colour channel between two images of the same size. */
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return 256;

    int largest = 0;

    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            largest = juce::jmax (largest, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                  std::abs (p.getBlue() - q.getBlue()));
        }
    }

    return largest;
}

/** The number of X child windows of a component's native window (OpenGL draws into one). */
int nativeChildWindows (juce::Component& c)
{
    auto* peer = c.getPeer();

    if (peer == nullptr)
        return -1;

    juce::ChildProcess xwininfo;

    if (! xwininfo.start (juce::StringArray { "xwininfo", "-children", "-id",
                                               juce::String ((juce::pointer_sized_uint) peer->getNativeHandle()) }))
        return -1;

    const auto text = xwininfo.readAllProcessOutput();

    if (text.contains ("0 children"))
        return 0;

    const auto line = text.fromFirstOccurrenceOf ("Parent window id:", false, false)
                          .fromFirstOccurrenceOf ("\n", false, false).trim();
    return line.upToFirstOccurrenceOf (" ", false, false).getIntValue();
}
} // namespace

// The window looks the same on screen drawn by JUCE's software renderer and by OpenGL
// (Mesa's software GL under Xvfb), switched on and off at run time.
TEST_F (OptionsMenuOpenGL, PaintsTheSame)
{
    vorlan::PluginSettings anotherInstance ("Murmel", "Quenlow");
    anotherInstance.loadGlobalSettings (true);
    anotherInstance.setGlobalInt (Keys::keyAccelerateGui, 0, true);

    auto& e = openEditor();
    auto& w = window();
    e.addToDesktop (0);
    e.setTopLeftPosition (40, 40);
    e.setVisible (true);

    // The reference: the window as the software renderer draws it off screen.
    w.timerCallback (MurmelPluginWindow::refreshTimerId);
    const auto reference = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    juce::Image screen;

    auto screenShows = [&] (int tolerance)
    {
        return [&, tolerance]
        {
            screen = captureScreen (e.getScreenBounds());
            return largestDifference (screen, reference) <= tolerance;
        };
    };

    ASSERT_TRUE (pumpMessagesUntil (screenShows (0), 60000)) << largestDifference (screen, reference);
    EXPECT_EQ (nativeChildWindows (e), 0);

    clickOptions();
    choose ({ "OpenGL Drawing" });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return w.openGLContext.isAttached(); }));

    juce::String renderer;
    w.openGLContext.executeOnGLThread ([&] (juce::OpenGLContext&)
    {
        if (const auto* text = juce::gl::glGetString (juce::gl::GL_RENDERER))
            renderer = (const char*) text;
    }, true);
    EXPECT_TRUE (renderer.isNotEmpty());
    EXPECT_EQ (nativeChildWindows (e), 1); // what is on screen now comes from the GL surface

    // OpenGL rounds a few colour values differently; nothing else may change.
    const auto glTolerance = 6;
    EXPECT_TRUE (pumpMessagesUntil (screenShows (glTolerance), 60000))
        << renderer << ": differs by " << largestDifference (screen, reference);

    // Decisive places, on screen through GL: the accent in the Mix arc and the Bypass icon,
    // the light title text, the dark window fill.
    auto near = [] (juce::Colour a, juce::Colour b) { return std::abs (a.getRed() - b.getRed()) <= 6
                                                            && std::abs (a.getGreen() - b.getGreen()) <= 6
                                                            && std::abs (a.getBlue() - b.getBlue()) <= 6; };
    const juce::Colour accent (0xfff2a63b);
    ASSERT_TRUE (near (reference.getPixelAt (450, 19), accent));
    ASSERT_TRUE (near (reference.getPixelAt (84, 180), accent));

    for (const auto& p : { juce::Point<int> (450, 19), juce::Point<int> (84, 180), juce::Point<int> (80, 22),
                           juce::Point<int> (2, 455), juce::Point<int> (135, 200) })
        EXPECT_TRUE (near (screen.getPixelAt (p.x, p.y), reference.getPixelAt (p.x, p.y)))
            << p.toString() << " " << screen.getPixelAt (p.x, p.y).toDisplayString (false)
            << " vs " << reference.getPixelAt (p.x, p.y).toDisplayString (false);

    // A regeneration with drawing on: the rebuilt window reaches the screen.
    clickOptions();
    choose ({ "Background", "Brightness", "+20%" });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! w.loadingOverlay.isVisible(); }, 120000));
    w.timerCallback (MurmelPluginWindow::refreshTimerId);
    const auto brighter = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    ASSERT_GT (largestDifference (brighter, reference), glTolerance);
    EXPECT_TRUE (pumpMessagesUntil ([&]
    {
        screen = captureScreen (e.getScreenBounds());
        return largestDifference (screen, brighter) <= glTolerance;
    }, 60000)) << largestDifference (screen, brighter);

    // Off again: the software renderer draws the same picture, with no GL surface left.
    clickOptions();
    choose ({ "OpenGL Drawing" });
    EXPECT_FALSE (w.openGLContext.isAttached());
    EXPECT_TRUE (pumpMessagesUntil ([&]
    {
        screen = captureScreen (e.getScreenBounds());
        return largestDifference (screen, brighter) == 0;
    }, 60000)) << largestDifference (screen, brighter);
    EXPECT_EQ (nativeChildWindows (e), 0);
}

// A window opened while the file holds 1 draws through OpenGL from the start, and the same.
TEST_F (OptionsMenuOpenGL, FromTheStartPaintsTheSame)
{
    vorlan::PluginSettings anotherInstance ("Murmel", "Quenlow");
    anotherInstance.loadGlobalSettings (true);
    anotherInstance.setGlobalInt (Keys::keyAccelerateGui, 1, true);

    auto& e = openEditor();
    auto& w = window();
    // The whole editor, its resize corner above the window included.
    EXPECT_EQ (w.openGLContext.getTargetComponent(), &e);
    e.addToDesktop (0);
    e.setTopLeftPosition (40, 40);
    e.setVisible (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return w.openGLContext.isAttached(); }));
    EXPECT_EQ (nativeChildWindows (e), 1);

    w.timerCallback (MurmelPluginWindow::refreshTimerId);
    const auto reference = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    juce::Image screen;
    EXPECT_TRUE (pumpMessagesUntil ([&]
    {
        screen = captureScreen (e.getScreenBounds());
        return largestDifference (screen, reference) <= 6;
    }, 60000)) << largestDifference (screen, reference);
}

// The clipboard items (run alone: the clipboard is shared by every process on the display).
using OptionsMenuClipboard = OptionsMenu;

TEST_F (OptionsMenuClipboard, CopyAndPasteItems)
{
    openEditor();
    processor->mix->setValueNotifyingHost (0.8f);
    processor->bypass->setValueNotifyingHost (0.0f);
    processor->setLockedParameters ({ "Mix" });

    clickOptions();
    choose ({ "Clipboard", "Copy Settings" });
    const auto copied = juce::XmlDocument::parse (juce::SystemClipboard::getTextFromClipboard());
    ASSERT_NE (copied, nullptr);
    EXPECT_EQ (copied->getTagName(), "Murmel_SETTINGS");

    processor->mix->setValueNotifyingHost (0.1f);
    processor->bypass->setValueNotifyingHost (1.0f);
    choose ({ "Clipboard", "Paste Settings" });
    // Paste takes every value, the locked one and Bypass included; the controls follow.
    EXPECT_FLOAT_EQ (processor->mix->getValue(), 0.8f);
    EXPECT_FLOAT_EQ (processor->bypass->getValue(), 0.0f);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return std::abs (window().mixKnob.getValue() - 0.8) < 1.0e-6; }));

    // Foreign text changes nothing and shows nothing.
    juce::SystemClipboard::copyTextToClipboard ("<Other_SETTINGS Mix=\"0.2\"/>");
    choose ({ "Clipboard", "Paste Settings" });
    EXPECT_FLOAT_EQ (processor->mix->getValue(), 0.8f);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}
