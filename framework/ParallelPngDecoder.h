#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

/** Decodes a tall 8-bit RGBA PNG on several threads at once, giving the same image, pixel for
    pixel, as juce::ImageFileFormat::loadFrom.

    A PNG is one deflate stream and, row to row, a chain of filters, so it normally decodes on
    one thread. The picture generator writes the large filmstrips in independent row groups:
    each group is its own IDAT chunk, the compressor is fully flushed at the end of every group
    (nothing refers back across it) and the first row of every group uses a filter that does
    not look at the row above. A private ancillary chunk ("rwGP": rows per group, number of
    groups, then each group's Adler-32 checksum of its filtered bytes, all 32-bit big-endian)
    announces that layout; other decoders ignore it.

    Each group is decoded by libpng, as a small PNG of its own that takes the group's
    compressed data where it lies in the file; the rows go straight into the image.

    Anything else (no such chunk, another pixel format, a bad CRC or checksum, a group that
    does not hold exactly its rows) gives an invalid image, and the caller decodes the usual
    way. */
class ParallelPngDecoder
{
public:
    /** The announcing chunk's type. */
    static constexpr const char* groupChunkType = "rwGP";

    /** Decodes on up to `threads` threads (the calling one included); invalid image when the
        data is not a PNG laid out in independent row groups or is damaged. */
    static juce::Image decode (const void* data, size_t size, int threads);

    /** The thread count used for the product's strips on this machine. */
    static int getDefaultThreadCount();
};
