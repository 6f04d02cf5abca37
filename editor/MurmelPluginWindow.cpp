/*
 * Builds and runs the plug-in's single window. It is always laid out at the editor's 480 x 460
 * design size and scaled by the editor's transform: a top bar with the title, preset box, preset
 * and option buttons, and a body of knobs, switches, clickable value labels and a level meter, all
 * bound to processor parameters. Images come from embedded resources and from the processor's
 * shared cache. When brightness or contrast change, the cache rebuilds its images on a worker and
 * the window then reruns initTopBar and initUI on the message thread, so both methods clear and
 * re-create what they add. A refresh timer pulls parameter values, the meter level and label
 * colours into the controls, while control callbacks push user changes to the host inside change
 * gestures. Menus, dialogs and message boxes answer later and reach the window only through
 * SafePointers or the shared alive flag.
 */
#include "MurmelPluginWindow.h"

#include "BinaryData.h"
#include "ControlMessages.h"
#include "MurmelEditor.h"
#include "MurmelProcessor.h"
#include "FreedesktopTrash.h"
#include "PluginNotifications.h"
#include "VorlanLookAndFeel.h"

#include <cstring>

namespace
{
constexpr juce::uint32 lightColour = 0xffd2d2d2;
constexpr juce::uint32 accentColour = 0xfff2a63b;
// The same fill the editor paints behind this window, so any area the window leaves uncovered
// looks the same.
constexpr juce::uint32 windowFill = 0xff2c2c2d;
constexpr juce::uint32 menuIconColour = 0xff202020;

// Returns an invalid image when the resource name is unknown, so callers get an empty image rather
// than an error; ImageCache hands back the already decoded image for data it has seen.
juce::Image loadEmbeddedImage (const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);
    return data != nullptr ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
}

// Parses an embedded SVG and replaces its pure black with the given colour, so one icon resource
// can be drawn light on the window and dark in menus; returns null when the resource is missing or
// does not parse.
std::unique_ptr<juce::Drawable> loadEmbeddedSvg (const char* resourceName, juce::Colour blackReplacement)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);

    if (data == nullptr)
        return {};

    auto drawable = juce::Drawable::createFromImageData (data, (size_t) size);

    if (drawable != nullptr)
        drawable->replaceColour (juce::Colours::black, blackReplacement);

    return drawable;
}

// Shared styling of the two dark boxes behind the preset controls and the icon buttons; the
// repaint makes the new colours show at once.
void styleTopBox (vorlan::VorlanTopBox& box)
{
    box.fillColour = juce::Colour (0xff232323);
    box.outlineColour = juce::Colour (0xff0a0a0b);
    box.lowerOutlineColour = juce::Colour (0xff333535).withAlpha (0.7f);
    box.repaint();
}

// Also supplies the first links-menu entry's text, which shows it without its scheme.
const char* const makerAddress = "https://www.quenlow.com";
// The background levels offered for both brightness and contrast.
struct BackgroundLevel
{
    const char* text;
    float value;
};

// Thirteen steps of 0.05 from -0.3 to +0.3; the Background menu ticks the entry whose value equals
// the stored brightness or contrast.
const BackgroundLevel backgroundLevels[] = {
    { "-30%", -0.3f }, { "-25%", -0.25f }, { "-20%", -0.2f }, { "-15%", -0.15f }, { "-10%", -0.1f },
    { "-5%", -0.05f }, { "0%", 0.0f }, { "+5%", 0.05f }, { "+10%", 0.1f }, { "+15%", 0.15f },
    { "+20%", 0.2f }, { "+25%", 0.25f }, { "+30%", 0.3f },
};

// The window sizes, each ticked while the scale lies in its range.
struct WindowSize
{
    const char* text;
    double scale;
    int width, height;
    bool (*covers) (double scale);
};

// The ranges meet without gaps or overlap over 0.5 to 2.0, the range the editor clamps its scale
// to, so exactly one size is ticked: a scale of 0.99 is Normal, 0.98 Small, 1.02 Large. Widths and
// heights are the design size times the scale, for example 480 x 0.75 = 360 and 460 x 0.75 = 345.
const WindowSize windowSizes[] = {
    { "Small", 0.75, 360, 345, [] (double u) { return u >= 0.5 && u < 0.99; } },
    { "Normal", 1.0, 480, 460, [] (double u) { return u >= 0.99 && u <= 1.01; } },
    { "Large", 1.25, 600, 575, [] (double u) { return u > 1.01 && u <= 2.0; } },
};

// The web addresses of the links menu, in the order of its entries.
const char* const linkAddresses[] = {
    "https://www.quenlow.com",
    "https://discord.gg/quenlow",
    "https://www.instagram.com/quenlow",
    "https://bsky.app/profile/quenlow.com",
    "https://www.facebook.com/quenlow",
    "https://www.youtube.com/@quenlow",
};
} // namespace

//==============================================================================
MurmelPluginWindow::MurmelPluginWindow (MurmelProcessor* processorToUse, MurmelEditor* editorToUse)
    : settings (juce::String ("Murmel").removeCharacters (" "), juce::String ("Quenlow").removeCharacters (" ")),
      processor (processorToUse),
      editor (editorToUse)
{
    // Sized to the design area rather than the current size: the window keeps its design size and
    // only the editor's transform scales it. Always-on-top also puts it above children added
    // later.
    loadingOverlay.setAlwaysOnTop (true);
    addChildComponent (loadingOverlay);
    loadingOverlay.setBounds (0, 0, MurmelEditor::designWidth, MurmelEditor::designHeight);
    link.setBufferedToImage (true);

    // This window is the context's renderer; component painting stays on so the JUCE components
    // are still drawn through the GL context.
    openGLContext.setRenderer (this);
    openGLContext.setComponentPaintingEnabled (true);

    // At this point the window has no parent, so its top-level component is itself;
    // parentHierarchyChanged moves the context up once the editor adds the window.
    if (settings.getGlobalBool (vorlan::PluginSettings::keyAccelerateGui, false))
        openGLContext.attachTo (*getTopLevelComponent());

    setSize (MurmelEditor::designWidth, MurmelEditor::designHeight);
    setOpaque (true);

    // loadButtonImages fills iconImages, knobShadowImage and meterBoxImage, which initTopBar and
    // initUI read, so it must run before them.
    loadButtonImages();
    initTopBar();
    initUI();
    initMorePopupMenu();

    optionsMenu.setLookAndFeel (processor->lookAndFeel.get());
    linksMenu.setLookAndFeel (processor->lookAndFeel.get());

    // Refresh timer: pulls parameter values, the meter level and label colours into the controls
    // at the processor's interval until the destructor stops it.
    startTimer (refreshTimerId, processor->guiRefreshIntervalMs);

    // Both panels start hidden and cover the whole window, so once shown they lie over every
    // control.
    addChildComponent (aboutWindow);
    aboutWindow.setBounds (getLocalBounds());
    addChildComponent (notificationWindow);
    notificationWindow.setBounds (getLocalBounds());

    setLookAndFeel (processor->lookAndFeel.get());
    // Run again here because the panels were added after initUI last ordered the children.
    keepOverlaysOnTop();
}

