/*
 * Checks the per-kind helpers that turn a plain value into display text, read typed text back into
 * a plain value, and build the range between plain and normalised values. Each parameterised suite
 * runs one table of cases through one helper. The remaining tests cover which kinds ignore the
 * given start and end, the guard on non-positive values for the logarithmic kinds, and a text
 * round trip through the range for kind 10.
 */
#include <gtest/gtest.h>

#include "ParameterKinds.h"

#include <cmath>
#include <ostream>
#include <string>

using vorlan::getTextToValueFunction;
using vorlan::getValueToTextFunction;
using vorlan::makeParameterRange;

namespace
{
struct TextCase
{
    int kind;
    float plain;
    const char* expected;
};

// gtest prints a failing parameter through this operator, so the report names the kind, input and
// expected text instead of dumping raw bytes.
std::ostream& operator<< (std::ostream& os, const TextCase& c)
{
    return os << "kind " << c.kind << ", plain " << c.plain << " -> \"" << c.expected << "\"";
}

struct ParseCase
{
    int kind;
    const char* text;
    float expected;
};

std::ostream& operator<< (std::ostream& os, const ParseCase& c)
{
    return os << "kind " << c.kind << ", \"" << c.text << "\" -> " << c.expected;
}

struct MappingCase
{
    int kind;
    float start, end;
    float normalised;
    float plain;
};

std::ostream& operator<< (std::ostream& os, const MappingCase& c)
{
    return os << "kind " << c.kind << " [" << c.start << ", " << c.end << "], normalised " << c.normalised
              << " <-> plain " << c.plain;
}
} // namespace

//==============================================================================
class ParameterKindsText : public ::testing::TestWithParam<TextCase> {};

TEST_P (ParameterKindsText, FormatsThePlainValue)
{
    const auto& c = GetParam();
    // The other two arguments must not change the text.
    EXPECT_EQ (getValueToTextFunction (c.kind) (c.plain, 0.123f, 3).toStdString(), std::string (c.expected));
}

// Kind 1 shows (plain − 0.5) × 200 with a sign, so 0.25 gives -50%. Kind 2 turns 20·log10(2) ≈
// 6.02 into 6.0 dB, shows exact zero as -inf, and shows anything below its floor, negatives
// included, as -100.0 dB; kind 3 has no -inf case. Kind 4 uses kHz for 999.5 as well and adds
// decimals as values shrink. Kinds 8, 10 and 11 truncate towards zero, so 0.4 shows as 0R rather
// than Center and 0.5 as +0 rather than off.
INSTANTIATE_TEST_SUITE_P (ParameterKinds, ParameterKindsText, ::testing::Values (
    // Whole percent, truncated not rounded: 0.53f * 100 is 52.999996.
    TextCase { 0, 0.5f, "50%" }, TextCase { 0, 1.0f, "100%" }, TextCase { 0, 0.999f, "99%" }, TextCase { 0, 0.53f, "52%" },
    TextCase { 1, 0.0f, "-100%" }, TextCase { 1, 0.25f, "-50%" }, TextCase { 1, 0.5f, "off" },
    TextCase { 1, 0.75f, "+50%" }, TextCase { 1, 1.0f, "+100%" },
    TextCase { 2, 1.0f, "0.0 dB" }, TextCase { 2, 2.0f, "6.0 dB" }, TextCase { 2, 0.0f, "-inf" },
    TextCase { 2, 1.0e-6f, "-100.0 dB" }, TextCase { 2, -0.5f, "-100.0 dB" },
    TextCase { 3, 0.5f, "-6.0 dB" }, TextCase { 3, 0.0f, "-100.0 dB" },
    TextCase { 4, 1000.0f, "1.0kHz" }, TextCase { 4, 999.5f, "1.0kHz" }, TextCase { 4, 440.0f, "440Hz" },
    TextCase { 4, 12.5f, "12.50Hz" }, TextCase { 4, 0.05f, "0.050Hz" }, TextCase { 5, 15000.0f, "15.0kHz" },
    TextCase { 6, 2.5f, "+2.5" }, TextCase { 6, -2.5f, "-2.5" }, TextCase { 6, 0.0f, "0.0" },
    TextCase { 7, 3.14f, "3.1" },
    TextCase { 8, 50.0f, "50R" }, TextCase { 8, -30.7f, "30L" }, TextCase { 8, 0.0f, "Center" }, TextCase { 8, 0.4f, "0R" },
    TextCase { 9, 0.0f, "mono" }, TextCase { 9, 0.5f, "off" }, TextCase { 9, 1.0f, "wide" }, TextCase { 9, 0.25f, "25%" },
    TextCase { 10, 12.7f, "+12" }, TextCase { 10, -12.7f, "-12" }, TextCase { 10, 0.0005f, "off" }, TextCase { 10, 0.5f, "+0" },
    TextCase { 11, -150.5f, "-150" }, TextCase { 11, 0.0f, "off" },
    // Kinds outside 0..11 show the plain number with two decimals.
    TextCase { 12, 3.14159f, "3.14" }, TextCase { -1, -7.0f, "-7.00" }));

