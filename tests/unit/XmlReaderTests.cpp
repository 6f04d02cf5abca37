#include <gtest/gtest.h>

#include "HostTexts.h"
#include "HostileInput.h"
#include "Utf8Text.h"
#include "XmlReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// JUCE's XML parser reads past the end of text that ends inside a multi-byte UTF-8
// sequence. These tests run every input from an exactly sized heap buffer, so an
// AddressSanitizer build reports any read past the end.

using vorlan::Utf8Text;
using vorlan::XmlReader;

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    Bytes bytesOf (const std::string& s) { return Bytes (s.begin(), s.end()); }

    /** A second, independent decision on UTF-8: decode each sequence to its code point and
        refuse it when it is cut off, longer than the shortest form, a surrogate or beyond
        U+10FFFF. */
    bool referenceIsValidUtf8 (const std::uint8_t* bytes, size_t size)
    {
        size_t i = 0;

        while (i < size)
        {
            const auto lead = bytes[i];
            int length = 0;
            std::uint32_t codePoint = 0;

            if (lead < 0x80)                { length = 1; codePoint = lead; }
            else if ((lead >> 5) == 0x06)   { length = 2; codePoint = lead & 0x1fu; }
            else if ((lead >> 4) == 0x0e)   { length = 3; codePoint = lead & 0x0fu; }
            else if ((lead >> 3) == 0x1e)   { length = 4; codePoint = lead & 0x07u; }
            else                            return false;

            if (i + (size_t) length > size)
                return false;

            for (int k = 1; k < length; ++k)
            {
                const auto c = bytes[i + (size_t) k];

                if ((c >> 6) != 0x02)
                    return false;

                codePoint = (codePoint << 6) | (c & 0x3fu);
            }

            const std::uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };

            if (codePoint < smallest[length] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
                return false;

            i += (size_t) length;
        }

        return true;
    }

    bool referenceIsValidUtf8 (const Bytes& bytes) { return referenceIsValidUtf8 (bytes.data(), bytes.size()); }

    /** JUCE's binary XML form around arbitrary text bytes (as copyXmlToBinary lays it out). */
    Bytes binaryForm (const Bytes& text)
    {
        Bytes out;
        const auto put = [&out] (std::uint32_t v) { for (int k = 0; k < 4; ++k) out.push_back ((std::uint8_t) (v >> (8 * k))); };
        put (XmlReader::binaryXmlMagic);
        put ((std::uint32_t) text.size());
        out.insert (out.end(), text.begin(), text.end());
        out.push_back (0);
        return out;
    }

    /** In the test process's own home folder: test cases run in parallel processes. */
    juce::File scratchFile()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("murmel-xml-reader-test.xml");
    }

    /** Every form of the reader on the same text bytes, each from a buffer of exactly the
        text's size (plus the zero a juce::String or the binary form carries). Returns
        how many forms produced an element. */
    int parseEveryWay (const Bytes& text)
    {
        int parsed = 0;

        {
            auto exact = std::make_unique<std::uint8_t[]> (text.size() + 1);
            std::copy (text.begin(), text.end(), exact.get());
            parsed += XmlReader::parseUtf8 (exact.get(), text.size()) != nullptr;
        }

        const auto binary = binaryForm (text);
        parsed += XmlReader::parseBinary (binary.data(), (int) binary.size()) != nullptr;

        // The juce::String holds the raw bytes (cut at a zero), valid or not.
        parsed += XmlReader::parseText (juce::String::fromUTF8 (reinterpret_cast<const char*> (text.data()), (int) text.size())) != nullptr;

        const auto file = scratchFile();
        file.replaceWithData (text.data(), text.size());
        parsed += XmlReader::parseFile (file) != nullptr;
        return parsed;
    }

    Bytes withoutFirstZero (const Bytes& text)
    {
        return Bytes (text.begin(), std::find (text.begin(), text.end(), (std::uint8_t) 0));
    }
}

//==============================================================================
#if defined (__SANITIZE_ADDRESS__)
// What the reader guards against, shown where it can be seen: JUCE's own parser on four
// bytes that end in a cut-off lead byte reads past its buffer. Should a JUCE update mend
// this, the test says so, and the guard may go.
TEST (XmlReader, JuceParserReadsPastCutOffText)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const char bytes[] = { '<', 'M', (char) 0xec };

    EXPECT_DEATH ({
        const auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (bytes, 3));
        std::fprintf (stderr, "parsed: %d\n", xml != nullptr);
    }, "heap-buffer-overflow");

    EXPECT_EQ (XmlReader::parseText (juce::String::fromUTF8 (bytes, 3)), nullptr);
}
#endif

