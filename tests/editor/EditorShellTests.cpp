#include "HostileInput.h"
#include "EditorTestSupport.h"

TEST_F (EditorFixture, FactoryGivesTheProcessorAnEditor)
{
    EXPECT_TRUE (processor->hasEditor());
    auto& e = openEditor();
    ASSERT_NE (e.getWindow(), nullptr);
    EXPECT_EQ (e.getWindow()->getWidth(), 480);
    EXPECT_EQ (e.getWindow()->getHeight(), 460);
    EXPECT_EQ (e.getWindow()->getParentComponent(), &e);
}

TEST_F (EditorFixture, OpeningSizeAndTransformFollowTheScale)
{
    struct Case { double scale; int width, height; };

    for (auto c : { Case { 0.75, 360, 345 }, Case { 1.25, 600, 575 }, Case { 1.0, 480, 460 },
                    Case { 0.5, 240, 230 }, Case { 2.0, 960, 920 } })
    {
        processor->uiScale = c.scale;
        auto& e = openEditor();
        EXPECT_EQ (e.getWidth(), c.width) << c.scale;
        EXPECT_EQ (e.getHeight(), c.height) << c.scale;
        EXPECT_EQ (e.getWindow()->getTransform(), juce::AffineTransform::scale ((float) c.width / 480.0f)) << c.scale;
        EXPECT_DOUBLE_EQ (processor->uiScale, c.width / 480.0);
        editor.reset();
    }
}

TEST_F (EditorFixture, ResizeLimitsAspectRatioAndScaleClamp)
{
    auto& e = openEditor();
    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 240);
    EXPECT_EQ (constrainer->getMinimumHeight(), 230);
    EXPECT_EQ (constrainer->getMaximumWidth(), 960);
    EXPECT_EQ (constrainer->getMaximumHeight(), 920);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 480.0 / 460.0);
    EXPECT_TRUE (e.isResizable());
    ASSERT_NE (e.getResizeCorner(), nullptr);

    // Made wider than the limits allow: the window stays at 960 x 920 in the top-left corner.
    e.setBounds (0, 0, 1200, 1150);
    EXPECT_DOUBLE_EQ (processor->uiScale, 2.0);
    EXPECT_EQ (e.getWindow()->getBoundsInParent(), juce::Rectangle<int> (0, 0, 960, 920));

    e.setBounds (0, 0, 100, 96);
    EXPECT_DOUBLE_EQ (processor->uiScale, 0.5);
}

TEST_F (EditorFixture, OpeningWritesTheThreeKeysAfterOneAndAHalfSeconds)
{
    processor->uiScale = 0.75;
    processor->brightness = 0.25f;
    processor->contrast = -0.125f;
    settingsFile().deleteFile();
    const auto opened = juce::Time::getMillisecondCounter();
    openEditor();

    ASSERT_TRUE (pumpMessagesUntil ([&] { return settingsFile().existsAsFile()
                                                 && settingsFile().loadFileAsString().contains ("WindowSize"); }));
    EXPECT_GE (juce::Time::getMillisecondCounter() - opened, 1400u);

    auto xml = juce::XmlDocument::parse (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("WindowSize"), 0.75);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("Brightness"), 0.25);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("Contrast"), -0.125);
    EXPECT_FALSE (editor->isTimerRunning());
}

TEST_F (EditorFixture, OpeningLeavesAnUnreadableSettingsFileAsItStands)
{
    // A settings file the processor could not read (here: larger than any settings file,
    // a FIFO, malformed text) is not replaced by three keys just because the editor was
    // opened and resized; a size the user picks in the Options menu is still stored.
    const auto path = settingsFile().getFullPathName().toStdString();
    const std::string big = "<Murmel_GLOBAL_SETTINGS Padding=\"" + std::string (2u << 20, 'x') + "\" WindowSize=\"1.5\"/>";

    struct Row { const char* what; std::function<bool()> make; };
    const Row rows[] = {
        { "2 MiB", [&] { return removePath (path) && writeWhole (path, big); } },
        { "a FIFO", [&] { return removePath (path) && ::mkfifo (path.c_str(), 0600) == 0; } },
        { "malformed", [&] { return removePath (path) && writeWhole (path, "WindowSize=1.5 <<"); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        ASSERT_TRUE (row.make());
        const auto before = PathSnapshot::of (path);

        auto& e = openEditor();
        e.setSize (600, 575);
        // The save timer has had its turn once it has stopped.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! e.isTimerRunning(); }));
        EXPECT_TRUE (PathSnapshot::of (path) == before);
        editor.reset();
    }

    // The user's own choice replaces it.
    processor->uiScale = 0.75;
    processor->storeUiLooks (true);
    const auto xml = juce::XmlDocument::parse (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("WindowSize"), 0.75);

    // A readable file is written as before.
    openEditor().setSize (600, 575);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return settingsFile().loadFileAsString().contains ("1.25"); }));
}