//==============================================================================
class ParameterKindsParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P (ParameterKindsParse, ReadsAPlainValue)
{
    const auto& c = GetParam();
    const auto result = getTextToValueFunction (c.kind) (juce::String (c.text));
    // The tolerance scales with the expected magnitude but is never below 1.0e-4: for 1500 it is
    // 0.15, for 0.5 it is 1.0e-4.
    EXPECT_NEAR (result, c.expected, 1.0e-4f * std::max (1.0f, std::abs (c.expected)));
}

// Kind 0 does not clamp, so 150% reads as 1.5. Kind 2 turns decibels back into gain, 10^(6/20) ≈
// 1.99526, and its -100 floor reads as 0. Only a lower-case k multiplies by 1000, so 1.5KHz reads
// as 1.5, and only an upper-case L negates a pan. Kind 9 reads its words as 0. The rows for kinds
// 10 and 11 expect 0.0001 past the whole number, and the scaled tolerance (0.0012 at 12) also
// accepts the whole number.
INSTANTIATE_TEST_SUITE_P (ParameterKinds, ParameterKindsParse, ::testing::Values (
    ParseCase { 0, "50%", 0.5f }, ParseCase { 0, "50", 0.5f }, ParseCase { 0, "150%", 1.5f }, ParseCase { 0, "loud", 0.0f },
    // JUCE reads "nan" as a NaN; it must not reach the parameter.
    ParseCase { 0, "nan", 0.0f }, ParseCase { 8, "nan", 0.0f }, ParseCase { 4, "nan", 0.0f },
    ParseCase { 1, "+50%", 0.75f }, ParseCase { 1, "-50%", 0.25f }, ParseCase { 1, "off", 0.5f },
    ParseCase { 2, "-inf", 0.0f }, ParseCase { 2, "6", 1.99526f }, ParseCase { 2, "0 dB", 1.0f }, ParseCase { 2, "-100", 0.0f },
    ParseCase { 3, "-6", 0.501187f },
    ParseCase { 4, "1.5kHz", 1500.0f }, ParseCase { 4, "1.5k", 1500.0f }, ParseCase { 4, "1.5KHz", 1.5f },
    ParseCase { 5, "440Hz", 440.0f },
    ParseCase { 6, "+2.5", 2.5f }, ParseCase { 7, "3.1", 3.1f },
    ParseCase { 8, "30L", -30.0f }, ParseCase { 8, "30R", 30.0f }, ParseCase { 8, "30", 30.0f },
    ParseCase { 8, "30l", 30.0f }, ParseCase { 8, "Center", 0.0f },
    ParseCase { 9, "mono", 0.0f }, ParseCase { 9, "off", 0.0f }, ParseCase { 9, "wide", 0.0f }, ParseCase { 9, "25%", 0.25f },
    ParseCase { 10, "+12", 12.0001f }, ParseCase { 10, "-12", -12.0001f }, ParseCase { 10, "off", 0.0f },
    ParseCase { 11, "-150", -150.0001f },
    ParseCase { 12, "3.5 units", 3.5f }));

//==============================================================================
class ParameterKindsMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P (ParameterKindsMapping, MapsBothWays)
{
    const auto& c = GetParam();
    const auto range = makeParameterRange (c.kind, c.start, c.end);
    // Plain values get a tolerance scaled by magnitude. Normalised values stay within 0..1 and get
    // a fixed 1.0e-5.
    const auto tolerance = 1.0e-4f * std::max (1.0f, std::abs (c.plain));

    EXPECT_NEAR (range.convertFrom0to1 (c.normalised), c.plain, tolerance);
    EXPECT_NEAR (range.convertTo0to1 (c.plain), c.normalised, 1.0e-5f);
}

