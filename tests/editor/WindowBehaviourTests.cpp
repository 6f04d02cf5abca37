#include "ControlMessages.h"
#include "EditorTestSupport.h"
#include "VorlanLookAndFeel.h"

#include <atomic>
#include <thread>

namespace
{
/** Counts what the window sends to the host for one parameter. */
struct HostCalls : public juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float newValue) override { ++values; last = newValue; }
    void parameterGestureChanged (int, bool starting) override { starting ? ++begins : ++ends; }
    int values = 0, begins = 0, ends = 0;
    float last = -1.0f;
};

const juce::Colour light (0xffd2d2d2), accent (0xfff2a63b);

/** Brings the component's desktop window to the front until it holds the keyboard focus, so
    that no focus still on its way moves away from a menu opened after; false if that does not
    come. The request is repeated: a window manager passes over one for a window it has not
    mapped yet. */
bool bringToFront (juce::Component& c)
{
    juce::uint32 lastRequest = 0;

    return pumpMessagesUntil ([&]
    {
        if (auto* peer = c.getPeer(); peer != nullptr && peer->isFocused())
            return true;

        if (const auto now = juce::Time::getMillisecondCounter(); lastRequest == 0 || now - lastRequest >= 100)
        {
            c.toFront (true);
            lastRequest = now;
        }

        return false;
    });
}
} // namespace

TEST_F (EditorFixture, RefreshFollowsAutomationButNotADraggedKnob)
{
    openEditor();
    auto& w = window();
    HostCalls calls;
    processor->mix->addListener (&calls);

    processor->mix->setValue (0.2f);
    w.timerCallback (MurmelPluginWindow::refreshTimerId);
    // The knob snaps to the parameter's step: equal to float precision.
    EXPECT_NEAR (w.mixKnob.getValue(), (double) processor->mix->getValue(), 1.0e-6);
    EXPECT_EQ (calls.values, 0); // nothing sent back to the host

    w.mixKnob.mouseIsDown = true;
    processor->mix->setValue (0.7f);
    w.timerCallback (MurmelPluginWindow::refreshTimerId);
    EXPECT_NEAR (w.mixKnob.getValue(), 0.2, 1.0e-6);

    w.mixKnob.mouseIsDown = false;
    // The real timer moves it.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return std::abs (w.mixKnob.getValue() - 0.7) < 1.0e-6; }));
    processor->mix->removeListener (&calls);
}