MurmelPluginWindow::~MurmelPluginWindow()
{
    // A graphics pass may still be running: its completion must not reach this window.
    *alive = false;
    // Releasing the owning pointer also expires the weak copies held by graphics completions, so
    // their lock() yields null.
    alive.reset();
    // Members leave as children while they are destroyed: no more reordering from here on.
    reorderingChildren = true;

    // Withdraws a request the worker has not taken yet, so the cache keeps no completion for a
    // window that is going away.
    if (pendingGraphicsUpdate != 0 && processor->sharedData != nullptr)
        processor->sharedData->disarm (pendingGraphicsUpdate);

    // Both timers are stopped before any member they touch is destroyed.
    stopTimer (refreshTimerId);
    stopTimer (lockRestoreTimerId);

    // The look-and-feel belongs to the processor; clearing it here leaves none of these components
    // referring to it when either side goes away.
    setLookAndFeel (nullptr);
    optionsMenu.setLookAndFeel (nullptr);
    linksMenu.setLookAndFeel (nullptr);

    // Only the menus shown inside this window are dismissed: another instance's open menu
    // stays open. Each is deleted by its own completion, which reports "nothing chosen".
    auto& modalManager = *juce::ModalComponentManager::getInstance();

    // Counts down, so a modal entry that leaves the list while its state is exited does not shift
    // the indices still to be visited.
    for (int i = modalManager.getNumModalComponents(); --i >= 0;)
        if (auto* modal = modalManager.getModalComponent (i))
            if (isParentOf (modal))
            {
                // Hidden and detached first, so the menu is no longer a child of this window while
                // its members are destroyed.
                modal->setVisible (false);
                if (auto* parent = modal->getParentComponent())
                    parent->removeChildComponent (modal);

                // Result 0 is what the menu callbacks take as no choice.
                modal->exitModalState (0);
            }

    // Releases the chooser that was kept alive for launchAsync; its completion holds only a
    // SafePointer, which is null by now.
    fileChooser.reset();

    // The context is attached only while the OpenGL option is on.
    if (openGLContext.isAttached())
        openGLContext.detach();
}
//==============================================================================
void MurmelPluginWindow::loadButtonImages()
{
    // Listed as on/off pairs: each icon's on image has an even index and its off image the next
    // odd one. setUpIcon and the bypass button rely on that order.
    static const char* const iconNames[] = {
        "prev_on_2x_png", "prev_off_2x_png", "next_on_2x_png", "next_off_2x_png",
        "save_on_2x_png", "save_off_2x_png", "delete_on_2x_png", "delete_off_2x_png",
        "random_on_2x_png", "random_off_2x_png", "bell_on_2x_png", "bell_off_2x_png",
        "more_on_2x_png", "more_off_2x_png", "bypass_on_2x_png", "bypass_off_2x_png",
    };

    for (size_t i = 0; i < iconImages.size(); ++i)
        iconImages[i] = loadEmbeddedImage (iconNames[i]);

    knobShadowImage = loadEmbeddedImage ("knob_shadow_png");
    meterBoxImage = loadEmbeddedImage ("meter_box_png");
}

void MurmelPluginWindow::initTopBar()
{
    // initTopBar runs again after every graphics update, so the parameter-bound control lists
    // start empty each time and are refilled by this method and initUI.
    knobs.clear();
    buttons.clear();

    addAndMakeVisible (background);
    // Without a shared cache the background gets an empty image, and the window's own fill shows
    // through.
    background.setImage (processor->sharedData != nullptr ? processor->sharedData->getImage (SharedData::background)
                                                          : juce::Image());
    background.setImagePlacement (juce::RectanglePlacement::stretchToFit);
    background.setBounds (0, 0, getWidth(), getHeight());
    background.setInterceptsMouseClicks (false, false);

    // The old logo drawable is removed before its owner is replaced, so a rebuild leaves no child
    // pointing at a deleted drawable.
    if (logo != nullptr)
        removeChildComponent (logo.get());

    logo = loadEmbeddedSvg ("quenlowlogo_svg", juce::Colour (lightColour));

    if (logo != nullptr)
    {
        addAndMakeVisible (*logo);
        // Fits the logo into the square from (5, 5) to (40, 40) at the left end of the title bar.
        logo->setTransformToFit ({ 5.0f, 5.0f, 35.0f, 35.0f }, juce::RectanglePlacement::centred);
        logo->setInterceptsMouseClicks (false, false);
    }

    addAndMakeVisible (titleLabel);
    titleLabel.setName ("pluginName");
    titleLabel.setBounds (39, -1, 150, 46);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setInterceptsMouseClicks (false, false);
    titleLabel.setText ("MURMEL", juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (lightColour));

    addAndMakeVisible (titleButton);
    // An invisible button over the logo and the title, 35 px wider than the label, so a click on
    // either opens the links menu.
    titleButton.setBounds (0, 0, titleLabel.getWidth() + 35, 46);
    titleButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    titleButton.onClick = [this] { showLinksMenu(); };

    addAndMakeVisible (presetTopBox);
    presetTopBox.setBounds (139, 9, 238, 29);
    styleTopBox (presetTopBox);

    // imageIndex names the on image and imageIndex + 1 its off image; setup takes the off image
    // first.
    auto setUpIcon = [this] (vorlan::VorlanButton& button, int imageIndex, int x, int y, const char* title)
    {
        addAndMakeVisible (button);
        button.setup (iconImages[(size_t) imageIndex + 1], iconImages[(size_t) imageIndex], x, y, this);
        button.setImageScale (2);
        button.setTitle (title);
    };

    setUpIcon (prevButton, 0, 141, 10, "Prev Preset");
    prevButton.onClick = [this] { presetBox.previousPreset(); };
    setUpIcon (nextButton, 2, 141, 24, "Next Preset");
    nextButton.onClick = [this] { presetBox.nextPreset(); };

    addAndMakeVisible (presetBox);
    // The preset box starts at the right edge of the stacked prev/next buttons.
    presetBox.setBounds (nextButton.getRight(), 10, 118, 25);
    // Removing before adding keeps a single registration when initTopBar runs again.
    presetBox.removeChangeListener (this);
    presetBox.addChangeListener (this);
    presetBox.setCurrentPreset (processor->getCurrentPresetPath(), false, false);
    presetBox.setTitle ("Preset Box");
    presetBox.setLookAndFeelAll (processor->lookAndFeel.get());

    // Save, delete and randomize sit 32 px apart, starting one pixel right of the preset box.
    const auto saveX = presetBox.getRight() + 1;
    setUpIcon (saveButton, 4, saveX, 10, "Save Preset");
    saveButton.onClick = [this] { savePreset(); };
    setUpIcon (deleteButton, 6, saveX + 32, 10, "Delete Preset");
    deleteButton.onClick = [this] { deletePreset(); };
    setUpIcon (randomizerButton, 8, saveX + 64, 10, "Randomizer");
    randomizerButton.onClick = [this] { randomizeParameters(); };

    addAndMakeVisible (buttonTopBox);
    buttonTopBox.setBounds (379, 9, 92, 29);
    styleTopBox (buttonTopBox);

    setUpIcon (notificationsButton, 10, 384, 13, "Notifications");
    // Clicking flips the bell's toggle, but the refresh timer sets it back to the notification
    // panel's visibility on every tick.
    notificationsButton.setClickingTogglesState (true);
    notificationsButton.onClick = [this] { showNews(); };

    addAndMakeVisible (notificationBadge);
    // The badge sits at the bell's upper right, and the panel's anchor point is taken from the
    // same bell position.
    notificationBadge.setBounds (notificationsButton.getX() + 12, notificationsButton.getY() - 3, 11, 16);
    // The badge counts only whether there is news, so it is either 1 or 0.
    notificationBadge.count = (processor->notifications != nullptr && processor->notifications->hasNewNotification()) ? 1 : 0;
    notificationBadge.repaint();
    notificationWindow.setAnchor (notificationsButton.getX() + 19, notificationsButton.getY() + 3);

    setUpIcon (optionsButton, 12, 414, 13, "Options");
    // Rebuilt before each showing, so its ticks reflect the current settings, which another
    // instance may have changed in the file.
    optionsButton.onClick = [this]
    {
        initMorePopupMenu();
        optionsMenu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton));
    };

    // Kept in buttons so the refresh and click paths treat bypass like the other parameter
    // switches.
    buttons.add (&bypassButton);
    addAndMakeVisible (bypassButton);
    // Removing before adding keeps a single registration when initTopBar runs again.
    bypassButton.removeListener (this);
    bypassButton.setupWithParameter (processor->bypass, iconImages[15], iconImages[14], 444, 13);
    bypassButton.addListener (this);
    // Not lockable but locked: Lock All and Unlock All keep it locked, randomizing skips locked
    // buttons, and it never shows a lock icon.
    bypassButton.lockable = false;
    bypassButton.lockIcon.setVisible (false);
    bypassButton.locked = true;
    bypassButton.setImageScale (2);
    bypassButton.setTitle ("Bypass");

    // Cleared because initTopBar rebuilds the menu on every graphics update.
    linksMenu.clear();

    struct LinkEntry { const char* text; const char* icon; };
    const LinkEntry linkEntries[] = {
        { nullptr, "quenlowlogo_svg" }, // the maker's address is its own text
        { "Join our Discord server", "discord_svg" },
        { "Follow us on Instagram", "instagram_svg" },
        { "Follow us on Bluesky", "twitter_svg" },
        { "Follow us on Facebook", "facebook_svg" },
        { "Watch us on Youtube", "youtube_svg" },
    };

    // Both arrays are indexed with the same i, so the i-th entry opens the i-th address; they must
    // keep the same length and order.
    for (size_t i = 0; i < std::size (linkEntries); ++i)
    {
        const juce::String address (linkAddresses[i]);
        const auto text = linkEntries[i].text != nullptr ? juce::String (linkEntries[i].text)
                                                         : juce::String (makerAddress).fromFirstOccurrenceOf ("://", false, false);
        // The menu may fire after this window has gone; the action then does nothing.
        juce::Component::SafePointer<MurmelPluginWindow> safeThis (this);

        juce::PopupMenu::Item item (text);
        // IDs start at 1 because a result of 0 stands for a dismissed menu.
        item.setID ((int) i + 1)
            .setImage (loadEmbeddedSvg (linkEntries[i].icon, juce::Colour (menuIconColour)))
            .setEnabled (true)
            .setTicked (false)
            .setAction ([safeThis, address]
                        {
                            if (safeThis != nullptr)
                                safeThis->browserLauncher.open (address);
                        });
        linksMenu.addItem (std::move (item));

        // Only the first entry is followed by a separator, setting it apart from the rest.
        if (i == 0)
            linksMenu.addSeparator();
    }
}