TEST (XmlReader, Utf8DecisionsTable)
{
    struct Row { const char* what; Bytes bytes; bool valid; };
    const Row rows[] = {
        { "empty", {}, true },
        { "ascii", bytesOf ("<a b=\"c\"/>"), true },
        { "two bytes", { 0xc3, 0xa9 }, true },
        { "three bytes", { 0xe2, 0x82, 0xac }, true },
        { "four bytes", { 0xf0, 0x9f, 0x98, 0x80 }, true },
        { "last code point", { 0xf4, 0x8f, 0xbf, 0xbf }, true },
        { "below the surrogates", { 0xed, 0x9f, 0xbf }, true },
        { "above the surrogates", { 0xee, 0x80, 0x80 }, true },
        { "cut-off lead", { '<', 'M', 0xec }, false },
        { "cut-off two of three", { 0xe2, 0x82 }, false },
        { "cut-off three of four", { 0xf0, 0x9f, 0x98 }, false },
        { "lead then ascii", { 0xc3, 'A' }, false },
        { "lead then zero", { 0xc3, 0x00 }, false },
        { "stray continuation", { 'a', 0x80, 'b' }, false },
        { "overlong slash C0", { 0xc0, 0xaf }, false },
        { "overlong C1", { 0xc1, 0xbf }, false },
        { "overlong three", { 0xe0, 0x80, 0xaf }, false },
        { "overlong four", { 0xf0, 0x80, 0x80, 0xaf }, false },
        { "high surrogate", { 0xed, 0xa0, 0x80 }, false },
        { "low surrogate", { 0xed, 0xbf, 0xbf }, false },
        { "beyond U+10FFFF", { 0xf4, 0x90, 0x80, 0x80 }, false },
        { "F5 lead", { 0xf5, 0x80, 0x80, 0x80 }, false },
        { "FE", { 0xfe }, false },
        { "FF", { 0xff }, false },
        { "five-byte form", { 0xf8, 0x88, 0x80, 0x80, 0x80 }, false },
    };

    for (const auto& row : rows)
    {
        EXPECT_EQ (Utf8Text::isValid (row.bytes.data(), row.bytes.size()), row.valid) << row.what;
        EXPECT_EQ (referenceIsValidUtf8 (row.bytes), row.valid) << row.what << " (reference)";
    }
}

// The host tests hand texts at the documented limit to both entry layers.
static_assert (Utf8Text::maxHostTextBytes == maxHostTextBytes);

TEST (Utf8Text, HostTextIsReadOnlyUpToItsLimitAndItsZero)
{
    constexpr size_t limit = 8;

    // Each from a heap buffer of exactly its bytes: a read past them is reported by the
    // address build.
    const auto check = [] (const std::string& bytes, size_t maxBytes)
    {
        const auto exact = std::make_unique<char[]> (bytes.size());
        std::memcpy (exact.get(), bytes.data(), bytes.size());
        return Utf8Text::isValidHostText (exact.get(), maxBytes);
    };

    EXPECT_TRUE (check (std::string ("\0", 1), limit));
    EXPECT_TRUE (check (std::string ("12345678\0", 9), limit));
    EXPECT_TRUE (check (std::string ("1234\xc3\xa9" "7\0", 8), limit));
    EXPECT_TRUE (check (std::string ("0.5\0\xc0\x80", 6), limit)); // what follows the zero is not the text's
    EXPECT_FALSE (check ("123456789", limit));                      // no zero within limit + 1 bytes
    EXPECT_FALSE (check (std::string ("123456789\0", 10), limit));
    EXPECT_FALSE (check (std::string ("0.5\xc0\x80\0", 6), limit));
    EXPECT_FALSE (check (std::string ("0.5\xe2\x82\0", 6), limit));
    EXPECT_FALSE (check (std::string ("\0", 1), (size_t) -1));
    EXPECT_FALSE (Utf8Text::isValidHostText (nullptr));
    EXPECT_TRUE (Utf8Text::isValidHostText ("0.5"));
}