TEST_F (EditorFixture, OpenEditorFollowsAHostStateRestore)
{
    // The host restores without being told of changes; the refresh timer still shows them.
    std::unique_ptr<juce::AudioProcessor> other (createPluginProcessor());
    auto& source = dynamic_cast<MurmelProcessor&> (*other);
    source.mix->setValue (0.3f);
    source.balance->setValue (0.8f);
    source.diffusion->setValue (1.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    openEditor();
    auto& w = window();
    w.timerCallback (MurmelPluginWindow::refreshTimerId);
    ASSERT_NEAR (w.mixKnob.getValue(), 1.0, 1.0e-6);
    ASSERT_FALSE (w.diffusionButton.getToggleState());

    HostCalls calls;
    processor->mix->addListener (&calls);
    processor->setStateInformation (state.getData(), (int) state.getSize());
    processor->mix->removeListener (&calls);
    EXPECT_EQ (calls.values + calls.begins + calls.ends, 0);

    EXPECT_TRUE (pumpMessagesUntil ([&] { return std::abs (w.mixKnob.getValue() - 0.3) < 1.0e-6
                                                 && std::abs (w.balanceKnob.getValue() - 0.8) < 1.0e-6
                                                 && w.diffusionButton.getToggleState(); }));
}

TEST_F (EditorFixture, LabelColoursFollowBalanceAndPitch)
{
    openEditor();
    auto& w = window();

    struct Case { float balance; juce::Colour grains, reverb; };

    for (auto c : { Case { 0.0f, accent, light }, Case { 0.5f, light, light }, Case { 1.0f, light, accent },
                    Case { 0.25f, light.interpolatedWith (accent, 0.5f), light } })
    {
        processor->balance->setValue (c.balance);
        w.timerCallback (MurmelPluginWindow::refreshTimerId);
        EXPECT_EQ (w.grainsLabel->findColour (juce::Label::textColourId), c.grains) << c.balance;
        EXPECT_EQ (w.reverbLabel->findColour (juce::Label::textColourId), c.reverb) << c.balance;
    }

    for (int index = 0; index < 3; ++index)
    {
        processor->pitch->setValue ((float) index / 2.0f);
        w.timerCallback (MurmelPluginWindow::refreshTimerId);

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (w.pitchLabels[(size_t) i]->findColour (juce::Label::textColourId), i == index ? accent : light)
                << index << " " << i;
    }
}

TEST_F (EditorFixture, ClickLabelsSetTheirValueInOneGesture)
{
    openEditor();
    auto& w = window();
    HostCalls balanceCalls, pitchCalls;
    processor->balance->addListener (&balanceCalls);
    processor->pitch->addListener (&pitchCalls);

    w.reverbLabel->onClick();
    EXPECT_FLOAT_EQ (processor->balance->getValue(), 1.0f);
    EXPECT_EQ (balanceCalls.begins, 1);
    EXPECT_EQ (balanceCalls.ends, 1);

    w.pitchLabels[0]->onClick();
    EXPECT_NEAR (processor->pitch->getValue(), 0.0f, 1.0e-6);
    w.pitchLabels[2]->onClick();
    EXPECT_NEAR (processor->pitch->getValue(), 1.0f, 1.0e-6);
    EXPECT_EQ (pitchCalls.begins, 2);
    processor->balance->removeListener (&balanceCalls);
    processor->pitch->removeListener (&pitchCalls);
}

TEST_F (EditorFixture, LockMessagesAndTheLockText)
{
    openEditor();
    auto& w = window();

    w.storeParameterLocks();
    EXPECT_EQ (processor->getParameterLockText(), "Bypass");

    w.mixKnob.setLocked (true);
    w.diffusionButton.locked = true;
    w.actionListenerCallback (vorlan::ControlMessages::lockUpdate);
    EXPECT_EQ (processor->getParameterLockText(), "Mix|Bypass|Diffusion");

    w.actionListenerCallback (vorlan::ControlMessages::lockAll);
    EXPECT_EQ (processor->getParameterLockText(), "Mix|Balance|Pitch|Bypass|MidSide|Diffusion");

    w.actionListenerCallback (vorlan::ControlMessages::unlockAll);
    EXPECT_EQ (processor->getParameterLockText(), "Bypass");
    EXPECT_TRUE (w.bypassButton.locked);
    EXPECT_FALSE (w.mixKnob.randomLocked);

    w.actionListenerCallback (vorlan::ControlMessages::knobEntered);
    EXPECT_EQ (processor->getParameterLockText(), "Bypass");
}

TEST_F (EditorFixture, HostStateLocksAreRestoredAfterOneSecond)
{
    processor->setParameterLockText ("Balance");
    openEditor();
    auto& w = window();
    w.mixKnob.setLocked (true);
    EXPECT_FALSE (w.balanceKnob.locked);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return w.balanceKnob.locked; }));
    EXPECT_TRUE (w.balanceKnob.lockIcon.isVisible());
    EXPECT_TRUE (w.balanceKnob.randomLocked);
    EXPECT_TRUE (w.mixKnob.locked); // not named, stays locked
}

