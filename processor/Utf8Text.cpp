#include "Utf8Text.h"

#include <cstdint>
#include <cstring>

namespace vorlan
{

namespace
{
    bool isContinuation (unsigned char c) noexcept { return (c & 0xc0) == 0x80; }
}

bool Utf8Text::isValid (const void* data, size_t numBytes) noexcept
{
    if (numBytes == 0)
        return true;

    if (data == nullptr)
        return false;

    const auto* p = static_cast<const unsigned char*> (data);
    const auto* end = p + numBytes;

    while (p < end)
    {
        // Eight ASCII bytes at a time: most outside text is ASCII.
        while (end - p >= 8)
        {
            std::uint64_t eight;
            std::memcpy (&eight, p, sizeof (eight));

            if ((eight & 0x8080808080808080ull) != 0)
                break;

            p += 8;
        }

        if (p == end)
            break;

        const auto lead = *p++;

        if (lead < 0x80)
            continue;

        // The allowed range of the second byte narrows for the leads whose shortest
        // forms would be overlong (E0, F0), surrogates (ED) or beyond U+10FFFF (F4).
        int extra = 0;
        unsigned char low = 0x80, high = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)       { extra = 1; }
        else if (lead == 0xe0)                  { extra = 2; low = 0xa0; }
        else if (lead == 0xed)                  { extra = 2; high = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef)  { extra = 2; }
        else if (lead == 0xf0)                  { extra = 3; low = 0x90; }
        else if (lead >= 0xf1 && lead <= 0xf3)  { extra = 3; }
        else if (lead == 0xf4)                  { extra = 3; high = 0x8f; }
        else                                    { return false; } // 80-C1, F5-FF

        if (end - p < extra)
            return false;

        if (p[0] < low || p[0] > high)
            return false;

        for (int i = 1; i < extra; ++i)
            if (! isContinuation (p[i]))
                return false;

        p += extra;
    }

    return true;
}

bool Utf8Text::isValidHostText (const char* text, size_t maxBytes) noexcept
{
    if (text == nullptr || maxBytes == (size_t) -1)
        return false;

    const auto length = strnlen (text, maxBytes + 1);
    return length <= maxBytes && isValid (text, length);
}

} // namespace vorlan
