/*
 * Draws characters from a cipher's plain alphabet using the cipher's own random generator, and
 * rejects repeats.
 */
#include "RandomDistinctString.h"

#include <vector>

namespace vorlan
{

juce::String randomDistinctString (RotCipher& source, int count)
{
    const int length = source.plainAlphabet.length();

    // More distinct characters than the alphabet holds can never be drawn.
    count = juce::jmin (count, length);

    if (count <= 0)
        return {};

    std::vector<bool> drawn ((size_t) length, false);
    juce::String result;

    // Each draw that hits an already drawn index is thrown away, so the last few characters of a
    // long alphabet may take many draws.
    while (result.length() < count)
    {
        const int index = source.random.nextInt (length);

        if (! drawn[(size_t) index])
        {
            drawn[(size_t) index] = true;
            result += juce::String::charToString (source.plainAlphabet[index]);
        }
    }

    return result;
}

} // namespace vorlan
