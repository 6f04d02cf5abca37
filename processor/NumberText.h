#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{
/** Numbers read from outside texts: host state, presets, the clipboard, settings files and
    host-typed parameter texts.

    JUCE's readers count in int: an exponent of ten or more digits ("1e99999999999")
    overflows readDoubleValue's counter, which is undefined behaviour and in practice gives
    nonsense ("1e4294967297" reads as 10), and an integer part of more than about a thousand
    digits gives a wrong finite value instead of infinity. Such texts are mapped here to the
    value they mean before JUCE sees them; every other text reads exactly as JUCE reads it,
    so stored files keep their values. */
class NumberText
{
public:
    /** As juce::String::getDoubleValue, but a text whose exponent or integer part is too long
        for JUCE gives what it means: +-infinity, or +-0 for a huge negative exponent or a
        zero mantissa. Callers' non-finite fallbacks and clamps then apply. */
    static double toDouble (const juce::String& text);

    /** As juce::String::getIntValue (leading blanks, an optional sign, then digits), but a
        number beyond the int range saturates at INT_MIN or INT_MAX. JUCE reads a UTF-8 text
        with atoi, whose result for such a number is undefined (glibc wraps it). */
    static int toInt (const juce::String& text);

    /** The attribute read through toDouble / toInt; defaultValue when it is absent. */
    static double getDoubleAttribute (const juce::XmlElement& xml, juce::StringRef name, double defaultValue);
    static int getIntAttribute (const juce::XmlElement& xml, juce::StringRef name, int defaultValue);

    /** Exponents with more significant digits than this may overflow JUCE's counter. */
    static constexpr int maxExponentDigits = 9;

    /** An integer part with more significant digits than this is beyond any double. */
    static constexpr int maxIntegerDigits = 400;
};
} // namespace vorlan
