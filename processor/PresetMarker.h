#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{

/** The preset file check: a preset is accepted when the hexadecimal rendering of its first
    4096 bytes contains a marker. The marker texts and the failed-save message live here
    and nowhere else. */
class PresetMarker
{
public:
    /** Must be found before a preset is loaded: hex of "Murme", the start of the
        settings element's tag that every saved preset carries. */
    static constexpr const char* loadMarker = "4d75726d65";

    /** Must be found in a preset right after it was saved: hex of "_SE" ("_SETTINGS"). */
    static constexpr const char* savedMarker = "5f5345";

    /** The message of a failed save (24 characters). */
    static constexpr const char* saveErrorText = "The preset was not saved";

    static constexpr int bytesExamined = 4096;

    /** Each byte read (as a signed char widened to int) written in lower-case hexadecimal
        without prefix, padding or separator, as an output stream in hex mode writes it. */
    static juce::String hexRendering (const void* data, size_t numBytes);

    /** True when the file is a regular file (links followed), is not empty, can be read,
        and the rendering of its first 4096 bytes contains the marker. */
    static bool fileHasMarker (const juce::File& file, const char* marker);
};

} // namespace vorlan