TEST (XmlReader, Utf8DecisionAgreesWithTheReferenceOnEveryShortSequence)
{
    // Every sequence of one to three bytes, and every four-byte sequence whose last two
    // bytes come from the boundary values; each from a heap buffer of exactly its size.
    const std::uint8_t edges[] = { 0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc2, 0xe0, 0xf0, 0xf4, 0xff };
    std::unique_ptr<std::uint8_t[]> exact[5];

    for (size_t n = 1; n <= 4; ++n)
        exact[n] = std::make_unique<std::uint8_t[]> (n);

    size_t mismatches = 0;

    const auto check = [&] (size_t n)
    {
        const auto* b = exact[n].get();

        if (Utf8Text::isValid (b, n) != referenceIsValidUtf8 (b, n) && ++mismatches < 10)
            ADD_FAILURE() << "differs on " << juce::String::toHexString (b, (int) n);
    };

    for (int a = 0; a < 256; ++a)
    {
        for (size_t n = 1; n <= 4; ++n)
            exact[n][0] = (std::uint8_t) a;

        check (1);

        for (int b = 0; b < 256; ++b)
        {
            exact[2][1] = exact[3][1] = exact[4][1] = (std::uint8_t) b;
            check (2);

            for (int c = 0; c < 256; ++c)
            {
                exact[3][2] = (std::uint8_t) c;
                check (3);
            }

            if (a >= 0xf0)
            {
                for (auto c : edges)
                {
                    for (auto d : edges)
                    {
                        exact[4][2] = c;
                        exact[4][3] = d;
                        check (4);
                    }
                }
            }
        }
    }

    EXPECT_EQ (mismatches, 0u);
}

TEST (XmlReader, Utf8DecisionIsTheSameAtEveryPlaceInAsciiText)
{
    // ASCII is skipped eight bytes at a time: each sequence, after 0 to 17 ASCII bytes and
    // before 0 to 9, from a heap buffer of exactly its size, so a read past it is reported.
    const Bytes sequences[] = {
        { 0xc3, 0xa9 }, { 0xf0, 0x9f, 0x98, 0x80 }, { 0xe2, 0x82 }, { 0x80 }, { 0xff },
        { 0xc0, 0xaf }, { 0xed, 0xa0, 0x80 }, { 0xf4, 0x90, 0x80, 0x80 }, { 0xc3, 'A' },
    };

    for (const auto& sequence : sequences)
    {
        for (size_t before = 0; before <= 17; ++before)
        {
            for (size_t after = 0; after <= 9; ++after)
            {
                Bytes bytes (before, 'a');
                bytes.insert (bytes.end(), sequence.begin(), sequence.end());
                bytes.insert (bytes.end(), after, 'z');

                const auto exact = std::make_unique<std::uint8_t[]> (bytes.size());
                std::memcpy (exact.get(), bytes.data(), bytes.size());

                EXPECT_EQ (Utf8Text::isValid (exact.get(), bytes.size()), referenceIsValidUtf8 (bytes))
                    << juce::String::toHexString (bytes.data(), (int) bytes.size());
            }
        }
    }
}

