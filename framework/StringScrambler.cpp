/*
 * Scrambles a text by base-64 encoding its UTF-8 bytes, then shifting each character of that form
 * along a fixed alphabet by the matching, repeating key character; unscrambling shifts back, then
 * decodes. A separate pair interleaves a text's characters with random digits and key characters,
 * then reverses the whole.
 */
#include "StringScrambler.h"

namespace vorlan
{

namespace
{
    // The alphabet in JUCE's base-64 text form: every character that form can produce, plus
    // '_', once each, in a fixed shuffled order.
    const char* const storedAlphabet =
        "65.h4BRzwVMk4FVvAUXQcWVjwzUnkjLiEiUNslYTI0M4zTd3YmbFQCNeo0Y1n1bqT2QAAyaCkldSUTbJ8jPyPTUssD";

    // C++ % keeps the dividend's sign: -3 % 10 is -3, which becomes 7 here.
    int positiveModulo (int value, int divisor) noexcept
    {
        const int r = value % divisor;
        return r < 0 ? r + divisor : r;
    }

    /** A base-64 text form whose byte count its characters can carry. JUCE would otherwise
        allocate whatever count a garbled text starts with. */
    bool decodeBase64 (const juce::String& text, juce::MemoryBlock& out)
    {
        // JUCE's form is "<byte count>.<payload>", so the count is checked against the payload
        // before JUCE reads it.
        const int dot = text.indexOfChar ('.');

        if (dot <= 0)
            return false;

        const auto count = text.substring (0, dot);

        if (! count.containsOnly ("0123456789") || count.length() > 9)
            return false;

        const auto payloadChars = (juce::int64) (text.length() - dot - 1);

        // Six bits per payload character, plus one byte of slack: 8 characters carry 48 bits,
        // which is 6 bytes, so any count above 7 is refused.
        if (count.getLargeIntValue() > (payloadChars * 6) / 8 + 1)
            return false;

        return out.fromBase64Encoding (text);
    }
}

StringScrambler::StringScrambler()
    : StringScrambler (juce::String())
{
}

StringScrambler::StringScrambler (const juce::String& keyToUse)
    : key (keyToUse)
{
    buildTables();
}

void StringScrambler::buildTables()
{
    juce::MemoryBlock block;
    // If this yields nothing, alphabetLength stays 0 and shift returns its input unchanged.
    block.fromBase64Encoding (storedAlphabet);
    alphabet = block.toString();
    alphabetLength = alphabet.length();
}

void StringScrambler::setKey (const juce::String& newKey)   { key = newKey; }
juce::String StringScrambler::getKey() const                { return key; }

juce::String StringScrambler::shift (const juce::String& text, bool forward) const
{
    const int keyLength = key.length();

    if (keyLength == 0 || alphabetLength == 0)
        return text;

    juce::String result;
    result.preallocateBytes ((size_t) text.getNumBytesAsUTF8() + 1);

    auto keyChars = key.getCharPointer();
    int i = 0;

    for (auto c = text.getCharPointer(); ! c.isEmpty(); ++i)
    {
        // A character outside the alphabet gives -1 and is shifted as if it were the alphabet's
        // last entry; the same holds for a key character.
        const int p = alphabet.indexOfChar (c.getAndAdvance());
        const int k = alphabet.indexOfChar (keyChars[i % keyLength]);
        result += alphabet[positiveModulo (forward ? p + k : p - k, alphabetLength)];
    }

    return result;
}

juce::String StringScrambler::process (const juce::String& text, int direction) const
{
    if (direction == 0)
    {
        const juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
        return shift (bytes.toBase64Encoding(), true);
    }

    const auto shiftedBack = shift (text, false);
    juce::MemoryBlock bytes;

    // A decoded result shorter than two bytes is not taken; such input comes back as the
    // shifted-back text.
    if (decodeBase64 (shiftedBack, bytes) && bytes.getSize() > 1)
        return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());

    return shiftedBack;
}

juce::String StringScrambler::interleaveEncode (const juce::String& keyToUse, const juce::String& text)
{
    if (keyToUse.isEmpty())
        return {};

    // Spaces are restored by interleaveDecode; an odd length gets a '7' pad and parity "1", so the
    // decoder knows to drop it.
    auto source = text.replaceCharacter (' ', '_');
    juce::String parity ("0");

    if (source.length() % 2 != 0)
    {
        source << "7";
        parity = "1";
    }

    juce::String partA, partB;
    int oddCount = 0;

    for (int i = 0; i < source.length(); ++i)
    {
        if (i % 2 != 0)
        {
            partA << juce::String::charToString (source[i])
                  << juce::String::charToString (keyToUse[oddCount % keyToUse.length()]);
            ++oddCount;
        }
        else
        {
            partB << juce::String::charToString (source[i]) << juce::String (random.nextInt (9));
        }
    }

    // Example: with key "K", "abc" pads to "abc7", giving partB "aDcD" (D a random digit) and
    // partA "bK7K"; with parity "1" this reverses to "1K7KbDcDa".
    const auto joined = partB + partA + parity;
    juce::String reversed;

    for (int i = joined.length(); --i >= 0;)
        reversed << juce::String::charToString (joined[i]);

    return reversed;
}

juce::String StringScrambler::interleaveDecode (const juce::String& keyToUse, const juce::String& text) const
{
    if (keyToUse.isEmpty() || text.isEmpty())
        return {};

    juce::String reversed;

    for (int i = text.length(); --i >= 0;)
        reversed << juce::String::charToString (text[i]);

    // Once reversed, the parity flag is last; the first half holds the digit-tagged even
    // characters, and the second half the key-tagged odd ones.
    const bool odd = reversed.getLastCharacter() == '1';
    const auto body = reversed.dropLastCharacters (1);
    const int half = body.length() / 2;
    const auto first = body.substring (0, half);
    const auto second = body.substring (half);

    juce::Array<juce::juce_wchar> fromFirst, fromSecond;

    for (int i = 0; i < first.length(); i += 2)
        fromFirst.add (first[i]);

    int keyIndex = 0;

    for (int i = 0; i < second.length();)
    {
        fromSecond.add (second[i]);
        const auto expected = keyToUse[keyIndex % keyToUse.length()];
        ++keyIndex;

        // A character is skipped as a key tag only when it equals the expected key character;
        // otherwise it is read as the next data character.
        if (i + 1 < second.length() && second[i + 1] == expected)
            i += 2;
        else
            ++i;
    }

    juce::String merged;

    for (int i = 0; i < juce::jmax (fromFirst.size(), fromSecond.size()); ++i)
    {
        if (i < fromFirst.size())  merged << juce::String::charToString (fromFirst[i]);
        if (i < fromSecond.size()) merged << juce::String::charToString (fromSecond[i]);
    }

    if (odd)
        merged = merged.dropLastCharacters (1);

    return merged.replaceCharacter ('_', ' ');
}

} // namespace vorlan
