#include "VorlanParameterFloat.h"

namespace vorlan
{

namespace
{
    // The callback gets the name cut to this length; shorter names share their storage,
    // so handing it over allocates nothing on the audio thread.
    constexpr int callbackNameLength = 50;
}

VorlanParameterFloat::VorlanParameterFloat (const juce::ParameterID& parameterID,
                                            float defaultNormalised,
                                            ChangeCallback callback,
                                            int kind,
                                            bool isMeta,
                                            float start,
                                            float end)
    : juce::RangedAudioParameter (juce::ParameterID (parameterID.getParamID().removeCharacters (" "),
                                                     parameterID.getVersionHint()),
                                  parameterID.getParamID()),
      range (makeParameterRange (kind, start, end))
{
    defaultValue = convertFrom0to1 (defaultNormalised);
    value.store (defaultValue);
    changeCallback = std::move (callback);
    metaParameter = isMeta;
    valueToText = getValueToTextFunction (kind);
    textToValue = getTextToValueFunction (kind);

    if (changeCallback)
        changeCallback (getName (callbackNameLength), getValue());

    // Aims both smoothers at the default (they start from their resting value) and
    // reports the value once more.
    setValue (defaultNormalised);
}

VorlanParameterFloat::~VorlanParameterFloat() = default;

float VorlanParameterFloat::getValue() const
{
    return convertTo0to1 (value.load());
}

void VorlanParameterFloat::setValue (float newNormalisedValue)
{
    // The range's clamping lets a NaN through, and it would reach the audio through the
    // smoothers: a host that sends one gets the bottom of the range instead.
    if (std::isnan (newNormalisedValue))
        newNormalisedValue = 0.0f;

    normalisedSmoother.setTargetValue (newNormalisedValue);

    const auto plain = convertFrom0to1 (newNormalisedValue);
    value.store (plain, std::memory_order_seq_cst);
    plainSmoother.setTargetValue (plain);

    if (changeCallback)
        changeCallback (getName (callbackNameLength), getValue());
}

float VorlanParameterFloat::getDefaultValue() const
{
    return convertTo0to1 (defaultValue);
}

int VorlanParameterFloat::getNumSteps() const
{
    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

bool VorlanParameterFloat::isDiscrete() const
{
    return false;
}

bool VorlanParameterFloat::isBoolean() const
{
    return false;
}

juce::String VorlanParameterFloat::getText (float normalisedValue, int maximumStringLength) const
{
    return valueToText (convertFrom0to1 (normalisedValue), normalisedValue, maximumStringLength);
}

float VorlanParameterFloat::getValueForText (const juce::String& text) const
{
    return convertTo0to1 (textToValue (text));
}

bool VorlanParameterFloat::isMetaParameter() const
{
    return metaParameter;
}

const juce::NormalisableRange<float>& VorlanParameterFloat::getNormalisableRange() const
{
    return range;
}

void VorlanParameterFloat::setDefaultValue (float normalised)
{
    defaultValue = convertFrom0to1 (normalised);
}

} // namespace vorlan
