#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace vorlan
{

/** A host-automatable parameter that selects one of a list of texts.

    The value is the choice index, held as an integral float in one atomic. The change
    callback is called on the thread that sets the value, on every set. No smoother: the
    audio path reads the index directly. */
class VorlanParameterChoice : public juce::RangedAudioParameter
{
public:
    using ChangeCallback = std::function<void (const juce::String& name, float value)>;

    /** defaultNormalised is a normalised value (0.5 selects the middle of three choices);
        choices should hold at least two texts. Spaces are removed from the ID. */
    VorlanParameterChoice (const juce::ParameterID& parameterID,
                           float defaultNormalised,
                           ChangeCallback callback,
                           const juce::StringArray& choiceTexts,
                           bool isAutomatableParameter);

    ~VorlanParameterChoice() override;

    float getValue() const override;
    void setValue (float newNormalisedValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isAutomatable() const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    /** Replaces the default (normalised in, kept as an index); touches nothing else. */
    void setDefaultValue (float normalised);

    /** The current choice index, as a float. */
    float getPlainValue() const noexcept { return value.load(); }

private:
    using ValueToText = std::function<juce::String (int index, int maximumLength)>;
    using TextToValue = std::function<int (const juce::String& text)>;

    juce::StringArray choices;
    juce::NormalisableRange<float> range;
    std::atomic<float> value { 0.0f };
    float defaultValue = 0.0f;
    ValueToText valueToText;
    TextToValue textToValue;
    ChangeCallback changeCallback;
    bool automatable = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlanParameterChoice)
};

} // namespace vorlan
