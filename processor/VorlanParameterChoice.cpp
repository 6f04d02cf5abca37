/*
 * Implements a discrete host parameter whose value is a choice index, held as a whole-number
 * float. Values cross the 0..1 normalised scale through the custom range built below: normalised
 * times the last index, then rounded. Setters store the snapped index atomically and report the
 * re-normalised value through the optional callback; text lookups go through lambdas that hold
 * their own copy of the choice texts.
 */
#include "VorlanParameterChoice.h"

namespace vorlan
{

namespace
{
    // Names handed to the change callback are cut to this many characters.
    constexpr int callbackNameLength = 50;

    float indexFrom0to1 (float, float end, float normalised)
    {
        return juce::jlimit (0.0f, end, normalised * end);
    }

    float indexTo0to1 (float, float end, float index)
    {
        return juce::jlimit (0.0f, 1.0f, index / end);
    }

    // Halves go to the even index, as juce::roundToInt rounds.
    float snapToIndex (float start, float end, float index)
    {
        return (float) juce::roundToInt (juce::jlimit (start, end, index));
    }

    juce::NormalisableRange<float> makeChoiceRange (int numChoices)
    {
        // With four choices the range is 0..3: normalised 0.4 gives 1.2, which snaps to index 1,
        // and index 1 maps back to 1/3.
        juce::NormalisableRange<float> r (0.0f, (float) (numChoices - 1), indexFrom0to1, indexTo0to1, snapToIndex);
        r.interval = 1.0f;
        return r;
    }
}

VorlanParameterChoice::VorlanParameterChoice (const juce::ParameterID& parameterID,
                                              float defaultNormalised,
                                              ChangeCallback callback,
                                              const juce::StringArray& choiceTexts,
                                              bool isAutomatableParameter)
    : juce::RangedAudioParameter (juce::ParameterID (parameterID.getParamID().removeCharacters (" "),
                                                     parameterID.getVersionHint()),
                                  parameterID.getParamID()),
      choices (choiceTexts),
      range (makeChoiceRange (choiceTexts.size()))
{
    // Example: three choices and 0.5 give index 1. The constructor never calls the change
    // callback.
    defaultValue = convertFrom0to1 (defaultNormalised);
    value.store (defaultValue);
    changeCallback = std::move (callback);
    automatable = isAutomatableParameter;

    // A StringArray index outside the list yields an empty string.
    valueToText = [texts = choices] (int index, int) { return texts[index]; };
    textToValue = [texts = choices] (const juce::String& text) { return texts.indexOf (text); };
}

VorlanParameterChoice::~VorlanParameterChoice() = default;

float VorlanParameterChoice::getValue() const
{
    return convertTo0to1 (value.load());
}

void VorlanParameterChoice::setValue (float newNormalisedValue)
{
    // The range's clamping lets a NaN through: a host that sends one gets the first choice.
    if (std::isnan (newNormalisedValue))
        newNormalisedValue = 0.0f;

    const auto index = convertFrom0to1 (newNormalisedValue);
    value.store (index, std::memory_order_seq_cst);

    // The callback gets the snapped value, not the input: with three choices, setValue (0.3)
    // stores index 1 and reports 0.5.
    if (changeCallback)
        changeCallback (getName (callbackNameLength), getValue());
}

float VorlanParameterChoice::getDefaultValue() const
{
    return convertTo0to1 (defaultValue);
}

int VorlanParameterChoice::getNumSteps() const
{
    return choices.size();
}

bool VorlanParameterChoice::isDiscrete() const
{
    return true;
}

bool VorlanParameterChoice::isBoolean() const
{
    return false;
}

juce::String VorlanParameterChoice::getText (float normalisedValue, int maximumStringLength) const
{
    // The index is already whole after snapping, so the cast loses nothing.
    return valueToText ((int) convertFrom0to1 (normalisedValue), maximumStringLength);
}

float VorlanParameterChoice::getValueForText (const juce::String& text) const
{
    // An unknown text (-1) snaps to the first choice.
    return convertTo0to1 ((float) textToValue (text));
}

bool VorlanParameterChoice::isAutomatable() const
{
    return automatable;
}

const juce::NormalisableRange<float>& VorlanParameterChoice::getNormalisableRange() const
{
    return range;
}

void VorlanParameterChoice::setDefaultValue (float normalised)
{
    defaultValue = convertFrom0to1 (normalised);
}

} // namespace vorlan
