#pragma once

#include "LinearSmoother.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace vorlan
{

/** A host-automatable switch with a label for each state.

    The value is stored exactly as set (not rounded to 0 or 1); 0.5 and above counts as on.
    The change callback is called on the thread that sets the value, on every set; the
    audio thread reads the smoothed copy. */
class VorlanParameterBool : public juce::RangedAudioParameter
{
public:
    using ChangeCallback = std::function<void (const juce::String& name, float value)>;

    /** labels: { text for off, text for on }; a missing label shows as the empty text.
        Spaces are removed from the ID; the name keeps them. */
    VorlanParameterBool (const juce::ParameterID& parameterID,
                         bool defaultState,
                         ChangeCallback callback,
                         const juce::StringArray& labels);

    ~VorlanParameterBool() override;

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    /** Replaces the default with the value as given; touches nothing else. */
    void setDefaultValue (float normalised);

    /** The current value as stored. */
    float getPlainValue() const noexcept { return value.load(); }

private:
    using ValueToText = std::function<juce::String (bool state, int maximumLength)>;
    using TextToValue = std::function<bool (const juce::String& text)>;

    juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f, 1.0f };
    std::atomic<float> value { 0.0f };
    float defaultValue = 0.0f;
    ValueToText valueToText;
    TextToValue textToValue;
    ChangeCallback changeCallback;

public:
    /** Follows the value; read by the audio path. */
    LinearSmoother smoother;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlanParameterBool)
};

} // namespace vorlan
