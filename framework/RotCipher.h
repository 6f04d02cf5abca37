#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{

/** A fixed substitution: ROT13 over the ASCII letters, or ROT18 over letters and digits. */
class RotCipher
{
public:
    /** ROT13 over the 52 ASCII letters. */
    RotCipher();

    /** ROT18: letters rotated by 13 within their case, digits by 5. */
    static RotCipher makeRot18();

    /** Replaces every character of plainAlphabet by its image; others pass unchanged. */
    juce::String apply (const juce::String& text) const;

    juce::String plainAlphabet;
    juce::String cipherAlphabet;
    juce::Random random;
};

} // namespace vorlan