TEST_F (EditorFixture, RandomizerRules)
{
    openEditor();
    auto& w = window();
    w.balanceKnob.setLocked (true);
    w.diffusionButton.locked = true;
    processor->balance->setValue (0.3f);
    processor->diffusion->setValue (1.0f);
    w.timerCallback (MurmelPluginWindow::refreshTimerId);
    HostCalls bypassCalls;
    processor->bypass->addListener (&bypassCalls);

    for (int i = 0; i < 200; ++i)
    {
        w.randomizeParameters();
        // A refresh straight after must not undo the random values.
        const auto mixShown = w.mixKnob.getValue();
        w.timerCallback (MurmelPluginWindow::refreshTimerId);
        ASSERT_NEAR (w.mixKnob.getValue(), mixShown, 1.0e-6);
        ASSERT_NEAR (processor->mix->getValue(), (float) mixShown, 1.0e-5f);
        ASSERT_LT (processor->mix->getValue(), 1.0f);
        ASSERT_FLOAT_EQ (processor->balance->getValue(), 0.3f);
        ASSERT_FLOAT_EQ (processor->diffusion->getValue(), 1.0f);
        const auto p = processor->pitch->getValue();
        ASSERT_TRUE (p == 0.0f || std::abs (p - 0.5f) < 0.01f || p == 1.0f) << p;
    }

    // The refresh timer has ticked since, and whatever the randomizer posted has arrived.
    ASSERT_TRUE (pumpUntilTimerTicks (processor->guiRefreshIntervalMs));
    EXPECT_EQ (bypassCalls.values, 0);
    processor->bypass->removeListener (&bypassCalls);
}

TEST_F (EditorFixture, ButtonClickSendsTheToggleInAGesture)
{
    openEditor();
    auto& w = window();
    HostCalls calls;
    processor->midSide->addListener (&calls);

    w.midSideButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor->midSide->getValue(), 1.0f);
    EXPECT_EQ (calls.begins, 1);
    EXPECT_EQ (calls.ends, 1);
    processor->midSide->removeListener (&calls);
}

TEST_F (EditorFixture, MeterShowsTheLastFrameFromHalfLevel)
{
    openEditor();
    auto& w = window();
    w.meter.setValue (0.5 * MurmelPluginWindow::meterFactor, juce::dontSendNotification);
    EXPECT_EQ (w.meter.getFrameIndex(), 128);
    w.meter.setValue (0.0, juce::dontSendNotification);
    EXPECT_EQ (w.meter.getFrameIndex(), 0);
}

// Closing the editor while a brightness/contrast pass runs: the pass's completion must not
// reach the gone window.
TEST_F (EditorFixture, ClosingDuringAGraphicsPassLeavesTheCompletionHarmless)
{
    for (int i = 0; i < 5; ++i)
    {
        openEditor();
        processor->brightness = 0.1f * (float) i;
        processor->contrast = -0.1f;
        window().updateGraphics();
        editor.reset();
        ASSERT_TRUE (pumpPendingMessages());
    }

    // The worker finishes; any completion it still calls must find no window.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! processor->sharedData->isThreadRunning(); }, 120000)); // five whole passes: slow under ThreadSanitizer
    ASSERT_TRUE (pumpPendingMessages());

    openEditor();
    processor->brightness = 0.0f;
    processor->contrast = 0.0f;
    window().updateGraphics();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! window().loadingOverlay.isVisible(); }, 120000)); // a whole pass: slow under ThreadSanitizer
    EXPECT_EQ (window().knobs.size(), 3);
    EXPECT_EQ (window().buttons.size(), 3);
}

// One instance's closing window must leave another instance's open menu alone.
TEST_F (EditorFixture, ClosingOneWindowKeepsAnotherWindowsMenu)
{
    std::unique_ptr<juce::AudioProcessor> otherPlugin (createPluginProcessor());
    std::unique_ptr<juce::AudioProcessorEditor> other (otherPlugin->createEditor());
    auto* otherWindow = dynamic_cast<MurmelEditor&> (*other).getWindow();
    other->addToDesktop (0);
    other->setVisible (true);
    auto& e = openEditor();
    e.addToDesktop (0);
    e.setVisible (true);

    ASSERT_TRUE (bringToFront (e));

    // A menu of this window is dismissed with it ("nothing chosen") and leaves nothing modal.
    juce::PopupMenu ownMenu;
    ownMenu.addItem (1, "Lock");
    // The product's look-and-feel opens a control's menu inside its window.
    ownMenu.setLookAndFeel (processor->lookAndFeel.get());
    int ownResult = -1;
    ownMenu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&window().mixKnob),
                           [&] (int r) { ownResult = r; });
    ASSERT_TRUE (pumpMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 1; }));
    editor.reset();
    // Dismissed by the closing itself, not later by JUCE's own check of the menu's target.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ownResult != -1; }));
    EXPECT_EQ (ownResult, 0);

    // The other instance's open menu survives this instance's closing.
    ASSERT_TRUE (bringToFront (*other));
    juce::PopupMenu menu;
    menu.addItem (1, "Lock");
    menu.setLookAndFeel (dynamic_cast<MurmelProcessor&> (*otherPlugin).lookAndFeel.get());
    int otherResult = -1;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&otherWindow->mixKnob),
                        [&] (int r) { otherResult = r; });
    ASSERT_TRUE (pumpMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 1; }));
    openEditor();
    editor.reset();
    // A dismissal would come at once, with a posted message or on the menu's own 20 Hz timer.
    ASSERT_TRUE (pumpUntilTimerTicks (50));
    EXPECT_EQ (otherResult, -1);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);

    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return otherResult != -1; }));
    EXPECT_EQ (otherResult, 0);
    other.reset();
}

