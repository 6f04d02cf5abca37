#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artgen
{
// Writes an ARGB image as an 8-bit RGBA PNG whose rows come in independent groups, so the
// plug-in can decode a tall filmstrip on several threads at once (ParallelPngDecoder): every
// group is one IDAT chunk, the compressor is fully flushed after it, its first row's filter
// does not look at the row above, and a private ancillary chunk "rwGP" (rows per group, group
// count, then each group's Adler-32 checksum of its filtered bytes) announces the layout. Any PNG reader decodes it the usual way, to the same pixels.
// The colours are stored unpremultiplied exactly as JUCE's own PNG writer stores them.
class RowGroupPngWriter
{
public:
    static bool write (const juce::Image& image, int rowsPerGroup, juce::OutputStream& out);
};
} // namespace artgen