TEST_F (EditorFixture, ClosingWithinTheDelayDropsTheSave)
{
    settingsFile().deleteFile();
    auto& e = openEditor();
    e.setSize (600, 575);
    EXPECT_DOUBLE_EQ (processor->uiScale, 1.25);
    editor.reset();
    // A timer as long as the save delay, started after the closing, ticks after any save
    // still due from the resize.
    ASSERT_TRUE (pumpUntilTimerTicks (MurmelEditor::saveDelayMs));

    const auto text = settingsFile().existsAsFile() ? settingsFile().loadFileAsString() : juce::String();
    EXPECT_FALSE (text.contains ("WindowSize")) << text;
    // The new scale lives on in the processor for the next opening.
    EXPECT_EQ (openEditor().getWidth(), 600);
}

TEST_F (EditorFixture, DoubleClickOnTheCornerResetsToFullSize)
{
    processor->uiScale = 1.5;
    auto& e = openEditor();
    auto* corner = e.getResizeCorner();
    ASSERT_NE (corner, nullptr);

    // A single click, and a double-click elsewhere, change nothing.
    juce::ModifierKeys mods (juce::ModifierKeys::leftButtonModifier);
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    auto click = [&] (juce::Component& target, int clicks)
    {
        const juce::MouseEvent event (source, {}, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target,
                                      juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), clicks, false);
        e.mouseDown (event);
    };

    click (*corner, 1);
    click (e.getWindow()->mixKnob, 2);
    EXPECT_EQ (e.getTimerInterval(), MurmelEditor::saveDelayMs);

    click (*corner, 2);
    EXPECT_EQ (e.getTimerInterval(), MurmelEditor::resetDelayMs);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! e.isTimerRunning(); }));

    EXPECT_EQ (e.getWidth(), 480);
    EXPECT_EQ (e.getHeight(), 460);
    EXPECT_DOUBLE_EQ (processor->uiScale, 1.0);
    EXPECT_TRUE (e.getWindow()->getTransform().isIdentity());
    auto xml = juce::XmlDocument::parse (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("WindowSize"), 1.0);
}

// Also the leak run: tools/run-sanitizer-tests.sh address -R OpenAndCloseAHundredTimes.
TEST_F (EditorFixture, OpenAndCloseAHundredTimes)
{
    constexpr int opens = 100;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (int i = 0; i < opens; ++i)
    {
        openEditor();
        editor.reset();
    }

    const auto msPerOpen = (juce::Time::getMillisecondCounterHiRes() - start) / opens;
    RecordProperty ("msPerOpen", juce::String (msPerOpen, 2).toStdString());
    std::cout << "editor open and close: " << msPerOpen << " ms\n";
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}

TEST_F (EditorFixture, PresetPathOfMegabytesIsShownCut)
{
    // A host's state may carry a preset path of megabytes. It names no file; the box shows
    // its name cut to the longest file name there can be (laid out whole, every paint of the
    // label took over a second), and the processor keeps the path as the state gave it.
    const auto name = juce::String::repeatedString ("a", 4 << 20);
    const auto path = "/presets/" + name + ".qnp";
    processor->setCurrentPresetPath (path);

    openEditor();
    const auto shown = window().presetBox.getLabelText();
    EXPECT_EQ (shown, name.substring (0, 255));
    EXPECT_EQ (processor->getCurrentPresetPath(), path);
}