void MurmelPluginWindow::initUI()
{
    // The cache may be absent; every image slot then yields an empty image instead of failing.
    auto* cache = processor->sharedData.get();
    auto image = [cache] (int slot) { return cache != nullptr ? cache->getImage (slot) : juce::Image(); };

    addAndMakeVisible (meter);
    // A display-only meter: disabled, with no parameter, its value set by the refresh timer from
    // the processor's output level.
    meter.displayMode = vorlan::VorlanKnob::DisplayMode::meter;
    meter.label.setVisible (false);
    meter.bubbleParent = nullptr;
    meter.setEnabled (false);
    meter.setupWithParameter (nullptr, image (SharedData::meter), 129, 72, 78);
    meter.imageScale = 2;
    meter.setKnobBounds (72, 78, 0, 0, 0);
    // The lock icon is added but stays hidden, since the meter has no parameter to lock.
    addChildComponent (meter.lockIcon);
    meter.lockIcon.setBounds (meter.getX() + 2, meter.getY() + 2, 13, 13);

    addAndMakeVisible (meterBox);
    meterBox.setImage (meterBoxImage);
    meterBox.setImagePlacement (juce::RectanglePlacement::stretchToFit);
    // The box image frames the meter from 8 px left of it and 7 px above it.
    meterBox.setBounds (meter.getX() - 8, meter.getY() - 7, 351, 66);
    meterBox.setInterceptsMouseClicks (false, false);

    auto setUpKnob = [this] (vorlan::VorlanKnob& knob, juce::AudioProcessorParameter* parameter,
                             const juce::Image& filmstrip, int frames, int x, int y)
    {
        knobs.add (&knob);
        addAndMakeVisible (knob);
        knob.displayMode = vorlan::VorlanKnob::DisplayMode::valueBubble;
        knob.setupWithParameter (parameter, filmstrip, frames, x, y);
    };

    setUpKnob (mixKnob, processor->mix, image (SharedData::knob), 129, 66, 144);
    // Placed at 480 - 66 - 138 = 276 px, the same height as the mix knob.
    setUpKnob (balanceKnob, processor->balance, image (SharedData::knobBipolar), 129, 480 - 66 - 138, 144);
    setUpKnob (pitchSwitch, processor->pitch, image (SharedData::switch3Way), 3, 193, 322);
    // 0.501 is also the value the middle pitch label sets, so a click on that label and the switch
    // agree.
    pitchSwitch.setKnobRange (0.0, 1.0, 0.501);
    pitchSwitch.setMouseDragSensitivity (80);

    auto setUpSwitch = [this] (vorlan::VorlanButton& button, juce::AudioProcessorParameter* parameter,
                               int offSlot, int onSlot, int x, int y, SharedData* sharedCache)
    {
        buttons.add (&button);
        addAndMakeVisible (button);
        button.setupWithParameter (parameter,
                                   sharedCache != nullptr ? sharedCache->getImage (offSlot) : juce::Image(),
                                   sharedCache != nullptr ? sharedCache->getImage (onSlot) : juce::Image(), x, y);
    };

    setUpSwitch (midSideButton, processor->midSide, SharedData::buttonMidSideOff, SharedData::buttonMidSideOn, 80, 330, cache);
    // Placed at 480 - 80 - 80 = 320 px, at the mid/side switch's height.
    setUpSwitch (diffusionButton, processor->diffusion, SharedData::buttonReverbOff, SharedData::buttonReverbOn,
                 480 - 80 - midSideButton.getX(), midSideButton.getY(), cache);

    // Shadows from an earlier run are removed as children before the owned array deletes them.
    for (auto* shadow : knobShadows)
        removeChildComponent (shadow);

    knobShadows.clear();
    addAndMakeVisible (link);
    link.setBounds (239, 277, 32, 32);

    // Every knob is set up here, the pitch switch included; the lines after this loop turn its
    // bubble and value entry off again.
    for (auto* knob : knobs)
    {
        knob->displayMode = vorlan::VorlanKnob::DisplayMode::valueBubble;
        knob->label.setVisible (false);
        knob->bubbleParent = this;
        knob->valueEntryEnabled = true;
        knob->popupDistance = 10;
        knob->popupArrowLength = -1;
        knob->popupPlacement = 2;
        knob->bubbleAlpha = 0.94f;
        knob->valueEntryWidth = 70;
        knob->bubbleOffsetX = 0.0f;
        knob->bubbleOffsetY = (float) -(36 + knob->getHeight());
        knob->imageScale = 2;
        knob->setKnobBounds (knob->getX(), knob->getY(), 0, 0, 0);
        // Taken again after setKnobBounds, so the bubble's offset uses the height that call
        // leaves.
        knob->bubbleOffsetY = (float) -(36 + knob->getHeight());
        addChildComponent (knob->lockIcon);
        knob->lockIcon.setBounds (knob->getX() + 2, knob->getY() + 2, 13, 13);
        knob->lockIcon.setImage (knob->lockImage);
        knob->lockIcon.setInterceptsMouseClicks (false, false);
        // Removing before adding keeps one registration per listener when initUI runs again.
        knob->removeListener (this);
        knob->addListener (this);
        knob->removeActionListener (this);
        knob->addActionListener (this);

        // Only the two large knobs get a 137 px shadow image.
        if (knob == &mixKnob || knob == &balanceKnob)
        {
            auto* shadow = knobShadows.add (new juce::ImageComponent());
            addAndMakeVisible (shadow);
            shadow->setImage (knobShadowImage);
            shadow->setImagePlacement (juce::RectanglePlacement::stretchToFit);
            shadow->setBounds (knob->getX(), knob->getY(), 137, 137);
            shadow->setInterceptsMouseClicks (false, false);
            // Moved behind its knob, so the shadow draws under the filmstrip and not over it.
            shadow->toBehind (knob);
        }
    }

    pitchSwitch.displayMode = vorlan::VorlanKnob::DisplayMode::none;
    pitchSwitch.bubbleParent = nullptr;
    pitchSwitch.valueEntryEnabled = false;

    // addListeners registers this window as both button and action listener; both registrations
    // are removed first, so a rebuild does not deliver each click twice.
    for (auto* button : buttons)
    {
        button->removeListener (this);
        button->removeActionListener (this);
        button->addListeners (this, this);
        button->setImageScale (2);
        button->lockIcon.setImage (button->lockImage);
        button->lockIcon.setInterceptsMouseClicks (false, false);
    }

    // The left-handed flag is copied from the processor again, since the controls may be fresh
    // after a rebuild.
    for (auto* knob : knobs)
        knob->leftHandedMouse = processor->leftHandedMouse;

    for (auto* button : buttons)
        button->leftHandedMouse = processor->leftHandedMouse;

    // One-shot: timerCallback restores the locks once lockRestoreDelayMs have passed and then
    // stops this timer.
    startTimer (lockRestoreTimerId, lockRestoreDelayMs);

    // The old labels are detached before the owned arrays delete them; grainsLabel, reverbLabel
    // and pitchLabels are given new labels just below.
    for (auto* label : clickLabels)
        removeChildComponent (label);

    for (auto* label : captionLabels)
        removeChildComponent (label);

    clickLabels.clear();
    captionLabels.clear();

    // Read after every control has its final bounds, since the labels are placed relative to them.
    const auto B = balanceKnob.getBounds();
    const auto M = mixKnob.getBounds();
    const auto P = pitchSwitch.getBounds();
    const auto S = midSideButton.getBounds();
    const auto D = diffusionButton.getBounds();

    auto addLabel = [this] (juce::OwnedArray<VorlanLabel>& list, const char* text, juce::Rectangle<int> bounds)
    {
        auto* label = list.add (new VorlanLabel ({}, text));
        label->setBounds (bounds);
        return label;
    };

    addLabel (captionLabels, "BALANCE", { B.getX() - 10, B.getBottom() + 5, B.getWidth() + 20, 12 });
    grainsLabel = addLabel (clickLabels, "GRAINS", { B.getX() - 20, B.getBottom() - 9, 80, 12 });
    reverbLabel = addLabel (clickLabels, "REVERB", { B.getRight() - 60, B.getBottom() - 9, 80, 12 });
    addLabel (captionLabels, "MIX", { M.getX() - 10, M.getBottom() + 5, M.getWidth() + 20, 12 });
    addLabel (captionLabels, "PITCH", { P.getX() - 12, P.getBottom() + 5, P.getWidth() + 20, 12 });
    // Indexes 0, 1 and 2 match the switch positions updateLabelColours computes, so the label of
    // the current pitch is highlighted.
    pitchLabels[0] = addLabel (clickLabels, "-12", { P.getX() - 10, P.getY() + 1, 30, 12 });
    pitchLabels[1] = addLabel (clickLabels, "0", { P.getX() + P.getWidth() / 2 - 16, P.getY() - 12, 30, 12 });
    pitchLabels[2] = addLabel (clickLabels, "+12", { P.getRight() - 25, P.getY() + 1, 30, 12 });
    addLabel (captionLabels, "MID / SIDE", { S.getX() - 20, S.getBottom() + 5, S.getWidth() + 40, 12 });
    addLabel (captionLabels, "DIFFUSION", { D.getX() - 20, D.getBottom() + 5, D.getWidth() + 40, 12 });

    // Each click sets its parameter inside one gesture, so the host records a single change.
    grainsLabel->onClick = [this] { setParameterInGesture (processor->balance, 0.0f); };
    reverbLabel->onClick = [this] { setParameterInGesture (processor->balance, 1.0f); };
    pitchLabels[0]->onClick = [this] { setParameterInGesture (processor->pitch, 0.0f); };
    // 0.501 x 2 = 1.002, which updateLabelColours rounds to index 1, the middle label.
    pitchLabels[1]->onClick = [this] { setParameterInGesture (processor->pitch, 0.501f); };
    pitchLabels[2]->onClick = [this] { setParameterInGesture (processor->pitch, 1.0f); };

    // Value labels take clicks; caption labels let them through to what lies beneath.
    for (auto* label : clickLabels)
    {
        addAndMakeVisible (label);
        label->setJustificationType (juce::Justification::centred);
        label->setFont (juce::Font (11.5f, juce::Font::plain).withHorizontalScale (0.97f));
        label->setColour (juce::Label::textColourId, juce::Colour (lightColour));
        label->setInterceptsMouseClicks (true, true);
    }

    for (auto* label : captionLabels)
    {
        addAndMakeVisible (label);
        label->setJustificationType (juce::Justification::centred);
        label->setFont (juce::Font (13.5f, juce::Font::plain).withHorizontalScale (0.95f));
        label->setColour (juce::Label::textColourId, juce::Colour (lightColour));
        label->setInterceptsMouseClicks (false, false);
    }

    // Forced, because the cached last values may still match although the labels are new.
    updateLabelColours (true);
    keepOverlaysOnTop();
}

