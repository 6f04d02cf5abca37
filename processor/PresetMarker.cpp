#include "PresetMarker.h"

#include "RegularFileReader.h"

#include <string>

namespace vorlan
{

juce::String PresetMarker::hexRendering (const void* data, size_t numBytes)
{
    static const char digits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const signed char*> (data);

    std::string text;
    text.reserve (numBytes * 8);

    for (size_t i = 0; i < numBytes; ++i)
    {
        auto value = (unsigned int) (int) bytes[i]; // negative bytes render as ffffff80..ffffffff
        char buffer[9];
        int length = 0;

        do
        {
            buffer[length++] = digits[value & 0xf];
            value >>= 4;
        } while (value != 0);

        while (length > 0)
            text += buffer[--length];
    }

    return juce::String (text);
}

bool PresetMarker::fileHasMarker (const juce::File& file, const char* marker)
{
    // Only a regular file is opened: a FIFO or a device in a preset's place would block or
    // never end.
    char bytes[bytesExamined];
    const auto numRead = RegularFileReader::readStart (file, bytes, bytesExamined);

    if (numRead <= 0)
        return false;

    return hexRendering (bytes, (size_t) numRead).contains (marker);
}

} // namespace vorlan
