#pragma once

#include "LinearSmoother.h"
#include "ParameterKinds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace vorlan
{

/** A continuous host-automatable parameter whose range and texts come from its kind.

    The value is kept in plain (range) units in one atomic, so any thread may set it; the
    audio thread reads the two smoothed copies. The change callback is called on the
    thread that sets the value, on every set, whether or not the value changed. */
class VorlanParameterFloat : public juce::RangedAudioParameter
{
public:
    using ChangeCallback = std::function<void (const juce::String& name, float value)>;

    /** defaultNormalised is a normalised value (0..1); start and end are used only by the
        kinds whose span is not fixed. Spaces are removed from the ID; the name keeps them. */
    VorlanParameterFloat (const juce::ParameterID& parameterID,
                          float defaultNormalised,
                          ChangeCallback callback,
                          int kind,
                          bool isMeta,
                          float start,
                          float end);

    ~VorlanParameterFloat() override;

    float getValue() const override;
    void setValue (float newNormalisedValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isMetaParameter() const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    /** Replaces the default (normalised in, kept in plain units); touches nothing else. */
    void setDefaultValue (float normalised);

    /** The current value in plain (range) units. */
    float getPlainValue() const noexcept { return value.load(); }

private:
    juce::NormalisableRange<float> range;
    std::atomic<float> value { 0.0f };
    float defaultValue = 0.0f;
    ParameterKinds::ValueToTextFunction valueToText;
    ParameterKinds::TextToValueFunction textToValue;
    ChangeCallback changeCallback;
    bool metaParameter = false;

public:
    /** Follows the value in plain units; read by the audio path. */
    LinearSmoother plainSmoother;

    /** Follows the normalised value exactly as given to setValue (not clamped). */
    LinearSmoother normalisedSmoother;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlanParameterFloat)
};

} // namespace vorlan
