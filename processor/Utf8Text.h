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

    /** Longest text a host may hand over (a typed parameter value, a program name, a can-do
        word), in bytes without its terminating zero. What a user types into a value field or
        a name is a few dozen bytes; 1 KiB leaves room for 256 four-byte characters while
        bounding how far a host's buffer is read when its terminating zero is missing, and
        what a text costs once it is converted and parsed. */
    static constexpr size_t maxHostTextBytes = 1024;

    /** True when a zero-terminated host text ends within maxBytes bytes and is valid UTF-8.
        At most maxBytes + 1 bytes are read (the text and its zero), never more, so a text
        without its zero, or a huge one, is refused at the cost of the limit. Null: false. */
    static bool isValidHostText (const char* text, size_t maxBytes = maxHostTextBytes) noexcept;
};

} // namespace vorlan
