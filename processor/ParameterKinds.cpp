/*
 * Turns a parameter kind number into three things: the mapping between the host's normalised value
 * and the plain value, the text shown for a plain value, and the parser for typed text. The three
 * switches at the end pick these by kind, and several kinds share one mapping, formatter or
 * parser. The range mappings are handed to juce::NormalisableRange, which calls them with (start,
 * end, value). All formatters build their text through truncated or decimals. All parsers read
 * their number through readNumber, so overlong and "nan" texts are handled in one place.
 */
#include "ParameterKinds.h"

#include "NumberText.h"

#include <cmath>

namespace vorlan
{

namespace
{
    using Remap = juce::NormalisableRange<float>::ValueRemapFunction;

    //==============================================================================
    // Shared helpers for the texts.

    /** The leading number of a text. JUCE reads "nan" as a NaN, which would slip through
        the range clamping and reach the audio as a NaN value; it counts as no number. */
    float readNumber (const juce::String& text)
    {
        // NumberText turns an overlong exponent or integer part into an infinity or a signed zero,
        // and those pass through here unchanged; only NaN is replaced.
        const auto x = (float) NumberText::toDouble (text);
        return std::isnan (x) ? 0.0f : x;
    }

    /** x truncated toward zero, written as a whole number (limited to the int range, NaN
        as 0: converting those to int is undefined). */
    juce::String truncated (float x)
    {
        if (std::isnan (x))
            return "0";

        // 2147483520 is the largest float below 2^31, so the clamped value always fits an int. For
        // example, 3e9 or +infinity both give "2147483520".
        return juce::String ((int) juce::jlimit (-2147483520.0f, 2147483520.0f, x));
    }

    juce::String decimals (float x, int numDecimals)
    {
        return juce::String (x, numDecimals);
    }

    //==============================================================================
    // Range mappings, each called with (start, end, value).

    float identity (float, float, float v) { return v; }

    // Interpolates in the log domain, so start and end must both be positive. With 20..20000 and v
    // = 0.5 it gives sqrt(20 * 20000), about 632.5.
    float logFrom0to1 (float s, float e, float v)
    {
        return std::exp (std::log (s) + (std::log (e) - std::log (s)) * v);
    }

    float logTo0to1 (float s, float e, float p)
    {
        // The log of zero or of a negative value is not finite, so such values map to the bottom
        // of the range.
        if (p <= 0.0f)
            return 0.0f;

        return (std::log (p) - std::log (s)) / (std::log (e) - std::log (s));
    }

    // Kind 2: logarithmic from a start at or above unity; a square law below unity; and when
    // the span crosses unity, unity sits at the middle with a square law below it and a
    // straight line above it.
    float gainFrom0to1 (float s, float e, float v)
    {
        if (s >= 1.0f)
            return logFrom0to1 (s, e, v);

        if (e <= 1.0f)
        {
            const auto root = s + (e - s) * v;
            return (float) ((double) root * (double) root);
        }

        // When the span crosses unity, each half of the normalised range gets its own law. For
        // example, with s = 0 and e = 4: v = 0.5 gives root 1, so 1.0; v = 0.75 gives (0.25 * 2 *
        // 3) + 1 = 2.5.
        if (v <= 0.5f)
        {
            const auto root = s + 2.0f * (1.0f - s) * v;
            return (float) ((double) root * (double) root);
        }

        return (v - 0.5f) * 2.0f * (e - 1.0f) + 1.0f;
    }

    float gainTo0to1 (float s, float e, float p)
    {
        if (s >= 1.0f)
            return logTo0to1 (s, e, p);

        // Each branch below inverts the matching branch of gainFrom0to1. With s = 0 and e = 4, p =
        // 0.25 gives root 0.5 and then 0.25, and p = 2.5 gives 1.5 * (0.5 / 3) + 0.5 = 0.75.
        const auto root = (float) std::pow ((double) p, 0.5);

        if (e <= 1.0f)
            return (root - s) / (e - s);

        if (p <= 1.0f)
            return 0.5f / (1.0f - s) * (root - s);

        return (p - 1.0f) * (0.5f / (e - 1.0f)) + 0.5f;
    }

    // Kinds 5 to 7: the differences in single precision, the rest in double.
    float quarticFrom0to1 (float s, float e, float v)
    {
        // With 20..20000, v = 0.5 gives 20 + 19980 * 0.0625 = 1268.75, so most of the travel
        // covers the low end.
        const auto dv = (double) v;
        return (float) ((double) s + (double) (e - s) * (dv * dv * dv * dv));
    }

