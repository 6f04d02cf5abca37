#include "KeywordCipher.h"

namespace vorlan
{

void KeywordCipher::setKeyword (const juce::String& keyword)
{
    cipherAlphabet = keyword;

    for (auto c = plainAlphabet.getCharPointer(); ! c.isEmpty();)
    {
        const auto ch = c.getAndAdvance();

        if (! cipherAlphabet.containsChar (ch))
            cipherAlphabet += juce::String::charToString (ch);
    }
}

juce::String KeywordCipher::encode (const juce::String& keyword, const juce::String& text)
{
    setKeyword (keyword);
    juce::String result;

    for (auto c = text.getCharPointer(); ! c.isEmpty();)
    {
        const auto ch = c.getAndAdvance();
        const int index = plainAlphabet.indexOfChar (ch);
        result += juce::String::charToString (index >= 0 ? cipherAlphabet[index] : ch);
    }

    return result;
}

juce::String KeywordCipher::decode (const juce::String& keyword, const juce::String& text)
{
    setKeyword (keyword);
    juce::String result;

    for (auto c = text.getCharPointer(); ! c.isEmpty();)
    {
        const auto ch = c.getAndAdvance();
        const int index = cipherAlphabet.indexOfChar (ch);

        // A keyword with repeated characters makes the cipher alphabet longer than the plain
        // one: a character found beyond the plain alphabet's end has no image and passes.
        result += juce::String::charToString (juce::isPositiveAndBelow (index, plainAlphabet.length())
                                                  ? plainAlphabet[index] : ch);
    }

    return result;
}

} // namespace vorlan
