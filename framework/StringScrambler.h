#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{

/** A keyed shift over a fixed alphabet, applied to JUCE's base-64 text form of a text: keeps
    a few built-in texts (the news feed's address) out of plain sight in the binary. */
class StringScrambler
{
public:
    StringScrambler();
    explicit StringScrambler (const juce::String& keyToUse);

    void setKey (const juce::String& newKey);
    juce::String getKey() const;

    /** direction 0 scrambles, 1 unscrambles. With an empty key nothing is shifted. */
    juce::String process (const juce::String& text, int direction) const;

    /** The interleaving pair; an empty key gives an empty text both ways. */
    juce::String interleaveEncode (const juce::String& keyToUse, const juce::String& text);
    juce::String interleaveDecode (const juce::String& keyToUse, const juce::String& text) const;

    const juce::String& getAlphabet() const noexcept { return alphabet; }

private:
    void buildTables();
    juce::String shift (const juce::String& text, bool forward) const;

    juce::Random random;
    juce::String key;
    juce::String alphabet;
    int alphabetLength = 0;

    JUCE_LEAK_DETECTOR (StringScrambler)
};

} // namespace vorlan