TEST (XmlReader, ValidTextParsesInEveryFormAsJuceParsesIt)
{
    // Non-ASCII in names and values, as a user's preset path would carry it.
    const std::string text = "<Murmel_SETTINGS Mix=\"0.25\" Preset=\"/Gr\xc3\xb6\xc3\x9f" "e/\xe2\x82\xac \xf0\x9f\x98\x80.qnp\"/>";
    const auto expected = juce::XmlDocument::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (expected, nullptr);

    const auto same = [&expected] (const std::unique_ptr<juce::XmlElement>& xml)
    {
        return xml != nullptr && xml->isEquivalentTo (expected.get(), false);
    };

    const auto bytes = bytesOf (text);
    EXPECT_TRUE (same (XmlReader::parseUtf8 (text.data(), text.size())));
    EXPECT_TRUE (same (XmlReader::parseText (juce::String::fromUTF8 (text.data(), (int) text.size()))));

    const auto binary = binaryForm (bytes);
    EXPECT_TRUE (same (XmlReader::parseBinary (binary.data(), (int) binary.size())));

    // JUCE's own binary form of the element, and what JUCE's reader makes of it.
    juce::MemoryBlock juceBinary;
    juce::AudioProcessor::copyXmlToBinary (*expected, juceBinary);
    EXPECT_TRUE (same (XmlReader::parseBinary (juceBinary.getData(), (int) juceBinary.getSize())));
    EXPECT_TRUE (same (juce::AudioProcessor::getXmlFromBinary (juceBinary.getData(), (int) juceBinary.getSize())));

    // A file with and without a byte-order mark, and with a declaration.
    const auto file = scratchFile();
    file.replaceWithData (text.data(), text.size());
    EXPECT_TRUE (same (XmlReader::parseFile (file)));
    for (const auto& prefix : { std::string ("\xef\xbb\xbf"), std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") })
    {
        const auto withPrefix = prefix + text;
        file.replaceWithData (withPrefix.data(), withPrefix.size());
        EXPECT_TRUE (same (XmlReader::parseFile (file))) << prefix;
    }
    file.deleteFile();

    // Binary data announcing more text than it holds was cut short by its host: refused,
    // even when what is there parses. Text ends at a zero; what follows is never looked at.
    auto longer = binary;
    longer[4] = 0xff;
    EXPECT_NE (juce::AudioProcessor::getXmlFromBinary (longer.data(), (int) longer.size()), nullptr);
    EXPECT_EQ (XmlReader::parseBinary (longer.data(), (int) longer.size()), nullptr);
    auto trailing = bytes;
    trailing.push_back (0);
    trailing.push_back (0xff); // after the zero: never looked at
    EXPECT_TRUE (same (XmlReader::parseUtf8 (trailing.data(), trailing.size())));
}

TEST (XmlReader, ReferencesOnlyJuceWritesReadBackAsJuceReadThem)
{
    // A juce::String holds whatever CharPointer_UTF8 decodes, unchecked: besides the
    // control characters, U+FFFE and U+FFFF, the surrogates (a folder named with ED A0 80)
    // and code points beyond U+10FFFF up to U+3FFFFF (a lead byte's four low bits and
    // three continuation bytes). JUCE writes each as a decimal reference XML forbids, and
    // its own reader made it back into the bytes CharPointer_UTF8::write gives: the same
    // bytes come back here, in attribute values and in text. Forms JUCE never writes (hex,
    // a leading zero, beyond U+3FFFFF) are refused. In CDATA sections, comments and
    // processing instructions nothing is read as a reference.
    struct Row { const char* text; const char* bytes; }; // bytes null: refused
    const Row rows[] = {
        { "&#1;", "\x01" },
        { "&#31;", "\x1f" },
        { "&#65534;", "\xef\xbf\xbe" },
        { "&#65535;", "\xef\xbf\xbf" },
        { "&#55295;", "\xed\x9f\xbf" },                 // below the surrogates: a character
        { "&#55296;", "\xed\xa0\x80" },
        { "&#56320;", "\xed\xb0\x80" },
        { "&#57343;", "\xed\xbf\xbf" },
        { "&#57344;", "\xee\x80\x80" },                 // above them: a character, the reader's marker
        { "&#1114111;", "\xf4\x8f\xbf\xbf" },           // the last character
        { "&#1114112;", "\xf4\x90\x80\x80" },
        { "&#2097152;", "\xf8\x80\x80\x80" },
        { "&#4194303;", "\xff\xbf\xbf\xbf" },
        { "&#55296;&#56320;", "\xed\xa0\x80\xed\xb0\x80" },
        { "&#55296;1;", "\xed\xa0\x80" "1;" },
        { "a&#1114112;b&#1;c", "a\xf4\x90\x80\x80" "b\x01" "c" },
        { "\xee\x80\x80" "55296;", "\xee\x80\x80" "55296;" },
        { "\xee\x80\x80&#55296;\xee\x80\x80", "\xee\x80\x80\xed\xa0\x80\xee\x80\x80" },
        { "&#57344;&#4194303;&#xE000;", "\xee\x80\x80\xff\xbf\xbf\xbf\xee\x80\x80" },
        { "&#0;", nullptr },
        { "&#01;", nullptr },
        { "&#x1;", nullptr },
        { "&#xD800;", nullptr },
        { "&#xd800;", nullptr },
        { "&#x110000;", nullptr },
        { "&#055296;", nullptr },
        { "&#01114112;", nullptr },
        { "&#065535;", nullptr },
        { "&#4194304;", nullptr },
        { "&#4294967297;", nullptr },                   // 2^32 + 1, no way round to 1
        { "&#99999999999999999999;", nullptr },
        { "&#+55296;", nullptr },
        { "&#-55296;", nullptr },
        { "&#55296", nullptr },
    };

    const auto bytesOf = [] (const juce::String& s) { return std::string (s.toRawUTF8()); };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        const std::string reference = row.text;
        const std::string inValue = "<a x=\"" + reference + "\"/>";
        const std::string inText = "<a>" + reference + "</a>";
        const auto value = XmlReader::parseUtf8 (inValue.data(), inValue.size());
        const auto text = XmlReader::parseUtf8 (inText.data(), inText.size());

        if (row.bytes == nullptr)
        {
            EXPECT_EQ (value, nullptr);
            EXPECT_EQ (text, nullptr);
        }
        else
        {
            ASSERT_NE (value, nullptr);
            ASSERT_NE (text, nullptr);
            EXPECT_EQ (bytesOf (value->getStringAttribute ("x")), row.bytes);
            EXPECT_EQ (bytesOf (text->getAllSubText()), row.bytes);

            // JUCE's own reader, as the previous release read the same text.
            const auto juceValue = juce::XmlDocument::parse (juce::String::fromUTF8 (inValue.data(), (int) inValue.size()));
            ASSERT_NE (juceValue, nullptr);
            EXPECT_EQ (bytesOf (juceValue->getStringAttribute ("x")), row.bytes);
        }

        const std::string kept = "<a><![CDATA[" + reference + "]]><!--" + reference + "--><?p " + reference + "?></a>";
        const auto read = XmlReader::parseUtf8 (kept.data(), kept.size());
        ASSERT_NE (read, nullptr);
        EXPECT_EQ (bytesOf (read->getAllSubText()), reference);
    }
}

TEST (XmlReader, AValueCountsTheBytesItHolds)
{
    // The limit counts a value's own bytes, whatever form its characters take in the text:
    // "&#1;" is one byte, "&#1114112;" four, the reader's marker character three.
    const auto limit = XmlReader::maxValueBytes;
    const auto times = [] (const std::string& piece, size_t count) { return repeated (piece, (int) count); };

    struct Row { const char* what; std::string value; size_t bytes; };
    const Row rows[] = {
        { "plain", std::string (limit, 'v'), limit },
        { "plain, one byte more", std::string (limit + 1, 'v'), limit + 1 },
        { "control characters", times ("&#1;", limit), limit },
        { "control characters, one byte more", times ("&#1;", limit) + "v", limit + 1 },
        { "control characters, one more", times ("&#1;", limit + 1), limit + 1 },
        { "beyond U+10FFFF", times ("&#1114112;", limit / 4), limit },
        { "beyond U+10FFFF, one byte more", "v" + times ("&#1114112;", limit / 4), limit + 1 },
        { "surrogates and a marker", times ("&#55296;", limit / 3 - 1) + "\xee\x80\x80" "v", limit },
        { "markers, one byte more", times ("\xee\x80\x80", limit / 3) + "vv", limit + 1 },
        { "references to the marker", times ("&#57344;", limit / 3) + "v", limit },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);

        for (const auto& document : { "<a x=\"" + row.value + "\"/>", "<a>" + row.value + "</a>", "<a><b/>" + row.value + "<b/></a>" })
        {
            const auto xml = XmlReader::parseUtf8 (document.data(), document.size());

            if (row.bytes > limit)
            {
                EXPECT_EQ (xml, nullptr);
                continue;
            }

            ASSERT_NE (xml, nullptr);
            const auto value = xml->hasAttribute ("x") ? xml->getStringAttribute ("x") : xml->getAllSubText();
            EXPECT_EQ (std::strlen (value.toRawUTF8()), row.bytes);
        }
    }

    // A preset path of 262,145 control characters: a quarter of the limit.
    const auto path = "/" + times ("&#1;", 262145);
    const auto document = "<Murmel_SETTINGS Preset=\"" + path + "\"/>";
    const auto xml = XmlReader::parseUtf8 (document.data(), document.size());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (std::string (xml->getStringAttribute ("Preset").toRawUTF8()), "/" + std::string (262145, '\x01'));
}