void MurmelPluginWindow::initMorePopupMenu()
{
    optionsMenu.clear();

    // The actions may outlive this window in a menu that is still open.
    const juce::Component::SafePointer<MurmelPluginWindow> safeThis (this);
    // Wraps each action so that it runs only while the window still exists.
    auto act = [safeThis] (std::function<void (MurmelPluginWindow&)> action)
    {
        return [safeThis, action]
        {
            if (auto* w = safeThis.getComponent())
                action (*w);
        };
    };

    juce::PopupMenu clipboardMenu;
    clipboardMenu.addItem ("Copy Settings", true, false, act ([] (MurmelPluginWindow& w) { w.processor->copySettingsToClipboard(); }));
    clipboardMenu.addItem ("Paste Settings", true, false, act ([] (MurmelPluginWindow& w) { w.processor->pasteSettingsFromClipboard(); }));
    optionsMenu.addSubMenu ("Clipboard", clipboardMenu);
    optionsMenu.addSeparator();

    // Reads the file again, so the tick shows what any instance stored last.
    settings.loadGlobalSettings (true);
    const auto newsOn = settings.getGlobalBool (vorlan::PluginSettings::keyNewsNotifications, true);

    // The tick value is captured when the menu is built; choosing the item writes its opposite,
    // for example a ticked entry writes 0.
    optionsMenu.addItem ("News and Update Notifications", true, newsOn, act ([newsOn] (MurmelPluginWindow& w)
    {
        w.settings.loadGlobalSettings (true);
        w.settings.setGlobalInt (vorlan::PluginSettings::keyNewsNotifications, newsOn ? 0 : 1, false);
        w.settings.saveGlobalSettings();
    }));

    // Flips the processor's flag, stores it in the shared file and pushes it into every knob and
    // button at once.
    optionsMenu.addItem ("Left-Handed Mouse", true, processor->leftHandedMouse, act ([] (MurmelPluginWindow& w)
    {
        w.settings.loadGlobalSettings (true);
        w.processor->leftHandedMouse = ! w.processor->leftHandedMouse;
        w.settings.setGlobalInt (vorlan::PluginSettings::keyLeftHandedMouse, w.processor->leftHandedMouse ? 1 : 0, false);
        w.settings.saveGlobalSettings();

        for (auto* knob : w.knobs)
            knob->leftHandedMouse = w.processor->leftHandedMouse;

        for (auto* button : w.buttons)
            button->leftHandedMouse = w.processor->leftHandedMouse;
    }));
    optionsMenu.addSeparator();

    // Another instance may have switched it in the file: the tick and the flag follow the file.
    processor->accelerateGui = settings.getGlobalBool (vorlan::PluginSettings::keyAccelerateGui, false);

    // The file is read again before writing, so the write starts from its current content.
    optionsMenu.addItem ("OpenGL Drawing", true, processor->accelerateGui, act ([] (MurmelPluginWindow& w)
    {
        w.processor->accelerateGui = ! w.processor->accelerateGui;
        w.settings.loadGlobalSettings (true);
        w.settings.setGlobalInt (vorlan::PluginSettings::keyAccelerateGui, w.processor->accelerateGui ? 1 : 0, false);
        w.settings.saveGlobalSettings();
        w.setOpenGLDrawing (w.processor->accelerateGui);
    }));

    // Builds one level submenu. act is captured by reference, which is only valid while this
    // method runs, as it does here.
    auto levelMenu = [&act] (float current, bool isBrightness)
    {
        juce::PopupMenu menu;

        for (const auto& level : backgroundLevels)
        {
            const auto value = level.value;
            // Exact comparison: a value typed into the file by hand ticks no level.
            menu.addItem (level.text, true, value == current, act ([value, isBrightness] (MurmelPluginWindow& w)
            {
                (isBrightness ? w.processor->brightness : w.processor->contrast) = value;
                // Marks the look as chosen, stores the looks and starts the asynchronous image
                // rebuild through updateGraphics.
                w.processor->chooseUiLooks (isBrightness ? VorlanProcessor::brightnessLook : VorlanProcessor::contrastLook);
                w.processor->storeUiLooks (true);
                w.updateGraphics();
            }));
        }

        return menu;
    };

    juce::PopupMenu backgroundMenu;
    backgroundMenu.addSubMenu ("Brightness", levelMenu (processor->brightness, true));
    backgroundMenu.addSubMenu ("Contrast", levelMenu (processor->contrast, false));
    backgroundMenu.addSeparator();
    backgroundMenu.addItem ("Reset", true, false, act ([] (MurmelPluginWindow& w)
    {
        w.processor->brightness = 0.0f;
        w.processor->contrast = 0.0f;
        // The two look flags are combined with a bitwise OR, marking both as chosen in one call.
        w.processor->chooseUiLooks (VorlanProcessor::brightnessLook | VorlanProcessor::contrastLook);
        w.processor->storeUiLooks (true);
        w.updateGraphics();
    }));
    optionsMenu.addSubMenu ("Background", backgroundMenu);

    juce::PopupMenu sizeMenu;
    // The scale when the menu is built decides the tick; the menu is rebuilt on each opening.
    const auto u = processor->uiScale;

    for (const auto& size : windowSizes)
    {
        sizeMenu.addItem (size.text, true, size.covers (u), act ([size] (MurmelPluginWindow& w)
        {
            // The scale is set before the editor is resized, so for Large the editor's resized
            // computes 600 / 480 = 1.25, finds it equal and does not choose the look a second
            // time; it still starts its save timer.
            w.processor->uiScale = size.scale;
            w.processor->chooseUiLooks (VorlanProcessor::windowSizeLook);

            if (w.editor != nullptr)
                w.editor->setSize (size.width, size.height);

            w.processor->storeUiLooks (true);
        }));
    }

    optionsMenu.addSubMenu ("Window Size", sizeMenu);
    optionsMenu.addSeparator();

    optionsMenu.addItem ("Visit the Quenlow Website", true, false,
                         act ([] (MurmelPluginWindow& w) { w.browserLauncher.open (makerAddress); }));
    optionsMenu.addItem ("About Murmel", true, false, act ([] (MurmelPluginWindow& w) { w.aboutWindow.showWindow (1); }));
}