    float quarticTo0to1 (float s, float e, float p)
    {
        return (float) std::pow ((double) (p - s) / (double) (e - s), 0.25);
    }

    float linearFrom0to1 (float s, float e, float v)
    {
        return (float) ((double) s + (double) (e - s) * (double) v);
    }

    float linearTo0to1 (float s, float e, float p)
    {
        return (float) ((double) (p - s) / (double) (e - s));
    }

    float squareFrom0to1 (float s, float e, float v)
    {
        const auto dv = (double) v;
        return (float) ((double) s + (double) (e - s) * (dv * dv));
    }

    float squareTo0to1 (float s, float e, float p)
    {
        return (float) std::pow ((double) (p - s) / (double) (e - s), 0.5);
    }

    // Start and end are ignored. For example, v = 0.25 gives -50, which panText shows as "50L".
    float panFrom0to1 (float, float, float v) { return 200.0f * v - 100.0f; }
    float panTo0to1 (float, float, float p)   { return (p + 100.0f) * 0.005f; }

    juce::NormalisableRange<float> mappedRange (float start, float end, Remap from0to1, Remap to0to1)
    {
        return { start, end, std::move (from0to1), std::move (to0to1) };
    }

    //==============================================================================
    // Texts: each formats the plain value alone.

    juce::String percentText (float p, float, int)
    {
        // For example, 0.456 gives 45.6, which is truncated to "45%".
        return truncated (p * 100.0f) + "%";
    }

    // The distance from 0.5 is doubled into a percent: 0.75 gives "+50%", 0.25 gives "-50%", and
    // exactly 0.5 gives "off".
    juce::String bipolarPercentText (float p, float, int)
    {
        if (p > 0.5f)
            return "+" + truncated ((p - 0.5f) * 2.0f * 100.0f) + "%";

        if (p < 0.5f)
            return "-" + truncated ((1.0f - 2.0f * p) * 100.0f) + "%";

        return "off";
    }

    const juce::String& floorDecibelText()
    {
        // Built once on first use and shared by every caller that needs the floor text.
        static const juce::String text = decimals (-100.0f, 1) + " dB";
        return text;
    }

    juce::String decibelText (float p)
    {
        // For example, 0.5 gives about -6.0 dB. Values at or below 0.00001 reach -100 dB or less
        // and show the floor text instead.
        const auto d = 20.0f * std::log10 (p);

        if (d > -100.0f)
            return decimals (d, 1) + " dB";

        return floorDecibelText();
    }

    juce::String gainText (float p, float, int)
    {
        // Only the gain kind shows an exact zero as "-inf"; negative values show the floor text,
        // since their log is not finite.
        if (p == 0.0f)
            return "-inf";

        if (p > 0.0f)
            return decibelText (p);

        return floorDecibelText();
    }

    juce::String levelText (float p, float, int)
    {
        if (p > 0.0f)
            return decibelText (p);

        return floorDecibelText();
    }

    juce::String frequencyText (float p, float, int)
    {
        // The branches pick the unit and precision: 1500 gives "1.5kHz", 0.05 gives "0.050Hz",
        // 12.5 gives "12.50Hz", and 440.7 gives "440Hz".
        if (p > 999.0f)
            return decimals (p / 1000.0f, 1) + "kHz";

        if (p < 0.1f)
            return decimals (p, 3) + "Hz";

        if (p < 20.0f)
            return decimals (p, 2) + "Hz";

        return truncated (p) + "Hz";
    }

    juce::String signedOneDecimalText (float p, float, int)
    {
        if (p > 0.0f)
            return "+" + decimals (p, 1);

        return decimals (p, 1);
    }

    juce::String oneDecimalText (float p, float, int)
    {
        return decimals (p, 1);
    }

    juce::String panText (float p, float, int)
    {
        if (p > 0.0f)
            return truncated (p) + "R";

        if (p < 0.0f)
            return truncated (-p) + "L";

        return "Center";
    }

    juce::String widthText (float p, float normalised, int maximumLength)
    {
        // These are exact comparisons, so only values landing precisely on 0, 0.5 or 1 get a word;
        // any other value is shown as a percent.
        if (p == 0.0f)
            return "mono";

        if (p == 0.5f)
            return "off";

        if (p == 1.0f)
            return "wide";

        return percentText (p, normalised, maximumLength);
    }

