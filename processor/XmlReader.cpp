#include "XmlReader.h"

#include <cstring>
#include <limits>

namespace vorlan
{

namespace
{
    bool isContinuation (unsigned char c) noexcept { return (c & 0xc0) == 0x80; }

    /** JUCE's parser takes a document that stops inside its root element's start tag
        (between attributes, say) as complete, and a cut-off state would then apply half
        its values and reset the rest. Every document ends with the '>' that closes its
        root element (or a comment after it), and a text cut off after any other '>'
        is one that JUCE reports as broken itself. */
    bool endsWithTagEnd (const char* text, size_t length) noexcept
    {
        while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t'
                               || text[length - 1] == '\r' || text[length - 1] == '\n'))
            --length;

        return length > 0 && text[length - 1] == '>';
    }

    /** Bytes up to the first zero: the part of the text the parser reads. */
    size_t lengthToFirstZero (const char* data, size_t numBytes) noexcept
    {
        if (const auto* zero = static_cast<const char*> (std::memchr (data, 0, numBytes)))
            return (size_t) (zero - data);

        return numBytes;
    }
}

bool XmlReader::isValidUtf8 (const void* data, size_t numBytes) noexcept
{
    if (numBytes == 0)
        return true;

    if (data == nullptr)
        return false;

    const auto* p = static_cast<const unsigned char*> (data);
    const auto* end = p + numBytes;

    while (p < end)
    {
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

std::unique_ptr<juce::XmlElement> XmlReader::parseUtf8 (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    const auto* text = static_cast<const char*> (data);
    const auto length = lengthToFirstZero (text, numBytes);

    if (length > (size_t) std::numeric_limits<int>::max() || ! isValidUtf8 (text, length) || ! endsWithTagEnd (text, length))
        return {};

    return juce::XmlDocument::parse (juce::String::fromUTF8 (text, (int) length));
}

std::unique_ptr<juce::XmlElement> XmlReader::parseText (const juce::String& text)
{
    // A juce::String keeps whatever bytes it was built from, valid or not.
    const auto* raw = text.toRawUTF8();
    const auto length = std::strlen (raw);

    if (! isValidUtf8 (raw, length) || ! endsWithTagEnd (raw, length))
        return {};

    return juce::XmlDocument::parse (text);
}

std::unique_ptr<juce::XmlElement> XmlReader::parseFile (const juce::File& file)
{
    const std::unique_ptr<juce::FileInputStream> in (file.createInputStream());

    if (in == nullptr)
        return {};

    juce::MemoryOutputStream data;
    data.writeFromInputStream (*in, -1);

    const auto* bytes = static_cast<const char*> (data.getData());
    auto size = data.getDataSize();

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        size -= 3;
    }

    return parseUtf8 (bytes, size);
}

std::unique_ptr<juce::XmlElement> XmlReader::parseBinary (const void* data, int sizeInBytes)
{
    // Header: the magic word, then the text's length, both little-endian. Data holding less
    // text than announced was cut short by its host: refused, since the parser would take
    // an element that simply ends as complete and the lost attributes would turn into
    // defaults.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return {};

    const auto announced = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (announced <= 0 || announced > sizeInBytes - 8)
        return {};

    return parseUtf8 (juce::addBytesToPointer (data, 8), (size_t) announced);
}

} // namespace vorlan
