#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

/** Decodes a colour JPEG straight into the rows of a juce::Image, with the same library and
    settings JUCE's own reader uses, so the pixels are the same; it skips that reader's
    intermediate row copy and prepares the large image's memory (FreshImageMemory) first.

    Anything it does not take on (not three colour components, a warning or an error from the
    library) gives an invalid image, and the caller decodes the usual way. */
class JpegStripDecoder
{
public:
    static juce::Image decode (const void* data, size_t size);
};
