/*
 * Encodes an image as a PNG in two passes. First, each band of rows is converted to straight RGBA,
 * filtered row by row, given its own Adler-32 checksum and deflated through one shared zlib stream
 * that is fully flushed at each band's end. Then the signature, IHDR, the "rwGP" layout chunk, one
 * IDAT per band and IEND are written in that order. The layout chunk must come before the image
 * data but needs every checksum, so all bands are compressed before anything is written. Only
 * write, writeChunk and filterRow touch the output; the other helpers feed them bytes.
 */
#include "RowGroupPngWriter.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace artgen
{
namespace
{
constexpr int bytesPerPixel = 4;

// Appends v most significant byte first, the byte order PNG uses for every integer field;
// 0x00000102 becomes 00 00 01 02.
void writeBigEndian (std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back ((std::uint8_t) (v >> 24));
    out.push_back ((std::uint8_t) (v >> 16));
    out.push_back ((std::uint8_t) (v >> 8));
    out.push_back ((std::uint8_t) v);
}

// Produces one chunk laid out as length, four type bytes, data, CRC, and writes it in one call;
// returns false if the stream write fails.
bool writeChunk (juce::OutputStream& out, const char* type, const std::uint8_t* data, size_t size)
{
    std::vector<std::uint8_t> bytes;
    writeBigEndian (bytes, (std::uint32_t) size);
    bytes.insert (bytes.end(), type, type + 4);
    if (size > 0)
        bytes.insert (bytes.end(), data, data + size);
    // The CRC covers the type and data but not the length field, so it starts 4 bytes into the
    // buffer; crc32 (0, Z_NULL, 0) gives zlib's starting value.
    const auto crc = crc32 (crc32 (0L, Z_NULL, 0), bytes.data() + 4, (uInt) size + 4);
    writeBigEndian (bytes, (std::uint32_t) crc);
    return out.write (bytes.data(), bytes.size());
}

// PNG's Paeth predictor: whichever of left (a), up (b) or up-left (c) is closest to a + b - c,
// with ties in that order. For a = 10, b = 20, c = 15, p = 15, so pa = 5, pb = 5, pc = 0, and c is
// returned.
int paeth (int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs (p - a), pb = std::abs (p - b), pc = std::abs (p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Filters one row every way allowed and keeps the one with the smallest sum of absolute
// (signed) bytes, the usual heuristic; ties go to the lower filter number.
void filterRow (const std::uint8_t* row, const std::uint8_t* previous, int rowBytes, bool onlyWithinRow,
                std::vector<std::uint8_t>& out)
{
    static const std::vector<std::uint8_t> none;
    std::array<std::vector<std::uint8_t>, 5> candidates;
    long bestCost = -1;
    int best = 0;

    // The first row of a group tries only filters 0 and 1, which never read the row above, so a
    // group can be decoded without the previous group.
    for (int filter = 0; filter < (onlyWithinRow ? 2 : 5); ++filter)
    {
        auto& f = candidates[(size_t) filter];
        f.resize ((size_t) rowBytes + 1);
        f[0] = (std::uint8_t) filter;
        long cost = 0;
        for (int i = 0; i < rowBytes; ++i)
        {
            // Bytes left of the first pixel and above the first row count as 0, as PNG defines
            // them.
            const int left = i >= bytesPerPixel ? row[i - bytesPerPixel] : 0;
            const int up = previous[i];
            const int upLeft = i >= bytesPerPixel ? previous[i - bytesPerPixel] : 0;
            int predictor = 0;
            switch (filter)
            {
                case 1: predictor = left; break;
                case 2: predictor = up; break;
                case 3: predictor = (left + up) >> 1; break;
                case 4: predictor = paeth (left, up, upLeft); break;
                default: break;
            }
            // Wraps modulo 256, as PNG filtering requires.
            const auto v = (std::uint8_t) (row[i] - predictor);
            f[(size_t) i + 1] = v;
            // Read as signed, 0xFF costs 1 rather than 255, so small negative residuals count as
            // cheap. The strict < below keeps the lower filter number on ties.
            cost += std::abs ((int) (std::int8_t) v);
        }
        if (bestCost < 0 || cost < bestCost)
        {
            bestCost = cost;
            best = filter;
        }
    }

    const auto& chosen = candidates[(size_t) best];
    out.insert (out.end(), chosen.begin(), chosen.end());
}
} // namespace

bool RowGroupPngWriter::write (const juce::Image& image, int rowsPerGroup, juce::OutputStream& out)
{
    const int width = image.getWidth();
    const int height = image.getHeight();
    if (width <= 0 || height <= 0 || rowsPerGroup <= 0)
        return false;

    const int rowBytes = width * bytesPerPixel;
    // Rounds up, so a final short group takes the rest: a height of 250 with 100 rows per group
    // gives 3 groups, the last covering rows 200 to 249.
    const int groups = (height + rowsPerGroup - 1) / rowsPerGroup;

    // Every group is filtered and compressed first: the announcing chunk, which comes before
    // the image data, carries each group's Adler-32 checksum.
    z_stream stream {};
    // Level 9, standard zlib wrapper and window; one stream serves all groups, so the IDAT
    // payloads join into a single valid zlib stream.
    if (deflateInit2 (&stream, 9, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    std::vector<std::uint8_t> row ((size_t) rowBytes), previous ((size_t) rowBytes, 0), filtered;
    std::vector<std::vector<std::uint8_t>> compressedGroups ((size_t) groups);
    std::vector<std::uint8_t> layout;
    // The layout starts with the rows per group and the group count; the checksums are appended as
    // each group is filtered.
    writeBigEndian (layout, (std::uint32_t) rowsPerGroup);
    writeBigEndian (layout, (std::uint32_t) groups);
    bool ok = true;

    for (int group = 0; group < groups && ok; ++group)
    {
        const int firstRow = group * rowsPerGroup;
        const int lastRow = juce::jmin (height, firstRow + rowsPerGroup);
        filtered.clear();

        for (int y = firstRow; y < lastRow; ++y)
        {
            const auto* src = pixels.getLinePointer (y);
            for (int x = 0; x < width; ++x, src += pixels.pixelStride)
            {
                juce::PixelARGB p (*(const juce::PixelARGB*) src);
                // JUCE holds premultiplied colours, while PNG stores straight alpha, so each pixel
                // is unpremultiplied before being split into R, G, B, A.
                p.unpremultiply();
                row[(size_t) x * 4 + 0] = p.getRed();
                row[(size_t) x * 4 + 1] = p.getGreen();
                row[(size_t) x * 4 + 2] = p.getBlue();
                row[(size_t) x * 4 + 3] = p.getAlpha();
            }
            filterRow (row.data(), previous.data(), rowBytes, y == firstRow, filtered);
            // The row just filtered becomes the previous row for the next one; the old buffer is
            // overwritten on the next pass.
            previous.swap (row);
        }

        // Each group's checksum starts fresh and covers only that group's filtered bytes,
        // filter-type bytes included.
        writeBigEndian (layout, (std::uint32_t) adler32 (adler32 (0L, Z_NULL, 0), filtered.data(), (uInt) filtered.size()));

        // Full flush: the next group's data refers to nothing before it.
        const bool last = group == groups - 1;
        auto& compressed = compressedGroups[(size_t) group];
        // deflateBound plus some slack leaves room for the flush marker. The check that avail_out
        // is still above zero shows the whole output fit in one call.
        compressed.resize (deflateBound (&stream, (uLong) filtered.size()) + 64);
        stream.next_in = filtered.data();
        stream.avail_in = (uInt) filtered.size();
        stream.next_out = compressed.data();
        stream.avail_out = (uInt) compressed.size();
        const auto result = deflate (&stream, last ? Z_FINISH : Z_FULL_FLUSH);
        // Only the last group finishes the stream, which must then report Z_STREAM_END; the others
        // must return Z_OK with all input consumed.
        ok = (last ? result == Z_STREAM_END : result == Z_OK) && stream.avail_in == 0 && stream.avail_out > 0;
        // Shrinks the buffer to the bytes deflate actually produced.
        compressed.resize (compressed.size() - stream.avail_out);
    }

    deflateEnd (&stream);
    if (! ok)
        return false;

    static const std::uint8_t signature[8] = { 137, 'P', 'N', 'G', 13, 10, 26, 10 };
    std::vector<std::uint8_t> header;
    writeBigEndian (header, (std::uint32_t) width);
    writeBigEndian (header, (std::uint32_t) height);
    header.insert (header.end(), { 8, 6, 0, 0, 0 }); // 8-bit RGBA, deflate, standard filters, not interlaced

    ok = out.write (signature, sizeof (signature))
         && writeChunk (out, "IHDR", header.data(), header.size())
         && writeChunk (out, "rwGP", layout.data(), layout.size());

    for (size_t group = 0; group < compressedGroups.size() && ok; ++group)
        ok = writeChunk (out, "IDAT", compressedGroups[group].data(), compressedGroups[group].size());

    // IEND has no data; the size of 0 skips the copy, so the null pointer is never read.
    return ok && writeChunk (out, "IEND", nullptr, 0);
}
} // namespace artgen