    juce::String offsetText (float p, float, int)
    {
        // Anything within 0.001 of zero reads as "off". For example, 12.9 is truncated and shown
        // as "+12".
        if ((double) p > 0.001)
            return "+" + truncated (p);

        if ((double) p < -0.001)
            return truncated (p);

        return "off";
    }

    juce::String plainNumberText (float p, float, int)
    {
        return decimals (p, 2);
    }

    //==============================================================================
    // Parsers: each returns a plain value.

    float percentValue (const juce::String& text)
    {
        return readNumber (text) / 100.0f;
    }

    float bipolarPercentValue (const juce::String& text)
    {
        const auto x = readNumber (text);

        // Zero, including a text that reads as no number, maps to the centre. For example, "50"
        // gives 0.75 and "-50" gives 0.25.
        if (x > 0.0f || x < 0.0f)
            return x / 100.0f * 0.5f + 0.5f;

        return 0.5f;
    }

    float decibelValue (const juce::String& text)
    {
        const auto x = readNumber (text);

        // This inverts decibelText: "-6" gives about 0.501. Anything at or below -100 gives 0,
        // matching the floor text shown for such values.
        if (x > -100.0f)
            return std::pow (10.0f, 0.05f * x);

        return 0.0f;
    }

    float frequencyValue (const juce::String& text)
    {
        const auto x = readNumber (text);
        // Any "k" anywhere in the text scales by 1000, so "1.5kHz" reads as 1500; "Hz" alone has
        // no "k" and leaves the value as is.
        return text.contains ("k") ? x * 1000.0f : x;
    }

    float plainValue (const juce::String& text)
    {
        return readNumber (text);
    }

    float panValue (const juce::String& text)
    {
        const auto x = readNumber (text);
        // "30L" reads as -30. "50R" and a bare "50" stay positive, and "Center" reads as 0.
        return text.contains ("L") ? -x : x;
    }

    // The small nudge away from zero keeps a typed whole number showing as itself: the
    // round trip through the normalised value can land just short of it, and the text
    // truncates.
    float offsetValue (const juce::String& text)
    {
        const auto x = readNumber (text);

        // For example, "12" gives 12.0001, which still truncates to "+12" after the normalised
        // round trip.
        if (x > 0.0f)
            return x + 0.0001f;

        if (x < 0.0f)
            return x - 0.0001f;

        return 0.0f;
    }
} // namespace

//==============================================================================
juce::NormalisableRange<float> makeParameterRange (int kind, float start, float end)
{
    // Kinds 0, 1 and 9 use a fixed 0..1 span, and kinds 8 and 10 a fixed -100..100. Kind 11 and
    // any unknown kind get JUCE's plain linear range.
    switch (kind)
    {
        case 0:
        case 1:
        case 9:  return mappedRange (0.0f, 1.0f, identity, identity);
        case 2:  return mappedRange (start, end, gainFrom0to1, gainTo0to1);
        case 3:
        case 4:  return mappedRange (start, end, logFrom0to1, logTo0to1);
        case 5:  return mappedRange (start, end, quarticFrom0to1, quarticTo0to1);
        case 6:  return mappedRange (start, end, linearFrom0to1, linearTo0to1);
        case 7:  return mappedRange (start, end, squareFrom0to1, squareTo0to1);
        case 8:
        case 10: return mappedRange (-100.0f, 100.0f, panFrom0to1, panTo0to1);
        case 11: return { -200.0f, 0.0f };
        default: return { start, end };
    }
}

ParameterKinds::ValueToTextFunction getValueToTextFunction (int kind)
{
    switch (kind)
    {
        case 0:  return percentText;
        case 1:  return bipolarPercentText;
        case 2:  return gainText;
        case 3:  return levelText;
        case 4:
        case 5:  return frequencyText;
        case 6:  return signedOneDecimalText;
        case 7:  return oneDecimalText;
        case 8:  return panText;
        case 9:  return widthText;
        case 10:
        case 11: return offsetText;
        default: return plainNumberText;
    }
}

// Kinds 6 and 7 are listed only to show that they deliberately share the default plain reader.
ParameterKinds::TextToValueFunction getTextToValueFunction (int kind)
{
    switch (kind)
    {
        case 0:
        case 9:  return percentValue;
        case 1:  return bipolarPercentValue;
        case 2:
        case 3:  return decibelValue;
        case 4:
        case 5:  return frequencyValue;
        case 8:  return panValue;
        case 10:
        case 11: return offsetValue;
        case 6:
        case 7:
        default: return plainValue;
    }
}

} // namespace vorlan