// Kind 3 at 0.5 gives the geometric mean √(20 × 20000) ≈ 632.4555, and kind 4 at 1/3 gives 20 ×
// 1000^(1/3) = 200. Both kind 5 rows fit start + span × n⁴: 16 × 0.0625 = 1 and 20 + 20000 ×
// 0.0625 = 1270. Kind 7 fits a square law, 4 × 0.25 = 1. Kinds 8 and 10 span a fixed -100..100, so
// 0.25 gives -50 and 0.75 gives 50.
INSTANTIATE_TEST_SUITE_P (ParameterKinds, ParameterKindsMapping, ::testing::Values (
    MappingCase { 0, 0.0f, 1.0f, 0.3f, 0.3f },
    // Gain crossing unity: a square law below the middle, a line above it.
    MappingCase { 2, 0.0f, 2.0f, 0.5f, 1.0f }, MappingCase { 2, 0.0f, 2.0f, 0.0f, 0.0f },
    MappingCase { 2, 0.0f, 2.0f, 0.25f, 0.25f }, MappingCase { 2, 0.0f, 2.0f, 0.75f, 1.5f },
    MappingCase { 2, 0.0f, 2.0f, 1.0f, 2.0f },
    MappingCase { 2, 0.0f, 1.0f, 0.5f, 0.25f },        // square law over the whole span
    MappingCase { 2, 1.0f, 100.0f, 0.5f, 10.0f },      // logarithmic from unity up
    MappingCase { 3, 20.0f, 20000.0f, 0.5f, 632.4555f },
    MappingCase { 4, 20.0f, 20000.0f, 1.0f / 3.0f, 200.0f },
    MappingCase { 5, 0.0f, 16.0f, 0.5f, 1.0f }, MappingCase { 5, 20.0f, 20020.0f, 0.5f, 1270.0f },
    MappingCase { 6, -1.0f, 3.0f, 0.25f, 0.0f },
    MappingCase { 7, 0.0f, 4.0f, 0.5f, 1.0f },
    MappingCase { 8, 0.0f, 1.0f, 0.25f, -50.0f }, MappingCase { 10, 0.0f, 1.0f, 0.75f, 50.0f },
    // Kind 11 spreads the normalised values linearly over -200..0.
    MappingCase { 11, 0.0f, 1.0f, 0.0f, -200.0f }, MappingCase { 11, 0.0f, 1.0f, 0.5f, -100.0f },
    MappingCase { 11, 0.0f, 1.0f, 1.0f, 0.0f },
    MappingCase { 12, 10.0f, 20.0f, 0.5f, 15.0f }, MappingCase { -3, -4.0f, 4.0f, 0.75f, 2.0f }));

// Every kind is built with 5..7. The first loop lists the kinds with a fixed span and a zero
// interval, meaning no snapping; the second lists the kinds that take start and end as given.
TEST (ParameterKindsRange, FixedSpansIgnoreStartAndEnd)
{
    struct Row { int kind; float start, end; };
    for (const auto& row : { Row { 0, 0.0f, 1.0f }, Row { 1, 0.0f, 1.0f }, Row { 8, -100.0f, 100.0f },
                             Row { 9, 0.0f, 1.0f }, Row { 10, -100.0f, 100.0f }, Row { 11, -200.0f, 0.0f } })
    {
        const auto range = makeParameterRange (row.kind, 5.0f, 7.0f);
        EXPECT_EQ (range.start, row.start) << "kind " << row.kind;
        EXPECT_EQ (range.end, row.end) << "kind " << row.kind;
        EXPECT_EQ (range.interval, 0.0f) << "kind " << row.kind;
    }

    for (const int kind : { 2, 3, 4, 5, 6, 7, 12 })
    {
        const auto range = makeParameterRange (kind, 5.0f, 7.0f);
        EXPECT_EQ (range.start, 5.0f) << "kind " << kind;
        EXPECT_EQ (range.end, 7.0f) << "kind " << kind;
    }
}

TEST (ParameterKindsRange, LogarithmicKindsMapNonPositiveValuesToZero)
{
    // Without the guard the logarithm of a non-positive value would give a NaN.
    for (const int kind : { 3, 4 })
    {
        // Both 0 and -5 lie below start, and each is expected at the bottom of the normalised
        // range.
        const auto range = makeParameterRange (kind, 20.0f, 20000.0f);
        EXPECT_EQ (range.convertTo0to1 (0.0f), 0.0f) << "kind " << kind;
        EXPECT_EQ (range.convertTo0to1 (-5.0f), 0.0f) << "kind " << kind;
    }
}

TEST (ParameterKindsRange, ShownTextSurvivesTheRoundTripThroughTheRange)
{
    // A typed whole offset must show as itself after passing through the normalised value.
    const auto range = makeParameterRange (10, 0.0f, 0.0f);
    const auto toText = getValueToTextFunction (10);
    const auto fromText = getTextToValueFunction (10);

    for (int i = -100; i <= 100; ++i)
    {
        const auto typed = (i > 0 ? "+" : "") + juce::String (i);
        const auto normalised = range.convertTo0to1 (fromText (typed));
        // The text is formatted from the plain value after the float round trip, and kind 10
        // truncates. A value landing just short of a whole number would therefore show the next
        // whole number towards zero.
        const auto shown = toText (range.convertFrom0to1 (normalised), normalised, 0);
        EXPECT_EQ (shown.toStdString(), i == 0 ? std::string ("off") : typed.toStdString());
    }
}