// A preset chosen in the browser is loaded and shown by the controls at once.
TEST_F (EditorFixture, PresetChoiceUpdatesTheControlsAtOnce)
{
    const juce::File folder (processor->settings.getPresetsFolder());
    folder.createDirectory();
    const auto file = folder.getChildFile ("Wide.qnp");
    processor->mix->setValue (0.9f);
    processor->midSide->setValue (1.0f);
    ASSERT_TRUE (processor->savePresetFile (file).wasOk());
    processor->mix->setValue (0.1f);
    processor->midSide->setValue (0.0f);

    openEditor();
    auto& w = window();
    w.timerCallback (MurmelPluginWindow::refreshTimerId);
    w.stopTimer (MurmelPluginWindow::refreshTimerId); // only the preset load may move them now
    w.presetBox.rebuildMenu (false);
    w.presetBox.setCurrentPreset (file.getFullPathName(), false, false);
    ASSERT_EQ (w.presetBox.getCurrentPresetPath(), file.getFullPathName());

    w.changeListenerCallback (&w.presetBox);
    EXPECT_NEAR (processor->mix->getValue(), 0.9f, 1.0e-5f);
    EXPECT_NEAR (w.mixKnob.getValue(), 0.9, 1.0e-5);
    EXPECT_TRUE (w.midSideButton.getToggleState());
}

namespace
{
/** An empty presets folder with the given presets, each saved from the processor with its
    own Mix value. */
juce::File makePresets (MurmelProcessor& processor, const std::vector<std::pair<juce::String, float>>& presets)
{
    const juce::File folder (processor.settings.getPresetsFolder());
    folder.deleteRecursively();
    folder.createDirectory();
    const auto mix = processor.mix->getValue();

    for (auto& [name, value] : presets)
    {
        processor.mix->setValue (value);
        EXPECT_TRUE (processor.savePresetFile (folder.getChildFile (name + ".qnp")).wasOk());
    }

    processor.mix->setValue (mix);
    return folder;
}

bool isTickedIn (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return it.getItem().isTicked;

    return false;
}
} // namespace

// A fresh instance on "Init": the first Next loads the first preset, and the box names it,
// ticks it and hands it to Delete.
TEST_F (EditorFixture, FirstNextFromInitShowsTheLoadedPreset)
{
    const auto folder = makePresets (*processor, { { "First", 0.2f }, { "Second", 0.7f } });
    processor->mix->setValue (0.5f);
    ASSERT_EQ (juce::String ("Init"), processor->getCurrentPresetPath());

    openEditor();
    auto& w = window();
    ASSERT_EQ (juce::String ("Init"), w.presetBox.getLabelText());

    w.nextButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return std::abs (processor->mix->getValue() - 0.2f) < 1.0e-5f; }));

    const auto first = folder.getChildFile ("First.qnp").getFullPathName();
    EXPECT_EQ (juce::String ("First"), w.presetBox.getLabelText());
    EXPECT_EQ (first, w.presetBox.getCurrentPresetPath()); // what Delete asks about
    EXPECT_EQ (first, processor->getCurrentPresetPath());
    EXPECT_TRUE (isTickedIn (w.presetBox.getPresetMenu(), "First"));
    EXPECT_FALSE (isTickedIn (w.presetBox.getPresetMenu(), "Second"));
}