// Switching on always targets the top-level component, the same target parentHierarchyChanged ends
// up with.
void MurmelPluginWindow::setOpenGLDrawing (bool shouldDraw)
{
    if (shouldDraw)
    {
        openGLContext.attachTo (*getTopLevelComponent());
        return;
    }

    // Taken before detaching, while the context still names its target.
    auto* target = openGLContext.getTargetComponent();
    openGLContext.detach();

    // Whatever the GL surface showed last is drawn again by the software renderer at once,
    // not only where the X server happens to expose it.
    if (target != nullptr)
        target->repaint();
}

//==============================================================================
void MurmelPluginWindow::showLinksMenu()
{
    // Anchored to the invisible title button, with 24 px rows that leave room for the icons.
    linksMenu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&titleButton)
                                                       .withStandardItemHeight (24));
}

// Proposes overwriting the current preset when it is an existing file whose lower-cased path lacks
// protectedPresetMarker; otherwise the presets folder joined with saveProposalPlace and the
// current file name, or with no file name when none is current.
juce::File MurmelPluginWindow::proposeSaveFile (const juce::String& currentPreset)
{
    const juce::File current (currentPreset);
    const auto fileName = currentPreset.isNotEmpty() ? current.getFileName() : juce::String();

    // The path is lower-cased before the search, so the marker is matched only as lower-case text.
    if (currentPreset.isNotEmpty() && ! currentPreset.toLowerCase().contains (protectedPresetMarker)
        && current.existsAsFile())
        return current;

    return juce::File (settings.getPresetsFolder() + saveProposalPlace + fileName);
}

