#include "NumberText.h"

#include <cstdint>
#include <limits>

namespace vorlan
{
static_assert (JUCE_VERSION == 0x070005, "toDouble scans as JUCE 7.0.5's readDoubleValue does; check it against this JUCE");

double NumberText::toDouble (const juce::String& text)
{
    // Scans the text as JUCE's readDoubleValue does, counting instead of accumulating.
    auto p = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;

    if (*p == '-')
    {
        negative = true;
        ++p;
    }
    else if (*p == '+')
    {
        ++p;
    }

    bool anyDigit = false, nonZero = false;
    std::int64_t integerDigits = 0; // significant ones: leading zeros not counted

    while (p.isDigit())
    {
        const auto zero = *p == '0';
        anyDigit = true;
        nonZero = nonZero || ! zero;

        if (! zero || integerDigits > 0)
            ++integerDigits;

        ++p;
    }

    if (*p == '.')
    {
        ++p;

        while (p.isDigit())
        {
            anyDigit = true;
            nonZero = nonZero || *p != '0';
            ++p;
        }
    }

    // "nan", "inf", words and empty texts: JUCE reads these without counting anything.
    if (! anyDigit)
        return text.getDoubleValue();

    bool negativeExponent = false;
    std::int64_t exponentDigits = 0;

    if (*p == 'e' || *p == 'E')
    {
        ++p;

        if (*p == '-')
        {
            negativeExponent = true;
            ++p;
        }
        else if (*p == '+')
        {
            ++p;
        }

        while (p.isDigit())
        {
            if (*p != '0' || exponentDigits > 0)
                ++exponentDigits;

            ++p;
        }
    }

    const auto signedZero = negative ? -0.0 : 0.0;
    const auto signedInfinity = negative ? -std::numeric_limits<double>::infinity()
                                         : std::numeric_limits<double>::infinity();

    // An exponent of a billion or more outweighs any mantissa a text can hold.
    if (exponentDigits > maxExponentDigits)
        return (! nonZero || negativeExponent) ? signedZero : signedInfinity;

    if (exponentDigits == 0 && integerDigits > maxIntegerDigits)
        return signedInfinity;

    return text.getDoubleValue();
}

int NumberText::toInt (const juce::String& text)
{
    constexpr std::int64_t beyond = (std::int64_t) std::numeric_limits<int>::max() + 1;

    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';

    if (negative || *p == '+')
        ++p;

    std::int64_t value = 0;

    while (p.isDigit())
    {
        value = juce::jmin (beyond, value * 10 + (std::int64_t) (*p - '0'));
        ++p;
    }

    if (negative)
        return (int) -value; // -beyond is INT_MIN

    return (int) juce::jmin (value, beyond - 1);
}

double NumberText::getDoubleAttribute (const juce::XmlElement& xml, juce::StringRef name, double defaultValue)
{
    // One walk of the attributes in the usual case: only an empty value needs a second
    // look, to tell a missing attribute from an empty one.
    const auto& value = xml.getStringAttribute (name);

    if (value.isEmpty() && ! xml.hasAttribute (name))
        return defaultValue;

    return toDouble (value);
}

int NumberText::getIntAttribute (const juce::XmlElement& xml, juce::StringRef name, int defaultValue)
{
    const auto& value = xml.getStringAttribute (name);

    if (value.isEmpty() && ! xml.hasAttribute (name))
        return defaultValue;

    return toInt (value);
}
} // namespace vorlan
