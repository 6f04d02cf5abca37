#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace vorlan
{

/** Reads files that come from outside (presets, the Init preset, settings files, the news
    cache) without trusting what stands at their path.

    A FIFO would block open() forever, a link to /dev/zero would read until memory runs
    out, a huge or sparse file would hold the calling thread for seconds. So a file is read
    only when, after its links are followed, it is a regular file no larger than the
    caller's limit; it is opened non-blocking and checked on the open descriptor, so a
    swap between the check and the read cannot slip another kind of file in. Anything
    else reads as unreadable. Nothing here throws. */
class RegularFileReader
{
public:
    /** Enough for any preset or settings file this product writes, many times over. */
    static constexpr size_t defaultMaxBytes = size_t (1) << 20;

    /** The whole file into `data` (replaced). False, with `data` empty, when the path is
        missing, not a regular file, larger than maxBytes or cannot be read. */
    static bool readWhole (const juce::File& file, size_t maxBytes, juce::MemoryBlock& data);

    /** Up to numBytes from the start of a regular file of any size; the number of bytes
        read, or -1 when the file is missing, not a regular file or cannot be read. */
    static int readStart (const juce::File& file, void* buffer, int numBytes);
};

} // namespace vorlan