void MurmelPluginWindow::savePreset()
{
    const auto proposal = proposeSaveFile (presetBox.getCurrentPresetPath());

    // Held as a member because the asynchronous dialog needs the chooser to live until it
    // completes.
    fileChooser = std::make_unique<juce::FileChooser> (saveDialogTitle, proposal, presetFilePattern, true, false, nullptr);

    // JUCE's Linux chooser sets the process's working directory to the proposal's folder so
    // that the dialog starts there, and leaves it there: the host's relative paths would move.
    // The dialog has been started by the time launchAsync returns.
    const auto workingDirectory = juce::File::getCurrentWorkingDirectory();
    juce::Component::SafePointer<MurmelPluginWindow> safeThis (this);

    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode
                                  | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [safeThis] (const juce::FileChooser& chooser)
                              {
                                  const auto chosen = chooser.getResult();

                                  // An empty result means the dialog was cancelled.
                                  if (safeThis != nullptr && chosen.getFullPathName().isNotEmpty())
                                      safeThis->savePresetAs (chosen);
                              });

    // Restores the directory only when the dialog changed it.
    if (juce::File::getCurrentWorkingDirectory() != workingDirectory)
        workingDirectory.setAsCurrentWorkingDirectory();
}

void MurmelPluginWindow::savePresetAs (const juce::File& chosen)
{
    // The dialogs answer with an absolute path; a name typed with "/" is a path below the
    // folder shown. Saving never creates folders: a name naming folders that do not exist
    // is refused rather than building them (juce::File::create would).
    const auto folder = chosen.getParentDirectory();

    if (! folder.isDirectory())
    {
        juce::NativeMessageBox::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, saveFailedTitle,
                                                     "The folder " + folder.getFullPathName() + " does not exist.",
                                                     nullptr, nullptr);
        return;
    }

    // The browser lists "*.qnp" only: a preset saved under another name would never be seen.
    auto name = chosen.getFileName();

    // The extension is stripped without regard to case and added again, so "Warm.QNP" and "Warm"
    // both become "Warm" plus presetExtension.
    if (name.endsWithIgnoreCase (presetExtension))
        name = name.dropLastCharacters ((int) std::strlen (presetExtension));

    // The file actually written: the typed name with exactly one preset extension.
    const auto target = folder.getChildFile (name + presetExtension);

    // When target equals the chosen file the dialog has already asked about overwriting; a target
    // that does not exist needs no question.
    if (target == chosen || ! target.exists())
    {
        writePreset (target);
        return;
    }

    // The dialog's overwrite warning was about the name without the extension.
    juce::Component::SafePointer<MurmelPluginWindow> safeThis (this);
    juce::NativeMessageBox::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, replacePresetTitle,
                                             "A preset named " + target.getFileName() + " already exists. Replace it?",
                                             nullptr,
                                             juce::ModalCallbackFunction::create ([safeThis, target] (int result)
                                             {
                                                 // A nonzero result is OK; the file captured in the
                                                 // box is written even if the current preset has
                                                 // changed meanwhile.
                                                 if (result != 0 && safeThis != nullptr)
                                                     safeThis->writePreset (target);
                                             }));
}

void MurmelPluginWindow::writePreset (const juce::File& target)
{
    // Serialising and writing are the processor's task; a failure comes back as a Result whose
    // message is shown below.
    const auto result = processor->savePresetFile (target);

    if (result.wasOk())
    {
        // On success the box and the processor both point at the new file, so the host state and
        // the box agree.
        presetBox.setCurrentPreset (target.getFullPathName(), false, true);
        processor->setCurrentPresetPath (target.getFullPathName());
        return;
    }

    juce::NativeMessageBox::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, saveFailedTitle,
                                                 result.getErrorMessage(), nullptr, nullptr);
}

void MurmelPluginWindow::deletePreset()
{
    // The answer acts on the file named in the question, whatever is current by then.
    const auto path = presetBox.getCurrentPresetPath();
    // With no preset current, the question names an empty preset.
    const auto name = path.isNotEmpty() ? juce::File (path).getFileNameWithoutExtension() : juce::String();
    juce::Component::SafePointer<MurmelPluginWindow> safeThis (this);

    juce::NativeMessageBox::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, deleteTitle,
                                             deletePrefix + name + "?", nullptr,
                                             juce::ModalCallbackFunction::create ([safeThis, path] (int result)
                                             {
                                                 // A static function, so the answer is handled even
                                                 // when the window has closed before it came.
                                                 deleteAnswered (safeThis, path, result);
                                             }));
}

void MurmelPluginWindow::deleteAnswered (juce::Component::SafePointer<MurmelPluginWindow> window,
                                         const juce::String& path, int result)
{
    // Result 0 is Cancel: nothing moves.
    if (result == 0)
        return;

    // The user agreed to this file going to the trash: that holds also when the window has
    // closed meanwhile (the box outlives it).
    if (path.isNotEmpty() && juce::File (path).exists())
    {
        // Moved to the trash, not deleted, so the user can still get the preset back.
        const auto moved = vorlan::FreedesktopTrash::moveToTrash (juce::File (path));

        if (moved.failed())
            juce::NativeMessageBox::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, deleteFailedTitle,
                                                         "The preset " + juce::File (path).getFileNameWithoutExtension()
                                                             + " stays where it was: it could not be moved to the trash.\n"
                                                             + moved.getErrorMessage(),
                                                         nullptr, nullptr);
    }

    // The preset menu is rebuilt only if the window still exists; the file was trashed either way.
    if (window != nullptr)
        window->presetBox.rebuildMenu (true);
}

void MurmelPluginWindow::showNews()
{
    // The panel is refilled from scratch on each opening.
    notificationWindow.clear();
    settings.loadGlobalSettings (true);

    // With news switched off, the panel shows only a placeholder entry and the badge is left as it
    // is.
    if (! settings.getGlobalBool (vorlan::PluginSettings::keyNewsNotifications, true))
    {
        notificationWindow.addEntry (newsOffTitle, newsOffText, "#", placeholderId);
        notificationWindow.showWindow (1);
        return;
    }

    // One copy: a download may replace the records meanwhile.
    const auto records = processor->notifications != nullptr ? processor->notifications->getRecords()
                                                              : juce::Array<vorlan::NotificationRecord>();

    for (const auto& record : records)
        notificationWindow.addEntry (record.title, record.text, record.link, record.id);

    // An empty list still gets one entry, so the panel never opens blank.
    if (records.isEmpty())
        notificationWindow.addEntry (noNewsTitle, noNewsText, "#", placeholderId);

    notificationWindow.showWindow (1);

    // Opening the panel counts as reading: the badge and the notifier's new-news flag are cleared.
    notificationBadge.count = 0;
    notificationBadge.setSize (11, 16);
    notificationBadge.repaint();

    if (processor->notifications != nullptr)
        processor->notifications->clearNewNotification();
}

