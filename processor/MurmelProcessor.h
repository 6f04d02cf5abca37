#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "GainRamp.h"
#include "GrainEngine.h"
#include "LevelFollower.h"
#include "LinearSmoother.h"
#include "ProcessorUiServices.h"
#include "VorlanParameterBool.h"
#include "VorlanParameterChoice.h"
#include "VorlanParameterFloat.h"
#include "VorlanProcessor.h"

/** The product processor: six parameters, three grain engines (left, right, side), the
    reverb stage, the dry/wet mix, the bypass crossfade and the output level follower. */
class MurmelProcessor : public VorlanProcessor
{
public:
    /** The user-interface layers reach the processor through uiServices (the processor layer
        cannot see them); it is used during construction only. */
    explicit MurmelProcessor (const vorlan::ProcessorUiServices& uiServices);
    ~MurmelProcessor() override;

    const juce::String getName() const override { return "Murmel"; }

    void setBypassedWithRamp (bool shouldBypass) override;

    void prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void reset() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    /** Builds the editor; set above the editor layer, which this layer cannot see. */
    using EditorFactory = juce::AudioProcessorEditor* (*) (MurmelProcessor&);
    EditorFactory editorFactory = nullptr;

    bool hasEditor() const override { return editorFactory != nullptr; }
    juce::AudioProcessorEditor* createEditor() override { return editorFactory != nullptr ? editorFactory (*this) : nullptr; }

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    /** Refuses, changing nothing, a state that is not the product's settings element. */
    bool restoreHostState (const void* data, int sizeInBytes) override;

    // Settings element, presets and clipboard.
    juce::XmlElement createSettingsXml();

    /** A preset or a paste is the user's edit: each parameter changes in a
        gesture the host hears and may record. A state the host restores is not: it already
        holds those values, and a host told of changes marks a project just opened as edited. */
    enum class SettingsOrigin { userEdit, hostRestore };
    void loadSettingsXml (const juce::XmlElement* xml, bool respectLocks,
                          SettingsOrigin origin = SettingsOrigin::userEdit);
    juce::Result savePresetFile (const juce::File& target);
    void loadPresetFile (const juce::File& file);
    void loadInitPreset();
    void copySettingsToClipboard();
    void pasteSettingsFromClipboard();

    /** Tag name of the settings element: the product name without blanks + "_SETTINGS". */
    juce::String getSettingsTagName() const;

    // The audio path's stages.
    void applyParametersToDsp();
    void ensureScratchBuffers (int numSamples);
    void updateMidSideSwitch();
    void processEffect (juce::AudioBuffer<float>& buffer, int numSamples);

    // Non-owning: juce::AudioProcessor owns the parameters.
    vorlan::VorlanParameterBool* midSide = nullptr;
    vorlan::VorlanParameterBool* diffusion = nullptr;
    vorlan::VorlanParameterChoice* pitch = nullptr;
    vorlan::VorlanParameterFloat* balance = nullptr;
    vorlan::VorlanParameterFloat* mix = nullptr;
    vorlan::VorlanParameterBool* bypass = nullptr;

    juce::AudioBuffer<float> midBuffer;
    juce::AudioBuffer<float> sideBuffer;
    vorlan::LevelFollower outputLevel;
    GrainEngine engines[3]; // left, right, side
    juce::dsp::Reverb reverb;
    juce::Reverb::Parameters reverbParameters;
    vorlan::LinearSmoother postReverbGain;
    vorlan::GainRamp modeFadeIn  { 0.01f, 1.0f, 0.0f, 0 };
    vorlan::GainRamp modeFadeOut { 0.01f, 1.0f, 0.0f, 0 };
    int midSideMode = 0;      // 0 stereo, 1 mid/side
    /** The mid/side switch: fade out in the old mode, clear the engines and change mode,
        fade in; fadingIn lasts until "MidSide" next differs from the mode. */
    enum class ModeSwitchState { idle = 0, fadingOut = 1, fadingIn = 2 };
    ModeSwitchState modeSwitchState = ModeSwitchState::idle;

    // Destroyed in reverse order: the cache share is released, then the look-and-feel goes,
    // then the news checker.
    vorlan::ProcessorUiServices::NotificationsPtr notifications { nullptr, nullptr };
    vorlan::ProcessorUiServices::LookAndFeelPtr lookAndFeel { nullptr, nullptr };
    std::shared_ptr<SharedData> sharedData;

    // The version comes from the build (the CMake project version).
    static constexpr const char* productVersion = JucePlugin_VersionString;
    /** Shown as the current preset until a preset file is loaded; names no file. */
    static constexpr const char* initialPresetText = "Init";
    /** Name of the news feed on the maker's server. */
    static constexpr const char* newsFeedName = "murmel-news";

private:
    static BusesProperties makeBuses();
    void loadUiPreferences (const vorlan::ProcessorUiServices& uiServices);

    // Made once: every state, preset and paste compares against it.
    const juce::String settingsTagName { settings.getProductName() + "_SETTINGS" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MurmelProcessor)
};

/** The processor factory: a new MurmelProcessor, owned by the caller. It is defined above the
    framework layer (plugin/), where the user-interface services can be bound. */
juce::AudioProcessor* createPluginProcessor();
