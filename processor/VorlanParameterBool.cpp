/*
 * Implements a two-state host parameter. setValue stores the value exactly as given in an atomic,
 * passes it to the smoother as its target, and then calls the change callback. Text conversion
 * runs through two lambdas that the constructor builds once. One picks a label by state (0.5 and
 * above is on). The other matches lower-cased text against two word lists and falls back to
 * reading the text as a whole number.
 */
#include "VorlanParameterBool.h"

#include "NumberText.h"

namespace vorlan
{

namespace
{
    // The change callback receives the parameter name cut to at most 50 characters.
    constexpr int callbackNameLength = 50;

    // Takes the array by value and returns a lower-cased copy, so both word lists and the typed
    // text are compared in lower case.
    juce::StringArray lowered (juce::StringArray words)
    {
        for (auto& w : words)
            w = w.toLowerCase();

        return words;
    }
}

VorlanParameterBool::VorlanParameterBool (const juce::ParameterID& parameterID,
                                          bool defaultState,
                                          ChangeCallback callback,
                                          const juce::StringArray& labels)
    : juce::RangedAudioParameter (juce::ParameterID (parameterID.getParamID().removeCharacters (" "),
                                                     parameterID.getVersionHint()),
                                  parameterID.getParamID())
{
    defaultValue = defaultState ? 1.0f : 0.0f;
    value.store (defaultValue);
    changeCallback = std::move (callback);

    // The labels are captured by copy; a missing label comes back from StringArray's index
    // operator as an empty string.
    valueToText = [labels] (bool state, int) { return labels[state ? 1 : 0]; };

    // The word lists are built once; the product's labels count as words too, so a host
    // can type the text it shows.
    const auto trueWords = lowered ({ juce::translate ("on"), juce::translate ("yes"), juce::translate ("true"),
                                      juce::translate ("enable"), juce::translate ("enabled"), labels[1] });
    const auto falseWords = lowered ({ juce::translate ("off"), juce::translate ("no"), juce::translate ("false"),
                                       juce::translate ("disable"), juce::translate ("disabled"), labels[0] });

    textToValue = [trueWords, falseWords] (const juce::String& text)
    {
        const auto lower = text.toLowerCase();

        if (trueWords.contains (lower))
            return true;

        if (falseWords.contains (lower))
            return false;

        // Text in neither list counts as on when NumberText::toInt gives a nonzero number, so "2"
        // reads as on and "0" as off.
        return NumberText::toInt (text) != 0;
    };
}

VorlanParameterBool::~VorlanParameterBool() = default;

float VorlanParameterBool::getValue() const
{
    return value.load();
}

void VorlanParameterBool::setValue (float newValue)
{
    // The value is stored before the callback runs, so a callback that calls getValue sees the new
    // value.
    value.store (newValue, std::memory_order_seq_cst);
    smoother.setTargetValue (newValue);

    if (changeCallback)
        changeCallback (getName (callbackNameLength), newValue);
}

float VorlanParameterBool::getDefaultValue() const
{
    return defaultValue;
}

int VorlanParameterBool::getNumSteps() const
{
    return 2;
}

bool VorlanParameterBool::isDiscrete() const
{
    return true;
}

bool VorlanParameterBool::isBoolean() const
{
    return true;
}

juce::String VorlanParameterBool::getText (float normalisedValue, int maximumStringLength) const
{
    // A NaN compares false and shows the off label.
    return valueToText (normalisedValue >= 0.5f, maximumStringLength);
}

float VorlanParameterBool::getValueForText (const juce::String& text) const
{
    return textToValue (text) ? 1.0f : 0.0f;
}

const juce::NormalisableRange<float>& VorlanParameterBool::getNormalisableRange() const
{
    return range;
}

// No clamping or rounding, and the current value is left unchanged.
void VorlanParameterBool::setDefaultValue (float normalised)
{
    defaultValue = normalised;
}

} // namespace vorlan