//==============================================================================
void MurmelPluginWindow::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (windowFill));
}

//==============================================================================
void MurmelPluginWindow::keepOverlaysOnTop()
{
    // Lock icons above their controls; the panels and the loading overlay above everything,
    // value bubbles included (the knobs add those lazily, always on top).
    if (reorderingChildren)
        return;

    // toFront changes the child order, which calls childrenChanged and would re-enter here; the
    // guard ends that recursion and is restored when this method returns.
    const juce::ScopedValueSetter<bool> guard (reorderingChildren, true);

    // Lock icons are raised only when this window is their parent.
    for (auto* knob : knobs)
        if (knob->lockIcon.getParentComponent() == this)
            knob->lockIcon.toFront (false);

    for (auto* button : buttons)
        if (button->lockIcon.getParentComponent() == this)
            button->lockIcon.toFront (false);

    // Raised in this order, so the loading overlay, raised last, ends above both panels.
    for (juce::Component* overlay : { static_cast<juce::Component*> (&notificationWindow),
                                      static_cast<juce::Component*> (&aboutWindow),
                                      static_cast<juce::Component*> (&loadingOverlay) })
    {
        if (overlay->getParentComponent() != this)
            continue;

        overlay->setAlwaysOnTop (true);
        overlay->toFront (false);
    }
}

void MurmelPluginWindow::childrenChanged()
{
    // Any added child, such as a knob's value bubble, could cover the overlays, so they are raised
    // again.
    keepOverlaysOnTop();
}

void MurmelPluginWindow::parentHierarchyChanged()
{
    // Drawing switched on at construction went to this window alone, which had no parent yet.
    // Its GL surface would cover what its parents draw above it (the editor's resize corner):
    // the top-level component is drawn instead, as when the Options menu switches it on.
    if (auto* target = openGLContext.getTargetComponent())
        if (target != getTopLevelComponent() && (target == this || target->isParentOf (this)))
            openGLContext.attachTo (*getTopLevelComponent());
}

//==============================================================================
void MurmelPluginWindow::timerCallback (int timerID)
{
    if (timerID == refreshTimerId)
    {
        synchroniseKnobs();
        synchroniseButtons();
        // meterFactor scales the processor's output level into the meter's value range.
        meter.setValue (processor->outputLevel.getLevel() * meterFactor, juce::dontSendNotification);
        // Keeps the bell lit exactly while the notification panel is visible.
        notificationsButton.setToggleState (notificationWindow.isVisible(), juce::dontSendNotification);
        updateLabelColours (false);
    }
    else if (timerID == lockRestoreTimerId)
    {
        // Runs once and stops its timer right away.
        restoreParameterLocks();
        stopTimer (lockRestoreTimerId);
    }
}

void MurmelPluginWindow::synchroniseKnobs()
{
    for (auto* knob : knobs)
    {
        // A knob being dragged is skipped, so the refresh does not fight the user's drag.
        if (knob->parameter == nullptr || knob->mouseIsDown)
            continue;

        const auto value = (double) knob->parameter->getValue();

        // Setting only on a difference keeps the refresh from touching unchanged knobs.
        if (knob->getValue() != value)
        {
            knob->setValue (value, juce::dontSendNotification);

            // Knobs that show a value instead of their name get the new value's text.
            if (! knob->showNameWhenIdle)
                knob->label.setText (knob->getTextFromValue (value), juce::dontSendNotification);
        }
    }
}

void MurmelPluginWindow::synchroniseButtons()
{
    for (auto* button : buttons)
        button->updateFromParameter();
}

bool MurmelPluginWindow::isLocked (const juce::StringArray& lockedNames, juce::AudioProcessorParameter* parameter)
{
    // The name is cut to 50 characters, the same length storeParameterLocks stores, so both sides
    // match.
    return parameter != nullptr && lockedNames.contains (parameter->getName (50));
}

void MurmelPluginWindow::restoreParameterLocks()
{
    // A copy taken under the processor's lock: the host may be restoring its state now.
    const auto lockedNames = processor->getLockedParameters();

    // setLocked on a knob does its own lock-icon work; buttons are handled by hand below.
    for (auto* knob : knobs)
        if (isLocked (lockedNames, knob->parameter))
            knob->setLocked (true);

    for (auto* button : buttons)
    {
        if (isLocked (lockedNames, button->parameter))
        {
            button->locked = true;

            // Non-lockable buttons such as bypass are marked locked but never show an icon.
            if (button->lockable)
            {
                button->lockIcon.setVisible (true);
                button->lockIcon.toFront (false);
            }
        }
    }

    keepOverlaysOnTop();
}

void MurmelPluginWindow::updateLabelColours (bool force)
{
    if (processor->balance != nullptr)
    {
        // Clamped so that a value out of range gives amounts between 0 and 1.
        const auto t = juce::jlimit (0.0f, 1.0f, processor->balance->getValue());

        // The last values are cached, so the refresh ticks reset colours only when something
        // changed.
        if (force || t != lastBalance)
        {
            lastBalance = t;

            if (grainsLabel != nullptr && reverbLabel != nullptr)
            {
                // A balance of 0.75 gives reverb 2 x 0.25 = 0.5 and grains 0; 0.2 gives grains 1 -
                // 0.4 = 0.6 and reverb 0. At 0.5 both labels are plain.
                const auto reverbAmount = t > 0.5f ? 2.0f * (t - 0.5f) : 0.0f;
                const auto grainsAmount = t < 0.5f ? 1.0f - 2.0f * t : 0.0f;
                const juce::Colour light (lightColour), accent (accentColour);
                grainsLabel->setColour (juce::Label::textColourId, light.interpolatedWith (accent, grainsAmount));
                reverbLabel->setColour (juce::Label::textColourId, light.interpolatedWith (accent, reverbAmount));
            }
        }
    }

    if (processor->pitch != nullptr)
    {
        // The value times 2, rounded and clamped: 0.24 gives index 0, 0.26 and 0.501 give 1, 0.76
        // gives 2.
        const auto index = juce::jlimit (0, 2, juce::roundToInt (processor->pitch->getValue() * 2.0f));

        if (force || index != lastPitchIndex)
        {
            lastPitchIndex = index;

            for (size_t i = 0; i < pitchLabels.size(); ++i)
                if (pitchLabels[i] != nullptr)
                    pitchLabels[i]->setColour (juce::Label::textColourId,
                                               juce::Colour ((int) i == index ? accentColour : lightColour));
        }
    }
}

//==============================================================================
void MurmelPluginWindow::setParameterInGesture (juce::AudioProcessorParameter* parameter, float value)
{
    // A null parameter, such as a switch that lost its parameter, is ignored.
    if (parameter == nullptr)
        return;

    // Begin, set and end together, so the host records one gesture for the click.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (value);
    parameter->endChangeGesture();
}

void MurmelPluginWindow::sliderDragStarted (juce::Slider* slider)
{
    // The knob drag callbacks bracket the value changes in a gesture, so a drag is one automation
    // step.
    if (auto* knob = dynamic_cast<vorlan::VorlanKnob*> (slider))
        if (knob->parameter != nullptr)
            knob->parameter->beginChangeGesture();
}

