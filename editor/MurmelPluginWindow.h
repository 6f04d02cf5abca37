#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include "AboutWindow.h"
#include "BrowserLauncher.h"
#include "ComboboxSubmenu.h"
#include "Link.h"
#include "LoadingOverlay.h"
#include "NotificationWindow.h"
#include "PluginSettings.h"
#include "SharedData.h"
#include "VorlanButton.h"
#include "VorlanKnob.h"
#include "VorlanLabel.h"
#include "VorlanTopBox.h"
#include "VorlanTopNotificationAmount.h"

#include <array>
#include <memory>

class MurmelEditor;
class MurmelProcessor;

/** The one component holding every control of the editor, laid out once at 480 x 460 (the
    editor scales it). Keeps the controls in step with the processor (timer 0, 55 ms),
    restores the parameter locks one second after each build (timer 1) and turns drags and
    clicks into host-notified parameter changes. Message thread only. */
class MurmelPluginWindow : public juce::Component,
                           public juce::MultiTimer,
                           public juce::Slider::Listener,
                           public juce::Button::Listener,
                           public juce::ChangeListener,
                           public juce::ActionListener,
                           public juce::OpenGLRenderer
{
public:
    static constexpr int refreshTimerId = 0;
    static constexpr int lockRestoreTimerId = 1;
    static constexpr int lockRestoreDelayMs = 1000;
    static constexpr float meterFactor = 2.1f;
    static constexpr int overlayTimerMs = 350;

    MurmelPluginWindow (MurmelProcessor* processorToUse, MurmelEditor* editorToUse);
    ~MurmelPluginWindow() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void newOpenGLContextCreated() override {}
    void renderOpenGL() override {}
    void openGLContextClosing() override {}
    void timerCallback (int timerID) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void actionListenerCallback (const juce::String& message) override;
    void childrenChanged() override;
    void parentHierarchyChanged() override;

    void loadButtonImages();
    void initTopBar();
    void initUI();
    void initMorePopupMenu();
    void updateLabelColours (bool force);
    void storeParameterLocks();
    void randomizeParameters();

    /** Regenerates the background with the processor's brightness and contrast on the
        graphics cache's worker behind the loading overlay; the completion rebuilds this
        window (under the message manager's lock) unless the window has gone first. */
    void updateGraphics();

    /** Regenerates the background, as updateGraphics does, when the graphics cache holds
        other looks than the processor's. */
    void followProcessorLooks();

    /** Top-bar actions, installed as click handlers by initTopBar. */
    void showLinksMenu();
    void savePreset();
    void deletePreset();
    void showNews();
    /** The file the save dialog proposes for the given current preset. */
    juce::File proposeSaveFile (const juce::String& currentPreset);

    // Fixed texts of the top-bar actions.
    static constexpr const char* saveDialogTitle = "Save Preset";
    static constexpr const char* presetFilePattern = "*.qnp";
    static constexpr const char* presetExtension = ".qnp";
    /** Where a preset that is not offered for overwriting is proposed, below the presets folder. */
    static constexpr const char* saveProposalPlace = "/";
    /** Presets whose path holds this (lower case) are never offered for overwriting. */
    static constexpr const char* protectedPresetMarker = "/factory/";
    static constexpr const char* saveFailedTitle = "Preset not saved";
    static constexpr const char* replacePresetTitle = "Replace Preset";
    static constexpr const char* deleteTitle = "Delete Preset";
    static constexpr const char* deletePrefix = "Move this preset to the trash: ";
    static constexpr const char* deleteFailedTitle = "Preset not deleted";
    static constexpr const char* noNewsTitle = "No news";
    static constexpr const char* noNewsText = "You are up to date.";
    static constexpr const char* newsOffTitle = "News notifications are off";
    static constexpr const char* newsOffText = "Switch them on in the Options menu.";
    static constexpr const char* placeholderId = vorlan::NotificationList::NotificationEntry::placeholderMarker;

    /** Knob and button synchronisation with the parameters. */
    void synchroniseKnobs();
    void synchroniseButtons();

    // Members in construction order; the builders and the tests reach them directly.
    vorlan::LoadingOverlay loadingOverlay;
    AboutWindow aboutWindow;
    vorlan::NotificationWindow notificationWindow { 300 };
    juce::ImageComponent background;
    juce::PopupMenu linksMenu;
    juce::PopupMenu optionsMenu;
    std::array<juce::Image, 16> iconImages;
    juce::Label titleLabel;
    std::unique_ptr<juce::Drawable> logo;
    vorlan::VorlanTopBox presetTopBox;
    vorlan::VorlanTopBox buttonTopBox;
    vorlan::VorlanTopNotificationAmount notificationBadge;
    vorlan::ComboboxSubmenu presetBox;
    vorlan::VorlanButton titleButton, prevButton, nextButton, saveButton, deleteButton,
                         randomizerButton, notificationsButton, optionsButton, bypassButton;
    juce::Array<vorlan::VorlanKnob*> knobs;
    vorlan::VorlanKnob balanceKnob { {} }, mixKnob { {} }, pitchSwitch { {} }, meter { {} };
    Link link;
    juce::Array<vorlan::VorlanButton*> buttons;
    vorlan::VorlanButton midSideButton, diffusionButton;
    juce::Image knobShadowImage;
    juce::OwnedArray<juce::ImageComponent> knobShadows;
    juce::OwnedArray<VorlanLabel> clickLabels;
    juce::OwnedArray<VorlanLabel> captionLabels;
    VorlanLabel* grainsLabel = nullptr;
    VorlanLabel* reverbLabel = nullptr;
    std::array<VorlanLabel*, 3> pitchLabels {};
    float lastBalance = -1.0f;
    int lastPitchIndex = -1;
    juce::Image meterBoxImage;
    juce::ImageComponent meterBox;
    juce::Random random;
    vorlan::PluginSettings settings;
    MurmelProcessor* processor;
    MurmelEditor* editor;
    juce::OpenGLContext openGLContext;
    std::unique_ptr<juce::FileChooser> fileChooser;
    vorlan::BrowserLauncher browserLauncher;

private:
    void setParameterInGesture (juce::AudioProcessorParameter* parameter, float value);
    void restoreParameterLocks();
    void savePresetAs (const juce::File& chosen);
    void writePreset (const juce::File& target);
    static void deleteAnswered (juce::Component::SafePointer<MurmelPluginWindow> window,
                                const juce::String& path, int result);
    void keepOverlaysOnTop();
    static bool isLocked (const juce::StringArray& lockedNames, juce::AudioProcessorParameter* parameter);
    void setOpenGLDrawing (bool shouldDraw);

    SharedData::CompletionId pendingGraphicsUpdate = 0;
    std::uint64_t graphicsRequests = 0; // the newest request's number; earlier completions keep the overlay
    bool reorderingChildren = false;
    /** Tells a graphics completion whether this window still exists. */
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MurmelPluginWindow)
};