TEST (XmlReader, NamesReadBackExactlyWhateverTheThreadReadBefore)
{
    // Names come back as written whatever the thread read before: names that share a hash
    // ("nooczw" and "nufbpa"), share a start, or are many (600 of them), in every text that
    // follows.
    const auto documentWith = [] (const std::vector<std::string>& names)
    {
        juce::XmlElement root ("Murmel_SETTINGS");

        for (size_t i = 0; i < names.size(); ++i)
        {
            // At most 100 attributes to an element, well within the reader's limit.
            auto* element = i < 100 ? &root : (i % 100 == 0 ? root.createNewChildElement ("Group") : root.getChildElement (root.getNumChildElements() - 1));
            element->setAttribute (juce::Identifier (names[i]), (int) i);
        }

        return root;
    };

    std::vector<std::string> many;

    for (int i = 0; i < 600; ++i)
        many.push_back ("name" + std::to_string (i * 7919 % 1000));

    const std::vector<std::vector<std::string>> texts {
        { "nooczw", "nufbpa" }, { "nufbpa", "nooczw" }, { "a", "ab", "abc", "b" }, { "abc", "ab", "a" },
        many, { "nooczw", "nufbpa", "Mix", "Balance" }, many,
    };

    for (const auto& names : texts)
    {
        const auto expected = documentWith (names);
        const auto text = expected.toString();
        const auto read = XmlReader::parseText (text);
        ASSERT_NE (read, nullptr) << text;
        EXPECT_TRUE (read->isEquivalentTo (&expected, false)) << text << "\nread back as\n" << read->toString();
    }
}

