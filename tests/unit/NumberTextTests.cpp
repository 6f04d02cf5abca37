/*
 * Checks NumberText's guarded readers in three ways: hostile texts must read as what they mean,
 * ordinary texts exactly as JUCE's getDoubleValue and getIntValue read them, and ints out of range
 * saturate. The same hostile table then goes through a processor's state restore and through the
 * product settings file, where the expected outcome is a default or a clamped value rather than
 * the raw number. Each processor case makes a fresh processor and round-trips its state through
 * stateOf and restore, so no case's values reach the next.
 */
#include <gtest/gtest.h>

#include "NumberText.h"
#include "TestProcessor.h"

#include <cmath>
#include <limits>

// Numbers from outside texts: JUCE's readers overflow an int on long exponents (undefined
// behaviour; "1e4294967297" read as 10) and give a wrong finite value for a very long
// integer part. The guarded readers give what such texts mean, and read every other text
// exactly as JUCE does.

namespace
{
constexpr auto inf = std::numeric_limits<double>::infinity();

// Far beyond the largest double, so it reads as infinity; with "e-1990" appended it means exactly
// 10^2000 × 10^-1990 = 1e10.
const juce::String hugeInteger = "1" + juce::String::repeatedString ("0", 2000);

struct HostileNumber
{
    juce::String text;
    double meaning;     // what toDouble gives (NaN: a NaN)
    float balance;      // "Balance" (default 0.5) after a state carrying the text
    float midSide;      // "MidSide" (a switch, default 0: it keeps what it is given)
};

// Rows whose meaning is infinite or NaN leave Balance at its default 0.5, while finite ones clamp.
// For example, "1e300" is finite as a double but infinite as a float, so it also ends at 0.5.
const HostileNumber hostileNumbers[] = {
    { "1e99999999999", inf, 0.5f, 0.0f },
    { "-1e99999999999", -inf, 0.5f, 0.0f },
    { "1e4294967297", inf, 0.5f, 0.0f },
    { "1e2147483648", inf, 0.5f, 0.0f },
    { "1e+0000000000099999999999", inf, 0.5f, 0.0f },
    { "1e-99999999999", 0.0, 0.0f, 0.0f },
    { "-1e-4294967297", -0.0, 0.0f, -0.0f },
    { "0e99999999999", 0.0, 0.0f, 0.0f },
    { "0.000e4294967297", 0.0, 0.0f, 0.0f },
    { hugeInteger, inf, 0.5f, 0.0f },
    { "-" + hugeInteger, -inf, 0.5f, 0.0f },
    { hugeInteger + "e-1990", 1.0e10, 1.0f, 1.0e10f },
    { "nan", std::nan (""), 0.5f, 0.0f },
    { "inf", inf, 0.5f, 0.0f },
    { "-inf", -inf, 0.5f, 0.0f },
    { "-0", 0.0, 0.0f, 0.0f },
    { "0x1A", 0.0, 0.0f, 0.0f },
    { "", 0.0, 0.0f, 0.0f },
    { "   0.25", 0.25, 0.25f, 0.25f },
    { "1e300", 1.0e300, 0.5f, 0.0f }, // finite as a double, infinite as a float
};
} // namespace

TEST (NumberText, HostileTextsReadAsWhatTheyMean)
{
    for (const auto& row : hostileNumbers)
    {
        const auto value = vorlan::NumberText::toDouble (row.text);
        const auto what = row.text.substring (0, 40).toStdString();

        // NaN never equals itself, so EXPECT_EQ cannot compare it and only its NaN-ness is
        // checked.
        if (std::isnan (row.meaning))
        {
            EXPECT_TRUE (std::isnan (value)) << what;
        }
        else
        {
            EXPECT_EQ (value, row.meaning) << what;
            // 0.0 == -0.0 holds, so without the sign check "-1e-4294967297" could come back as +0
            // and still pass.
            EXPECT_EQ (std::signbit (value), std::signbit (row.meaning)) << what;
        }
    }
}

TEST (NumberText, OrdinaryTextsReadExactlyAsJuceReadsThem)
{
    // These exponents all fit in an int, so JUCE reads them without overflow and both readers must
    // agree, also on edge texts such as "1e", ".5" and "12abc".
    const char* texts[] = { "0", "1", "0.5", "0.30000001192092896", "-0.25", "1e-5", "2.5E+3", "1e308", "1e309",
                            "1e-320", "123456789012345678901234567890", "0.000000000000000000000000000001",
                            "1e999999999", "1e-999999999", "  7", "\t-3.5", "+2", ".5", "5.", "1e", "1e+", "abc",
                            "12abc", "0x10", "1,5", "Infinity", "NaNx" };

    for (auto* text : texts)
    {
        const auto ours = vorlan::NumberText::toDouble (text);
        const auto juces = juce::String (text).getDoubleValue();

        if (std::isnan (juces))
            EXPECT_TRUE (std::isnan (ours)) << text;
        else
            EXPECT_EQ (ours, juces) << text;
    }

    // Inside the int range, including partial, signed and empty texts, toInt must match
    // getIntValue.
    for (auto* text : { "0", "41", "-7", "  12", "2147483647", "-2147483647", "12abc", "", "+5", "x" })
        EXPECT_EQ (vorlan::NumberText::toInt (text), juce::String (text).getIntValue()) << text;
}