// A step that selects nothing empties the box, and the processor's preset path with it: the
// host state and a reopened editor agree with the box.
TEST_F (EditorFixture, EmptySelectionLeavesNoPresetCurrent)
{
    for (auto withPresets : { true, false })
    {
        SCOPED_TRACE (withPresets ? "after a deletion" : "no presets");
        const auto folder = makePresets (*processor, withPresets ? std::vector<std::pair<juce::String, float>> { { "a", 0.2f }, { "b", 0.7f } }
                                                                 : std::vector<std::pair<juce::String, float>> {});
        processor->setCurrentPresetPath ("Init");
        openEditor();
        auto& w = window();

        if (withPresets)
        {
            // b is current, then goes to the trash; the box forgets it until the next choice.
            w.presetBox.setCurrentPreset (folder.getChildFile ("b.qnp").getFullPathName(), false, false);
            w.changeListenerCallback (&w.presetBox);
            ASSERT_EQ (folder.getChildFile ("b.qnp").getFullPathName(), processor->getCurrentPresetPath());
            folder.getChildFile ("b.qnp").deleteFile();
            w.presetBox.rebuildMenu (true);
        }

        w.nextButton.triggerClick();
        // The processor's path follows the label with the box's change message.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return w.presetBox.getLabelText().isEmpty()
                                                     && processor->getCurrentPresetPath().isEmpty(); }));
        EXPECT_EQ (juce::String(), w.presetBox.getCurrentPresetPath());
        EXPECT_EQ (juce::String(), processor->getCurrentPresetPath());

        // The host saves the state, and restores it into another instance with an editor.
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        std::unique_ptr<juce::AudioProcessor> other (createPluginProcessor());
        other->setStateInformation (state.getData(), (int) state.getSize());
        std::unique_ptr<MurmelEditor> otherEditor (dynamic_cast<MurmelEditor*> (other->createEditor()));
        ASSERT_NE (otherEditor, nullptr);
        EXPECT_EQ (juce::String(), otherEditor->getWindow()->presetBox.getLabelText());
        otherEditor.reset();
        other.reset();

        // So does this instance's editor when it is opened again.
        openEditor();
        EXPECT_EQ (juce::String(), window().presetBox.getLabelText());
        editor.reset();
    }
}

// The randomizer tells the host only of values that change: the Pitch switch lands on its
// old position about one click in three.
TEST_F (EditorFixture, RandomizerSendsOnlyChangedValues)
{
    openEditor();
    auto& w = window();
    w.stopTimer (MurmelPluginWindow::refreshTimerId);
    w.random.setSeed (12345);
    HostCalls pitchCalls, mixCalls;
    processor->pitch->addListener (&pitchCalls);
    processor->mix->addListener (&mixCalls);

    constexpr int clicks = 60;
    int pitchChanges = 0, mixChanges = 0;

    for (int i = 0; i < clicks; ++i)
    {
        const auto pitchBefore = w.pitchSwitch.getValue();
        const auto mixBefore = w.mixKnob.getValue();
        w.randomizeParameters();
        pitchChanges += w.pitchSwitch.getValue() != pitchBefore ? 1 : 0;
        mixChanges += w.mixKnob.getValue() != mixBefore ? 1 : 0;
    }

    // Whatever the randomizer posted has arrived.
    ASSERT_TRUE (pumpPendingMessages());
    EXPECT_LT (pitchChanges, clicks); // the seed gives repeats, or the check below proves nothing
    EXPECT_EQ (pitchChanges, pitchCalls.values);
    EXPECT_EQ (mixChanges, mixCalls.values);
    EXPECT_EQ (0, pitchCalls.begins); // without a gesture, as before
    processor->pitch->removeListener (&pitchCalls);
    processor->mix->removeListener (&mixCalls);
}
