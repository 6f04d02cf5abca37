#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "BufferTools.h"
#include "GainRamp.h"
#include "PluginSettings.h"

#include <atomic>

/** The framework's processor base: bypass crossfade ramps, work buffers, the host-state
    attributes (current preset, save counter, parameter locks), UI preferences and the
    settings service. juce::AudioProcessor is a virtual base: the product class constructs
    it with its buses. */
class VorlanProcessor : public virtual juce::AudioProcessor
{
public:
    VorlanProcessor (const juce::String& productName, const juce::String& makerName);
    ~VorlanProcessor() override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    const juce::String getName() const override = 0;
    bool acceptsMidi() const override                               { return false; }
    bool producesMidi() const override                              { return false; }
    bool isMidiEffect() const override                              { return false; }
    double getTailLengthSeconds() const override                    { return 0.0; }
    int getNumPrograms() override                                   { return 1; }
    int getCurrentProgram() override                                { return 0; }
    void setCurrentProgram (int) override                           {}
    const juce::String getProgramName (int) override                { return {}; }
    void changeProgramName (int, const juce::String&) override      {}
    bool hasEditor() const override                                 { return false; }

    /** Applies a state the host hands back, as setStateInformation does, and says whether
        it was taken: an entry layer that can tell the host of a refusal (CLAP) asks here. */
    virtual bool restoreHostState (const void* data, int sizeInBytes) = 0;

    /** Switches the effect on or off with a crossfade (run by the audio path). */
    virtual void setBypassedWithRamp (bool shouldBypass);

    /** The change callback every parameter receives: raises parametersChanged. */
    void markParametersChanged (const juce::String&, float) noexcept;

    // Host-state attributes. The host's thread (state save/restore) and the message thread
    // (editor, presets) both use them, so they are only reached through these accessors,
    // which copy under hostStateLock. The audio thread never touches them.
    juce::String getCurrentPresetPath() const;
    void setCurrentPresetPath (const juce::String& path);
    juce::StringArray getLockedParameters() const;
    juce::String getParameterLockText() const;
    /** Replaces the locked names; the "|"-joined text follows. */
    void setLockedParameters (const juce::StringArray& names);
    /** Replaces the lock text as stored in a host state, kept as given; the list holds the
        names in it, between bars, of this processor's parameters, each once. */
    void setParameterLockText (const juce::String& text);
    bool isParameterLocked (const juce::String& name) const;
    int getSaveCounter() const;
    void setSaveCounter (int value);
    int incrementSaveCounter();

    // The looks the user chooses (window size, background brightness and contrast) live in
    // every instance and in the product settings file, which is all that instances (in
    // another library, or another process) share. The file holds the latest choice made
    // in any of them: an instance writes only the looks chosen in it since it last stored
    // them, and an opening editor takes the others from the file.
    enum UiLook { windowSizeLook = 1, brightnessLook = 2, contrastLook = 4 };

    /** Notes that the user chose these looks here (uiScale, brightness or contrast already
        hold them): the next storeUiLooks writes them. Message thread. */
    void chooseUiLooks (int looks) noexcept { chosenUiLooks |= looks; }

    /** Takes the looks the product settings file holds now, where another instance may have
        stored newer ones; a look chosen here and not yet stored is kept, as is one the
        file lacks or holds as no finite number, and nothing is taken from a file that
        could not be read. Values are clamped as at construction. True when brightness or
        contrast was taken from the file. Message thread. */
    bool takeStoredUiLooks();

    /** Writes the looks chosen here since they were last stored, and any of the three keys
        the file lacks, into the product settings file, reloaded first so every other key
        and look stays as another instance left it; message thread. The window size is
        clamped to 0.5..2.0. userChoice: the user asked for one of these looks (a menu item).
        Without it (the editor's save after opening or resizing) a file that could not be
        read is left as it stands rather than replaced by three keys. */
    void storeUiLooks (bool userChoice);

    // The bypass crossfade of the audio path.
    bool bypassRequested = false;
    vorlan::GainRamp wetFadeIn   { 1.0f / 441.0f, 1.0f, 0.0f, 0 };
    vorlan::GainRamp dryFadeIn   { 1.0f / 441.0f, 1.0f, 0.0f, 0 };
    vorlan::GainRamp wetFadeOut  { 1.0f / 441.0f, 0.0f, 0.0f, 1 };
    vorlan::GainRamp dryFadeOut  { 1.0f / 441.0f, 0.0f, 0.0f, 1 };
    bool bypassed = false;
    bool fullyBypassed = false;
    vorlan::BufferTools bufferTools;

    // UI preferences, used by the constructing thread and then the message thread.
    double uiScale = 1.0;
    float brightness = 0.0f;
    float contrast = 0.0f;

    double sampleRate = 44100.0;
    int blockSize = 256;
    juce::AudioBuffer<float> stereoScratch;
    juce::AudioBuffer<float> dryBuffer;
    std::atomic<bool> parametersChanged { false };
    int guiRefreshIntervalMs = 55;
    bool leftHandedMouse = false;
    bool accelerateGui = false;
    vorlan::PluginSettings settings;

private:
    mutable juce::CriticalSection hostStateLock;
    juce::String currentPresetPath;
    juce::StringArray lockedParameters;
    juce::String parameterLockText;
    int saveCounter = 0;
    int chosenUiLooks = 0; // UiLook flags; message thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlanProcessor)
};