TEST (NumberText, IntegersBeyondTheRangeSaturate)
{
    struct Row { const char* text; int value; };
    // Past the range the value stops at the limit instead of wrapping: "4294967297" is 2^32 + 1,
    // which 32-bit wrapping would turn into 1.
    const Row rows[] = {
        { "2147483648", std::numeric_limits<int>::max() },
        { "4294967297", std::numeric_limits<int>::max() },
        { "99999999999999999999999999", std::numeric_limits<int>::max() },
        { "-2147483648", std::numeric_limits<int>::min() },
        { "-2147483649", std::numeric_limits<int>::min() },
        { "-99999999999999999999999999", std::numeric_limits<int>::min() },
    };

    for (const auto& row : rows)
        EXPECT_EQ (vorlan::NumberText::toInt (row.text), row.value) << row.text;
}

TEST (NumberText, HostileStateValuesEndAtDefaultsOrClamped)
{
    for (const auto& row : hostileNumbers)
    {
        SCOPED_TRACE (row.text.substring (0, 40).toStdString());
        auto p = makeProcessor();
        auto xml = stateOf (*p);
        xml->setAttribute ("Balance", row.text);
        xml->setAttribute ("MidSide", row.text);
        xml->setAttribute ("Pitch", row.text);
        // Both parameters start away from every value the table expects, so a restore that ignored
        // the attributes would fail the checks below.
        p->balance->setValue (0.9f);
        p->midSide->setValue (1.0f);
        restore (*p, *xml);

        // Per the table, 1e10 clamps Balance to 1.0 and "   0.25" keeps 0.25.
        EXPECT_EQ (p->balance->getValue(), row.balance);
        EXPECT_EQ (p->midSide->getValue(), row.midSide);
        EXPECT_EQ (std::signbit (p->midSide->getValue()), std::signbit (row.midSide));

        // A choice snaps to one of its three steps.
        const auto pitch = p->pitch->getValue();
        // Pitch gets the same texts; the check is only that it lands on a step.
        EXPECT_TRUE (pitch == 0.0f || pitch == 0.5f || pitch == 1.0f) << pitch;
    }
}

TEST (NumberText, SaveCounterStopsAtTheLargestInt)
{
    struct Row { const char* stored; int written; };
    // The stored counter is written back one higher and stops at the int maximum: "99999999999"
    // saturates on reading and stays at the maximum, and "-2147483648" gives min + 1.
    const Row rows[] = {
        { "2147483647", std::numeric_limits<int>::max() },
        { "2147483646", std::numeric_limits<int>::max() },
        { "99999999999", std::numeric_limits<int>::max() },
        { "-2147483648", std::numeric_limits<int>::min() + 1 },
        { "-5", -4 },
        { "41", 42 },
    };

    for (const auto& row : rows)
    {
        auto p = makeProcessor();
        auto xml = stateOf (*p);
        xml->setAttribute ("Parameter", row.stored);
        restore (*p, *xml);
        EXPECT_EQ (stateOf (*p)->getIntAttribute ("Parameter"), row.written) << row.stored;
    }

    // Once there, it stays.
    auto p = makeProcessor();
    p->setSaveCounter (std::numeric_limits<int>::max());
    // The second increment from the maximum returns the maximum again, showing the counter does
    // not wrap.
    p->incrementSaveCounter();
    EXPECT_EQ (p->incrementSaveCounter(), std::numeric_limits<int>::max());
}

TEST (NumberText, HostileSettingsNumbersFallBackOrClamp)
{
    struct Row { juce::String text; double scale; float brightness; };
    // Per the rows, a non-finite WindowSize falls back to scale 1.0, while finite ones clamp into
    // [0.5, 2.0] ("3" gives 2.0, "-0" gives 0.5). Brightness is 0 except for "3", which gives 0.5.
    const Row rows[] = {
        { "1e99999999999", 1.0, 0.0f },
        { "1e4294967297", 1.0, 0.0f },
        { "-1e4294967297", 1.0, 0.0f },
        { hugeInteger, 1.0, 0.0f },
        { "1e-99999999999", 0.5, 0.0f },
        { "nan", 1.0, 0.0f },
        { "-0", 0.5, 0.0f },
        { "0x1A", 0.5, 0.0f },
        { "3", 2.0, 0.5f },
    };

    vorlan::PluginSettings settings ("Murmel", "Quenlow");
    const auto productFile = juce::File (settings.getProductSettingsFile());

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text.substring (0, 40).toStdString());
        juce::XmlElement xml ("Murmel_GLOBAL_SETTINGS");
        xml.setAttribute ("Brightness", row.text);
        xml.setAttribute ("WindowSize", row.text);
        // The raw texts go straight into the product settings file, and loadProductSettings
        // rereads the file before both the direct read and the new processor.
        ASSERT_TRUE (xml.writeTo (productFile));

        settings.loadProductSettings (true);
        const auto read = settings.getProductDouble ("WindowSize", 1.0);
        // getProductDouble is not clamped here; the check accepts infinity, NaN or a small number,
        // so a large finite misreading of an out-of-range text would fail.
        EXPECT_TRUE (std::isinf (read) || std::isnan (read) || std::abs (read) < 10.0) << read;

        auto p = makeProcessor();
        EXPECT_DOUBLE_EQ (p->uiScale, row.scale);
        EXPECT_FLOAT_EQ (p->brightness, row.brightness);
    }
}
