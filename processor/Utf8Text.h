#pragma once

#include <cstddef>

namespace vorlan
{

/** Checks on bytes from outside before any juce::String is made from them: JUCE's UTF-8
    conversion trusts its input, and a cut-off or overlong sequence makes it write past the
    buffer it sized for the text. */
class Utf8Text
{
public:
    /** True when the bytes are well-formed UTF-8: no cut-off or stray continuation
        bytes, no overlong forms, no surrogates, nothing above U+10FFFF. */
    static bool isValid (const void* data, size_t numBytes) noexcept;
};

} // namespace vorlan