TEST (XmlReader, TextThatIsNotUtf8IsRefusedInEveryForm)
{
    const std::string element = "<Murmel_SETTINGS Mix=\"0.25\"/>";

    struct Row { const char* what; std::string text; };
    const Row rows[] = {
        { "cut-off lead after a tag start", std::string ("<M\xec") },
        { "cut-off element", std::string ("<Murmel_SETTINGS Mix=\"0.25\" Preset=\"\xc3") },
        { "cut-off lead after a whole element", element + "\xe2\x82" },
        { "overlong in a value", std::string ("<Murmel_SETTINGS Mix=\"0.25\" X=\"\xc0\xaf\"/>") },
        { "surrogate in a value", std::string ("<Murmel_SETTINGS Mix=\"0.25\" X=\"\xed\xa0\x80\"/>") },
        { "stray continuation in a name", std::string ("<Murmel_SETTINGS Mix=\"0.25\" \x80=\"1\"/>") },
        { "Latin-1 letter", std::string ("<Murmel_SETTINGS Mix=\"0.25\" Preset=\"Gr\xf6\xdf" "e\"/>") },
        { "beyond U+10FFFF", std::string ("<Murmel_SETTINGS Mix=\"0.25\" X=\"\xf4\x90\x80\x80\"/>") },
        { "UTF-16 with its mark", std::string ("\xff\xfe<\0a\0/\0>\0", 10) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        EXPECT_EQ (parseEveryWay (bytesOf (row.text)), 0);
    }

    // The same element with valid text parses every way: the refusals above come from
    // the bytes, not from the element.
    EXPECT_EQ (parseEveryWay (bytesOf (element)), 4);

    // Data too short for the binary header, or without the magic, is no state.
    const auto good = binaryForm (bytesOf (element));
    for (int size = 0; size <= 8; ++size)
        EXPECT_EQ (XmlReader::parseBinary (good.data(), size), nullptr) << size;

    auto wrongMagic = good;
    wrongMagic[0] ^= 1;
    EXPECT_EQ (XmlReader::parseBinary (wrongMagic.data(), (int) wrongMagic.size()), nullptr);
    auto negativeLength = good;
    negativeLength[7] = 0x80;
    EXPECT_EQ (XmlReader::parseBinary (negativeLength.data(), (int) negativeLength.size()), nullptr);
    EXPECT_EQ (XmlReader::parseBinary (nullptr, 100), nullptr);
    EXPECT_EQ (XmlReader::parseUtf8 (nullptr, 100), nullptr);
    EXPECT_EQ (XmlReader::parseFile (scratchFile().getSiblingFile ("murmel-missing-file.xml")), nullptr);
}

TEST (XmlReader, CutOffDocumentsAreRefusedInEveryForm)
{
    // JUCE's own parser takes many of these cuts (all those that stop inside the root's
    // start tag, between attributes or after an '=') for a whole element holding the
    // attributes before the cut; a host state cut there would reset the rest.
    const std::string documents[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Murmel_SETTINGS MidSide=\"0.0\" Mix=\"0.25\" Preset=\"/a&amp;b &#233;\" ParameterLock=\"Mix|Balance\"/>\n",
        "<Murmel_GLOBAL_SETTINGS Brightness = '0.25' CustomSamplesPath=\"/Gr\xc3\xb6\xc3\x9f" "e\" WindowSize=\"1.5\"   />",
        "<!-- before --><a x=\"1\"><b y=\"2\"/>text &lt; more<![CDATA[raw]]></a>\r\n",
    };

    bool juceTookACut = false;

    for (const auto& document : documents)
    {
        const auto bytes = bytesOf (document);
        const auto end = document.find_last_of ('>') + 1;
        EXPECT_EQ (parseEveryWay (bytes), 4) << document;

        for (size_t cut = 0; cut < end; ++cut)
        {
            const Bytes shorter (bytes.begin(), bytes.begin() + (long) cut);
            ASSERT_EQ (parseEveryWay (shorter), 0) << document.substr (0, cut);

            if (referenceIsValidUtf8 (shorter)) // JUCE's parser may safely be asked
                juceTookACut |= juce::XmlDocument::parse (juce::String::fromUTF8 ((const char*) shorter.data(), (int) shorter.size())) != nullptr;
        }

        // Blanks after the root's end change nothing.
        EXPECT_EQ (parseEveryWay (bytesOf (document + " \t\r\n")), 4);
    }

    scratchFile().deleteFile();
    EXPECT_TRUE (juceTookACut);
}

TEST (XmlReader, FuzzedTextNeverParsesUnlessValid)
{
    // Random bytes, mutations and every truncation of texts full of multi-byte
    // sequences, each through every form of the reader. An element may come out only
    // for valid UTF-8; under AddressSanitizer any read past a buffer fails the run.
    const std::string seeds[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Murmel_SETTINGS MidSide=\"0.0\" Mix=\"0.25\" Version=\"1.1.2\"/>\n",
        "<Murmel_SETTINGS Preset=\"/Gr\xc3\xb6\xc3\x9f" "e/\xe2\x82\xac\xf0\x9f\x98\x80\xed\x9f\xbf\xf4\x8f\xbf\xbf.qnp\" Mix=\"1\"/>",
        "<M\xec\x9d\x8c><\xea\xb0\x80 a=\"\xf0\x90\x80\x80\"/></M\xec\x9d\x8c>",
    };
    const std::uint8_t nasty[] = { 0x80, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0, 0xec, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff, 0x00, '<', '>', '"', '&' };

    std::mt19937 random (20261214);
    std::vector<Bytes> inputs;

    for (const auto& seed : seeds)
    {
        const auto bytes = bytesOf (seed);

        for (size_t n = 0; n <= bytes.size(); ++n)
            inputs.emplace_back (bytes.begin(), bytes.begin() + (long) n);

        for (int round = 0; round < 400; ++round)
        {
            auto mutated = bytes;

            for (int f = 0, flips = 1 + (int) (random() % 4); f < flips; ++f)
            {
                const auto at = random() % mutated.size();

                switch (random() % 4)
                {
                    case 0:  mutated[at] = nasty[random() % sizeof (nasty)]; break;
                    case 1:  mutated[at] = (std::uint8_t) random(); break;
                    case 2:  mutated.insert (mutated.begin() + (long) at, nasty[random() % sizeof (nasty)]); break;
                    default: mutated.erase (mutated.begin() + (long) at); break;
                }
            }

            if (random() % 2 == 0)
                mutated.resize (random() % (mutated.size() + 1));

            inputs.push_back (mutated);
        }
    }

    for (int round = 0; round < 600; ++round)
    {
        Bytes noise (random() % 48);

        for (auto& b : noise)
            b = (std::uint8_t) (random() % 2 == 0 ? random() : nasty[random() % sizeof (nasty)]);

        if (random() % 2 == 0)
            noise.insert (noise.begin(), { '<', 'M' });

        inputs.push_back (noise);
    }

    int parsedCount = 0;

    for (const auto& input : inputs)
    {
        const auto parsed = parseEveryWay (input);
        const auto seen = withoutFirstZero (input);

        if (parsed > 0)
        {
            ++parsedCount;
            ASSERT_TRUE (referenceIsValidUtf8 (seen)) << juce::String::toHexString (input.data(), (int) input.size());
            ASSERT_EQ (juce::String::fromUTF8 ((const char*) seen.data(), (int) seen.size()).trimEnd().getLastCharacter(), '>')
                << "an element from text that does not end in a tag";
        }

        ASSERT_EQ (Utf8Text::isValid (seen.data(), seen.size()), referenceIsValidUtf8 (seen))
            << juce::String::toHexString (input.data(), (int) input.size());
    }

    scratchFile().deleteFile();

    // The truncations include every whole seed, so some inputs must have parsed.
    EXPECT_GE (parsedCount, 3);
}

TEST (XmlReader, FuzzedDocumentsCostTimeInProportionToTheirSize)
{
    // Mutations of documents the product writes (each read back whole first) and of the
    // costly shapes, with random bytes and the tokens that steer a parser. Every text must
    // cost time in proportion to its size (a quadratic reader takes seconds on the larger
    // ones), and what the reader takes stays within its limits.
    juce::XmlElement state ("Murmel_SETTINGS");
    for (auto* name : { "MidSide", "Diffusion", "Pitch", "Balance", "Mix", "Bypass" })
        state.setAttribute (name, 0.25);
    state.setAttribute ("Version", "1.1.2");
    state.setAttribute ("Preset", juce::String::fromUTF8 ("/Gr\xc3\xb6\xc3\x9f" "e/\x01\x1f<&>\"'\xee\x80\x80\xef\xbf\xbf\xf0\x9f\x98\x80.qnp"));
    state.setAttribute ("ParameterLock", "Mix|Balance");
    juce::XmlElement settings ("Murmel_GLOBAL_SETTINGS");
    settings.setAttribute ("Brightness", 0.5);
    settings.setAttribute ("WindowSize", 1.25);
    juce::XmlElement feed ("QuenlowNews");
    feed.setAttribute ("Version", "1.2.0");
    feed.setAttribute ("Item", 3);

    std::vector<Bytes> seeds;

    for (const auto* element : { &state, &settings, &feed })
    {
        const auto text = element->toString();
        const auto read = XmlReader::parseText (text);
        ASSERT_NE (read, nullptr) << text;
        ASSERT_TRUE (read->isEquivalentTo (element, false)) << text;
        seeds.push_back (bytesOf (text.toStdString()));
    }

    for (const auto& shape : costlyDocuments ("Murmel_SETTINGS", "Mix=\"0.5\"", 64u << 10))
        seeds.push_back (bytesOf (shape.text));

    const std::vector<std::string> tokens { "<", ">", "&", "&#1;", "&#x1;", "&#57344;", "&amp;", "\"", "'", "=", " a=\"1\"",
                                            "<a>", "</a>", "<a/>", "<!DOCTYPE a [<!ENTITY e \"x\">]>", "<![CDATA[", "]]>",
                                            "<?p ", "?>", "<!--", "-->", "\xee\x80\x80", "\xef\xbb\xbf", "\xc3", "\0" };
    std::mt19937 random (20261215);
    double worstNsPerByte = 0.0;
    std::string worst;
    int taken = 0;

    const auto depthOf = [] (const juce::XmlElement& e, const auto& self) -> int
    {
        int deepest = 0;
        for (auto* c : e.getChildIterator())
            deepest = std::max (deepest, self (*c, self));
        return deepest + 1;
    };

    for (int round = 0; round < 3000; ++round)
    {
        auto input = seeds[random() % seeds.size()];

        for (int edits = 1 + (int) (random() % 6); edits > 0 && ! input.empty(); --edits)
        {
            const auto at = (long) (random() % input.size());

            switch (random() % 5)
            {
                case 0:  input[(size_t) at] = (std::uint8_t) random(); break;
                case 1:  { const auto& t = tokens[random() % tokens.size()]; input.insert (input.begin() + at, t.begin(), t.end() + (t.empty() ? 1 : 0)); break; }
                case 2:  input.erase (input.begin() + at, input.begin() + std::min ((long) input.size(), at + 1 + (long) (random() % 16))); break;
                case 3:  { const Bytes slice (input.begin() + at, input.begin() + std::min ((long) input.size(), at + (long) (random() % 64))); for (int k = 0; k < 8; ++k) input.insert (input.begin() + at, slice.begin(), slice.end()); break; }
                default: input.resize ((size_t) at); break;
            }
        }

        // Best of three, so that the test process being put aside once does not count.
        std::unique_ptr<juce::XmlElement> xml;
        double ns = 1.0e300;

        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const auto start = std::chrono::steady_clock::now();
            xml = XmlReader::parseUtf8 (input.data(), input.size());
            ns = std::min (ns, (double) std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - start).count());
        }

        // Smoothed over 16 KiB, so that a small text's fixed cost does not count: a cost
        // growing with the square of the size shows on the texts of 64 KiB and more.
        const auto perByte = ns / (double) (input.size() + (16u << 10));

        if (perByte > worstNsPerByte)
        {
            worstNsPerByte = perByte;
            worst = std::string (input.begin(), input.begin() + (long) std::min<size_t> (input.size(), 200));
        }

        if (xml != nullptr)
        {
            ++taken;
            ASSERT_LE (depthOf (*xml, depthOf), XmlReader::maxNestingDepth);
        }
    }

    std::cout << "worst " << worstNsPerByte << " ns per byte; " << taken << " of 3000 texts taken\n";

    // Far above the reader's few nanoseconds per byte (tens under AddressSanitizer), far
    // below what a cost growing with the square of the size takes on 64 KiB.
    EXPECT_LT (worstNsPerByte, 5000.0) << worst;
    EXPECT_GT (taken, 0);
}