void MurmelPluginWindow::sliderValueChanged (juce::Slider* slider)
{
    if (auto* knob = dynamic_cast<vorlan::VorlanKnob*> (slider))
        if (knob->parameter != nullptr)
            knob->parameter->setValueNotifyingHost ((float) knob->getValue());
}

void MurmelPluginWindow::sliderDragEnded (juce::Slider* slider)
{
    if (auto* knob = dynamic_cast<vorlan::VorlanKnob*> (slider))
        if (knob->parameter != nullptr)
            knob->parameter->endChangeGesture();
}

void MurmelPluginWindow::buttonClicked (juce::Button* clicked)
{
    // A toggle's state becomes a parameter value of 1 or 0 inside one gesture.
    if (auto* button = dynamic_cast<vorlan::VorlanButton*> (clicked))
        if (button->parameter != nullptr)
            setParameterInGesture (button->parameter, button->getToggleState() ? 1.0f : 0.0f);
}

void MurmelPluginWindow::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &presetBox)
        return;

    const auto path = presetBox.getCurrentPresetPath();

    // An empty selection (a step with no presets, or forwards after a deletion) loads nothing
    // and leaves no preset current: the host state then stores no path that the box does
    // not show, and a reopened editor shows the same empty box.
    if (path.isNotEmpty())
        processor->loadPresetFile (juce::File (path));
    else
        processor->setCurrentPresetPath ({});

    // The controls are synchronised at once rather than at the next refresh tick.
    synchroniseKnobs();
    synchroniseButtons();
}

void MurmelPluginWindow::actionListenerCallback (const juce::String& message)
{
    if (message == vorlan::ControlMessages::lockUpdate)
    {
        storeParameterLocks();
    }
    else if (message == vorlan::ControlMessages::lockAll || message == vorlan::ControlMessages::unlockAll)
    {
        // Lock All and Unlock All share one path; only the flag differs.
        const auto lock = message == vorlan::ControlMessages::lockAll;

        for (auto* knob : knobs)
            knob->setLocked (lock);

        for (auto* button : buttons)
        {
            if (button->lockable)
            {
                button->locked = lock;
                button->lockIcon.setVisible (lock);
                button->lockIcon.toFront (false);
            }
            else
            {
                // Non-lockable buttons stay locked whatever is asked, which keeps randomizing off
                // them.
                button->locked = true;
            }
        }

        keepOverlaysOnTop();
        // Each change of locks is written to the processor at once, so the host state holds it.
        storeParameterLocks();
    }
}

void MurmelPluginWindow::storeParameterLocks()
{
    juce::StringArray names;

    // Collects the names of locked knobs and buttons, cut to 50 characters as isLocked compares
    // them.
    for (auto* knob : knobs)
        if (knob->parameter != nullptr && knob->locked)
            names.add (knob->parameter->getName (50));

    for (auto* button : buttons)
        if (button->parameter != nullptr && button->locked)
            names.add (button->parameter->getName (50));

    // Through the processor's guarded accessor: the host's thread may be reading the state.
    processor->setLockedParameters (names);
}

void MurmelPluginWindow::randomizeParameters()
{
    for (auto* knob : knobs)
    {
        if (knob->randomLocked)
            continue;

        // A value on a 0.01 grid from 0 to 0.99: a draw of 0.4567 gives floor(45.67) / 100 = 0.45.
        const auto v = std::floor (100.0f * random.nextFloat()) / 100.0f;
        const auto before = knob->getValue();
        // Sent to the parameter at once: an asynchronous notification could be overtaken by a
        // refresh that puts the knob back to the old parameter value. Like that notification,
        // only a real change (after the slider's snapping) reaches the host.
        knob->setValue (v, juce::dontSendNotification);

        // Compared after setValue, so a value the slider snaps back to its old one sends nothing.
        if (knob->getValue() != before)
            sliderValueChanged (knob);

        // Knobs that show a value instead of their name get the new value's text.
        if (! knob->showNameWhenIdle)
            knob->label.setText (knob->getTextFromValue (knob->getValue()), juce::dontSendNotification);
    }

    // Buttons left unlocked get a random state, sent synchronously through buttonClicked to the
    // parameter.
    for (auto* button : buttons)
        if (! button->locked)
            button->setToggleState (random.nextBool(), juce::sendNotificationSync);
}

void MurmelPluginWindow::mouseDown (const juce::MouseEvent&)
{
    for (auto* knob : knobs)
        if (knob->valueEntryBubble != nullptr)
            knob->valueEntryBubble->startTimer (100);
}

//==============================================================================
void MurmelPluginWindow::followProcessorLooks()
{
    const auto* cache = processor->sharedData.get();

    // Rebuilds only when the cache's current adjustments differ from the processor's brightness
    // and contrast.
    if (cache != nullptr && cache->getAdjustments() != std::make_pair (processor->brightness, processor->contrast))
        updateGraphics();
}

void MurmelPluginWindow::updateGraphics()
{
    auto* cache = processor->sharedData.get();

    // With no cache there is nothing to rebuild, and the overlay is not shown.
    if (cache == nullptr)
        return;

    // The overlay covers the window until the newest request has been drawn.
    loadingOverlay.setVisible (true);
    loadingOverlay.startTimer (overlayTimerMs);
    keepOverlaysOnTop();

    // A request of ours that the worker has not taken yet is covered by this newer one: the
    // window is rebuilt once, when the newer values are in place.
    if (pendingGraphicsUpdate != 0)
        cache->disarm (pendingGraphicsUpdate);

    // Numbers the requests: a completion whose number is no longer the latest rebuilds but leaves
    // the overlay up.
    const auto request = ++graphicsRequests;
    std::weak_ptr<bool> windowAlive = alive;
    // A raw pointer is used only after the alive flag, read under the message-manager lock, shows
    // the window is still there.
    auto* safeThis = this;

    // The returned id is nonzero while the request is pending; the window uses 0 for none.
    pendingGraphicsUpdate = cache->applyAdjustments (processor->brightness, processor->contrast,
                                                     [windowAlive, safeThis, request]
    {
        // Runs on the cache's worker. The message thread may be waiting for this thread to
        // end (the last processor releasing the cache): then the wait gives up.
        const juce::MessageManagerLock messageLock (juce::Thread::getCurrentThread());

        // Without the lock the completion touches nothing, so a message thread waiting for the
        // worker cannot deadlock with it.
        if (! messageLock.lockWasGained())
            return;

        auto stillThere = windowAlive.lock();

        // The destructor sets the flag to false on the message thread, which this completion holds
        // locked, so the check cannot race with destruction.
        if (stillThere == nullptr || ! *stillThere)
            return;

        // Both methods clear and re-create their components, so they pick up the rebuilt images.
        safeThis->initTopBar();
        safeThis->initUI();

        // An older request that was already under way when a newer one came: the overlay
        // stays until the newer pass has been drawn.
        if (safeThis->graphicsRequests != request)
            return;

        // Only the latest request clears the pending id and hides the overlay.
        safeThis->pendingGraphicsUpdate = 0;
        safeThis->loadingOverlay.stopTimer();
        safeThis->loadingOverlay.setVisible (false);
    });
}
