#pragma once

#include <juce_graphics/juce_graphics.h>

/** Large images a decoder is about to fill for the first time. Tens of megabytes of new memory
    cost one page fault per 4 KB page on first write, which is much of a strip's decoding time;
    asking for huge pages first makes that a few dozen faults. Only a hint: where the system
    does not take it, nothing changes. */
class FreshImageMemory
{
public:
    /** Call before the first write into the pixels. */
    static void prepareForWriting (const juce::Image::BitmapData& pixels);
};
