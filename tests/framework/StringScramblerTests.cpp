/*
 * Tests the string scrambling helpers. These are StringScrambler's alphabet, its keyed process in
 * both directions and its interleaving encode and decode, plus the rotation cipher, keyword cipher
 * and distinct random string helper. Mode 0 of process scrambles and mode 1 unscrambles. Round
 * trips under the same key must return the input, while foreign or malformed input must still
 * return some text without hanging.
 */
#include "KeywordCipher.h"
#include "RandomDistinctString.h"
#include "RotCipher.h"
#include "StringScrambler.h"

#include <gtest/gtest.h>

using namespace vorlan;

// The listed string holds 64 characters, and each must appear exactly once among the alphabet's
// 65.
TEST (StringScrambler, AlphabetHoldsEveryBase64CharacterOnce)
{
    StringScrambler scrambler ("key");
    const auto& alphabet = scrambler.getAlphabet();
    EXPECT_EQ (alphabet.length(), 65);

    for (auto c : juce::String (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"))
        EXPECT_EQ (alphabet.indexOfChar (c), alphabet.lastIndexOfChar (c)) << (char) c;

    for (auto c : juce::String (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"))
        EXPECT_GE (alphabet.indexOfChar (c), 0) << (char) c;
}

TEST (StringScrambler, RoundTrips)
{
    // Keys of one, two and many characters exercise cyclic key use. The texts cover short ASCII,
    // non-ASCII UTF-8, control whitespace and a 16 * 4096 = 65536 character input.
    const char* keys[] = { "k", "Z9", "a.long+Key_of_many_Characters0123456789" };
    const juce::String texts[] = {
        "ab",
        "https://news.quenlow.example/feed/",
        juce::String::fromUTF8 ("Grüße, 音楽 ✓"),
        juce::String::repeatedString ("0123456789abcdef", 4096), // 64 KiB
        "\t line\r\nbreaks ",
    };

    for (auto* key : keys)
    {
        StringScrambler scrambler (key);

        for (const auto& text : texts)
        {
            const auto scrambled = scrambler.process (text, 0);
            // A scrambled text must differ from its input and use only alphabet characters.
            EXPECT_NE (scrambled, text);
            EXPECT_EQ (scrambler.process (scrambled, 1), text) << key;

            for (auto c : scrambled)
                ASSERT_GE (scrambler.getAlphabet().indexOfChar (c), 0);
        }
    }
}

// With the one-character key Q, every character of the base-64 form must move by the index of 'Q'.
// shiftOf adds the alphabet length before the modulo, so a wrap past the end still gives a value
// in 0..64.
TEST (StringScrambler, KeyIsAppliedCyclicallyAndShortTextsComeBackInBase64Form)
{
    StringScrambler one ("Q");
    const auto alphabet = one.getAlphabet();
    const auto shiftOf = [&] (juce::juce_wchar from, juce::juce_wchar to)
    {
        return (alphabet.indexOfChar (to) - alphabet.indexOfChar (from) + alphabet.length()) % alphabet.length();
    };

    const juce::String text ("same shift for every character");
    const auto plainForm = juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()).toBase64Encoding();
    const auto scrambled = one.process (text, 0);
    ASSERT_EQ (scrambled.length(), plainForm.length());

    for (int i = 0; i < scrambled.length(); ++i)
        EXPECT_EQ (shiftOf (plainForm[i], scrambled[i]), alphabet.indexOfChar ('Q')) << i;

    // An empty input comes back as "0." rather than as an empty string, and a one-character text
    // comes back in its base-64 form rather than as the original.
    EXPECT_EQ (one.process (one.process ("", 0), 1), "0.");
    EXPECT_EQ (one.process (one.process ("x", 0), 1), juce::MemoryBlock ("x", 1).toBase64Encoding());
}

// A default-built scrambler has an empty key yet still round-trips; setKey replaces the key for
// later calls.
TEST (StringScrambler, EmptyKeyAndForeignTextsNeitherCrashNorHang)
{
    StringScrambler noKey;
    EXPECT_EQ (noKey.getKey(), juce::String());
    const auto scrambled = noKey.process ("plain text", 0);
    EXPECT_EQ (noKey.process (scrambled, 1), "plain text");

    noKey.setKey ("k2");
    EXPECT_EQ (noKey.getKey(), "k2");
    EXPECT_EQ (noKey.process (noKey.process ("plain text", 0), 1), "plain text");

    // Characters outside the alphabet, and texts made under another key, give some text.
    StringScrambler other ("other");
    EXPECT_FALSE (other.process (juce::String::fromUTF8 ("ä ö ü - ~"), 1).isEmpty());
    EXPECT_NE (other.process (StringScrambler ("first").process ("hello there", 0), 1), "hello there");

    // A byte count larger than the text could carry is not taken as base-64.
    StringScrambler none;
    // The part before the dot is read as a byte count. 999999999 cannot fit in four characters, so
    // the text returns unchanged, while 3 bytes from 4 base-64 characters is consistent, so that
    // text is decoded.
    EXPECT_EQ (none.process ("999999999.AAAA", 1), "999999999.AAAA");
    EXPECT_NE (none.process ("3.xyzw", 1), "3.xyzw"); // 3 bytes from 4 characters: decoded
}

TEST (StringScrambler, InterleavingRoundTripsAndEmptyKey)
{
    StringScrambler scrambler ("key");

    // Odd and even lengths, blanks, a single character and the empty text must each come back from
    // interleaveDecode under the same key.
    for (const juce::String text : { "hello", "even", "with some blanks", "x", "" })
    {
        const auto encoded = scrambler.interleaveEncode ("K3y", text);
        EXPECT_EQ (scrambler.interleaveDecode ("K3y", encoded), text) << text;
    }

    // Blanks travel as "_", so an underscore comes back as a blank.
    EXPECT_EQ (scrambler.interleaveDecode ("K3y", scrambler.interleaveEncode ("K3y", "a_b")), "a b");

    // An empty interleaving key gives an empty result in both directions.
    EXPECT_EQ (scrambler.interleaveEncode ("", "text"), juce::String());
    EXPECT_EQ (scrambler.interleaveDecode ("", "0a1b"), juce::String());
}

TEST (RotCipher, AppliedTwiceGivesTheTextBack)
{
    // Rot13 leaves digits and punctuation alone and undoes itself.
    RotCipher rot13;
    EXPECT_EQ (rot13.apply ("Hello, World 42!"), "Uryyb, Jbeyq 42!");
    EXPECT_EQ (rot13.apply (rot13.apply ("Hello, World 42!")), "Hello, World 42!");

    // makeRot18 also rotates digits by five, so 0 becomes 5 and 9 becomes 4, and it is its own
    // inverse too.
    auto rot18 = RotCipher::makeRot18();
    EXPECT_EQ (rot18.apply ("Abc 0189"), "Nop 5634");
    EXPECT_EQ (rot18.apply (rot18.apply ("Abc 0189")), "Abc 0189");
}

TEST (KeywordCipher, EncodesAndDecodesIncludingRepeatedKeywordCharacters)
{
    KeywordCipher cipher;
    cipher.plainAlphabet = "abcdefghijklmnopqrstuvwxyz";

    // The keyword is passed on each call. With zebra, the cipher alphabet starts with the keyword
    // and continues with c, the first plain letter the keyword lacks.
    EXPECT_EQ (cipher.decode ("zebra", cipher.encode ("zebra", "attack at dawn!")), "attack at dawn!");
    EXPECT_EQ (cipher.cipherAlphabet.substring (0, 6), "zebrac");

    // "hello" keeps its repeated l: the cipher alphabet is one longer than the plain one, and
    // decoding must not read past the plain alphabet for the last cipher character.
    cipher.setKeyword ("hello");
    EXPECT_EQ (cipher.cipherAlphabet.length(), 27);
    const auto last = cipher.cipherAlphabet.getLastCharacter();
    EXPECT_EQ (cipher.decode ("hello", juce::String::charToString (last)).length(), 1);
}

// A full-length draw must be a permutation of the rot18 plain alphabet. Counts are limited to
// 0..length, so a negative count gives empty and length + 10 gives exactly length characters. An
// empty alphabet gives empty for any count.
TEST (RandomDistinctString, DistinctCharactersAndCountsBeyondTheAlphabet)
{
    auto source = RotCipher::makeRot18();
    const int length = source.plainAlphabet.length();

    const auto permutation = randomDistinctString (source, length);
    ASSERT_EQ (permutation.length(), length);

    for (auto c : source.plainAlphabet)
        EXPECT_EQ (permutation.indexOfChar (c), permutation.lastIndexOfChar (c));

    EXPECT_EQ (randomDistinctString (source, 5).length(), 5);
    EXPECT_TRUE (randomDistinctString (source, 0).isEmpty());
    EXPECT_TRUE (randomDistinctString (source, -3).isEmpty());
    EXPECT_EQ (randomDistinctString (source, length + 10).length(), length); // returns, shuffled

    RotCipher empty;
    empty.plainAlphabet = {};
    EXPECT_TRUE (randomDistinctString (empty, 4).isEmpty());
}
