#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{

/** A keyword substitution: the cipher alphabet is the keyword followed by the rest of the
    plain alphabet. */
class KeywordCipher
{
public:
    void setKeyword (const juce::String& keyword);
    juce::String encode (const juce::String& keyword, const juce::String& text);
    juce::String decode (const juce::String& keyword, const juce::String& text);

    juce::String plainAlphabet;
    juce::String cipherAlphabet;
};

} // namespace vorlan
