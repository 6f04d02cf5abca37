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

void writeBigEndian (std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back ((std::uint8_t) (v >> 24));
    out.push_back ((std::uint8_t) (v >> 16));
    out.push_back ((std::uint8_t) (v >> 8));
    out.push_back ((std::uint8_t) v);
}

bool writeChunk (juce::OutputStream& out, const char* type, const std::uint8_t* data, size_t size)
{
    std::vector<std::uint8_t> bytes;
    writeBigEndian (bytes, (std::uint32_t) size);
    bytes.insert (bytes.end(), type, type + 4);
    if (size > 0)
        bytes.insert (bytes.end(), data, data + size);
    const auto crc = crc32 (crc32 (0L, Z_NULL, 0), bytes.data() + 4, (uInt) size + 4);
    writeBigEndian (bytes, (std::uint32_t) crc);
    return out.write (bytes.data(), bytes.size());
}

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

    for (int filter = 0; filter < (onlyWithinRow ? 2 : 5); ++filter)
    {
        auto& f = candidates[(size_t) filter];
        f.resize ((size_t) rowBytes + 1);
        f[0] = (std::uint8_t) filter;
        long cost = 0;
        for (int i = 0; i < rowBytes; ++i)
        {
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
            const auto v = (std::uint8_t) (row[i] - predictor);
            f[(size_t) i + 1] = v;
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
    const int groups = (height + rowsPerGroup - 1) / rowsPerGroup;

    static const std::uint8_t signature[8] = { 137, 'P', 'N', 'G', 13, 10, 26, 10 };
    if (! out.write (signature, sizeof (signature)))
        return false;

    std::vector<std::uint8_t> header;
    writeBigEndian (header, (std::uint32_t) width);
    writeBigEndian (header, (std::uint32_t) height);
    header.insert (header.end(), { 8, 6, 0, 0, 0 }); // 8-bit RGBA, deflate, standard filters, not interlaced
    std::vector<std::uint8_t> layout;
    writeBigEndian (layout, (std::uint32_t) rowsPerGroup);
    writeBigEndian (layout, (std::uint32_t) groups);
    if (! writeChunk (out, "IHDR", header.data(), header.size())
        || ! writeChunk (out, "rwGP", layout.data(), layout.size()))
        return false;

    z_stream stream {};
    if (deflateInit2 (&stream, 9, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    std::vector<std::uint8_t> row ((size_t) rowBytes), previous ((size_t) rowBytes, 0), filtered, compressed;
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
                p.unpremultiply();
                row[(size_t) x * 4 + 0] = p.getRed();
                row[(size_t) x * 4 + 1] = p.getGreen();
                row[(size_t) x * 4 + 2] = p.getBlue();
                row[(size_t) x * 4 + 3] = p.getAlpha();
            }
            filterRow (row.data(), previous.data(), rowBytes, y == firstRow, filtered);
            previous.swap (row);
        }

        // Full flush: the next group's data refers to nothing before it.
        const bool last = group == groups - 1;
        compressed.resize (deflateBound (&stream, (uLong) filtered.size()) + 64);
        stream.next_in = filtered.data();
        stream.avail_in = (uInt) filtered.size();
        stream.next_out = compressed.data();
        stream.avail_out = (uInt) compressed.size();
        const auto result = deflate (&stream, last ? Z_FINISH : Z_FULL_FLUSH);
        ok = (last ? result == Z_STREAM_END : result == Z_OK) && stream.avail_in == 0 && stream.avail_out > 0;
        if (ok)
            ok = writeChunk (out, "IDAT", compressed.data(), compressed.size() - stream.avail_out);
    }

    deflateEnd (&stream);
    return ok && writeChunk (out, "IEND", nullptr, 0);
}
} // namespace artgen
