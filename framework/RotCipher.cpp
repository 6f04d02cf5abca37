/*
 * Substitutes characters by position: the character at index i of plainAlphabet becomes the one at
 * index i of cipherAlphabet, and each constructor gives both strings equal lengths.
 */
#include "RotCipher.h"

namespace vorlan
{

namespace
{
    const char* const letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const char* const rot13Letters = "NOPQRSTUVWXYZABCDEFGHIJKLMnopqrstuvwxyzabcdefghijklm";
}

RotCipher::RotCipher()
    : plainAlphabet (letters),
      cipherAlphabet (rot13Letters)
{
}

RotCipher RotCipher::makeRot18()
{
    RotCipher cipher;
    cipher.plainAlphabet = juce::String (letters) + "0123456789";
    // '0' maps to '5' and '5' back to '0', so applying the cipher twice restores the digits, as it
    // does for the letters.
    cipher.cipherAlphabet = juce::String (rot13Letters) + "5678901234";
    return cipher;
}

juce::String RotCipher::apply (const juce::String& text) const
{
    juce::String result;
    result.preallocateBytes ((size_t) text.getNumBytesAsUTF8() + 1);

    for (auto c = text.getCharPointer(); ! c.isEmpty();)
    {
        const auto ch = c.getAndAdvance();
        const int index = plainAlphabet.indexOfChar (ch);
        result += juce::String::charToString (index >= 0 ? cipherAlphabet[index] : ch);
    }

    return result;
}

} // namespace vorlan
