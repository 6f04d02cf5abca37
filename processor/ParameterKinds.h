#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace vorlan
{

/** A float parameter is described by one small integer, its kind, which picks both how the
    host's normalised value maps onto the plain value and how plain values are shown and read.

     0  0..1, whole percent                     6  start..end linear, signed one decimal
     1  0..1, bipolar percent around 0.5 "off"  7  start..end square law, one decimal
     2  start..end gain (dB text, "-inf")       8  -100..100 pan ("30L", "Center", "50R")
     3  start..end logarithmic, dB text         9  0..1 width ("mono", "off", "wide", percent)
     4  start..end logarithmic, Hz/kHz text    10  -100..100 offset ("+12", "off", "-12")
     5  start..end quartic, Hz/kHz text        11  -200..0 linear offset (text as kind 10)

    Any other kind gets JUCE's plain linear range over start..end and shows the plain value
    with two decimals, reading back any leading number. */
namespace ParameterKinds
{
    /** Formats a plain value; the kinds only look at the plain value, the normalised value and
        the maximum length are passed along for the parameter interface. */
    using ValueToTextFunction = std::function<juce::String (float plainValue, float normalisedValue, int maximumLength)>;

    /** Reads a text back into a plain value (not yet clamped into the range). */
    using TextToValueFunction = std::function<float (const juce::String& text)>;

    constexpr int numKinds = 12;
}

/** The range of a kind. Kinds 0, 1, 8, 9, 10 and 11 have a fixed span and ignore start and end. */
juce::NormalisableRange<float> makeParameterRange (int kind, float start, float end);

/** The text shown for a plain value of the given kind. */
ParameterKinds::ValueToTextFunction getValueToTextFunction (int kind);

/** The parser that turns a typed text into a plain value of the given kind. */
ParameterKinds::TextToValueFunction getTextToValueFunction (int kind);

} // namespace vorlan
