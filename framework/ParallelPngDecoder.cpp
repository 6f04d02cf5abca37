#include "ParallelPngDecoder.h"

#include "FreshImageMemory.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
    constexpr int bytesPerPixel = 4; // 8-bit RGBA only

    std::uint32_t readBigEndian (const std::uint8_t* p) noexcept
    {
        return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | (std::uint32_t) p[3];
    }

    std::uint8_t* writeBigEndian (std::uint8_t* p, std::uint32_t v) noexcept
    {
        p[0] = (std::uint8_t) (v >> 24);
        p[1] = (std::uint8_t) (v >> 16);
        p[2] = (std::uint8_t) (v >> 8);
        p[3] = (std::uint8_t) v;
        return p + 4;
    }

    uLong crcOf (uLong crc, const void* data, size_t size) noexcept
    {
        return crc32 (crc, static_cast<const Bytef*> (data), (uInt) size);
    }

    struct Chunk
    {
        const std::uint8_t* type = nullptr; // followed by the data, then the stored CRC
        const std::uint8_t* data = nullptr;
        std::uint32_t length = 0;

        bool is (const char* name) const noexcept   { return std::memcmp (type, name, 4) == 0; }
        std::uint32_t storedCrc() const noexcept    { return readBigEndian (data + length); }

        bool crcMatches() const noexcept
        {
            return crcOf (crc32 (0L, Z_NULL, 0), type, (size_t) length + 4) == storedCrc();
        }
    };

    /** What the chunks say, checked before any pixel work starts. */
    struct Layout
    {
        int width = 0, height = 0;
        int rowsPerGroup = 0;
        std::uint8_t zlibHeader[2] {};
        std::vector<Chunk> groups;                  // one IDAT chunk each
        std::vector<std::uint32_t> groupChecksums;  // Adler-32 of each group's filtered bytes

        int rowsIn (int group) const noexcept       { return std::min (rowsPerGroup, height - group * rowsPerGroup); }
    };

    bool readLayout (const std::uint8_t* bytes, size_t size, Layout& layout)
    {
        static const std::uint8_t signature[8] = { 137, 'P', 'N', 'G', 13, 10, 26, 10 };

        if (bytes == nullptr || size < 8 || std::memcmp (bytes, signature, 8) != 0)
            return false;

        bool headerSeen = false, groupsAnnounced = false, ended = false;
        std::uint32_t announcedGroups = 0;
        size_t pos = 8;

        while (! ended)
        {
            if (size - pos < 12)
                return false;

            Chunk chunk;
            chunk.length = readBigEndian (bytes + pos);
            chunk.type = bytes + pos + 4;
            chunk.data = bytes + pos + 8;

            if (chunk.length > size - pos - 12)
                return false;

            pos += 12 + (size_t) chunk.length;

            if (chunk.is ("IHDR"))
            {
                if (headerSeen || chunk.length != 13 || ! chunk.crcMatches())
                    return false;

                const auto* d = chunk.data;
                const auto width = readBigEndian (d), height = readBigEndian (d + 4);

                // 8 bits per channel, RGBA, standard compression and filters, not interlaced.
                if (width == 0 || height == 0 || (std::uint64_t) width * height * bytesPerPixel > ((std::uint64_t) 1 << 30)
                     || d[8] != 8 || d[9] != 6 || d[10] != 0 || d[11] != 0 || d[12] != 0)
                    return false;

                layout.width = (int) width;
                layout.height = (int) height;
                headerSeen = true;
            }
            else if (! headerSeen)
            {
                return false;
            }
            else if (chunk.is (ParallelPngDecoder::groupChunkType))
            {
                if (groupsAnnounced || chunk.length < 8 || ! chunk.crcMatches())
                    return false;

                const auto rows = readBigEndian (chunk.data);

                if (rows == 0)
                    return false;

                // A group taller than the picture is the one group of a short picture.
                layout.rowsPerGroup = (int) std::min (rows, (std::uint32_t) layout.height);
                announcedGroups = readBigEndian (chunk.data + 4);

                if ((std::uint64_t) chunk.length != 8 + (std::uint64_t) announcedGroups * 4
                     || announcedGroups != (std::uint32_t) ((layout.height + layout.rowsPerGroup - 1) / layout.rowsPerGroup))
                    return false;

                for (std::uint32_t g = 0; g < announcedGroups; ++g)
                    layout.groupChecksums.push_back (readBigEndian (chunk.data + 8 + 4 * (size_t) g));

                groupsAnnounced = true;
            }
            else if (chunk.is ("IDAT"))
            {
                layout.groups.push_back (chunk); // its CRC is checked by the thread that reads it
            }
            else if (chunk.is ("IEND"))
            {
                ended = true;
            }
            else if ((chunk.type[0] & 0x20) == 0)
            {
                return false; // another critical chunk (a palette, say): not a layout this decodes
            }
        }

        if (! groupsAnnounced || layout.groups.size() != (size_t) announcedGroups)
            return false;

        // The zlib header opens the first group and the stream's checksum closes the last one.
        const auto& first = layout.groups.front();
        const auto& last = layout.groups.back();

        if (first.length < 2 || last.length < (layout.groups.size() == 1 ? 6u : 4u))
            return false;

        const auto cmf = first.data[0], flags = first.data[1];

        // Deflate, a window of at most 32 KB, no preset dictionary.
        if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flags) % 31 != 0 || (flags & 0x20) != 0)
            return false;

        layout.zlibHeader[0] = cmf;
        layout.zlibHeader[1] = flags;

        // The groups' checksums must make up the stream's own, so this accepts exactly what a
        // reader of the whole stream accepts; each group's is checked as it is read.
        const auto filteredRowBytes = (z_off_t) layout.width * bytesPerPixel + 1;
        auto checksum = adler32 (0L, Z_NULL, 0);

        for (size_t g = 0; g < layout.groups.size(); ++g)
            checksum = adler32_combine (checksum, layout.groupChecksums[g], filteredRowBytes * layout.rowsIn ((int) g));

        return checksum == readBigEndian (last.data + last.length - 4);
    }

    //==============================================================================
    /** A group's own PNG stream, handed to libpng in three pieces so that its compressed data is
        read where it lies in the file: signature, header, the IDAT chunk's start and the zlib
        header; the group's deflate data; then, after an empty final block, the group's checksum,
        the IDAT CRC and the end chunk. */
    struct GroupStream
    {
        std::uint8_t head[8 + 25 + 8 + 2];
        std::uint8_t tail[2 + 4 + 4 + 12];
        const std::uint8_t* pieces[3];
        size_t sizes[3];
        int piece;
        size_t offset;
    };

    /** Fills in the stream for one group; false when the group's chunk fails its CRC. */
    bool prepareGroupStream (const Layout& layout, int group, GroupStream& stream) noexcept
    {
        const auto& chunk = layout.groups[(size_t) group];
        const bool first = group == 0;
        const bool last = group == (int) layout.groups.size() - 1;
        const size_t prefix = first ? 2 : 0;   // the zlib header
        const size_t suffix = last ? 4 : 0;    // the stream's checksum
        const auto* body = chunk.data + prefix;
        const size_t bodySize = chunk.length - prefix - suffix;

        if (bodySize > 0x7fffffffu - 8) // the new chunk's length must stay a PNG chunk length
            return false;

        // One pass over the compressed data gives both the file's CRC of the chunk and the new one.
        const auto emptyCrc = crc32 (0L, Z_NULL, 0);
        const auto bodyCrc = crcOf (emptyCrc, body, bodySize);
        const auto fileCrc = crcOf (crc32_combine (crcOf (emptyCrc, chunk.type, 4 + prefix), bodyCrc, (z_off_t) bodySize),
                                    body + bodySize, suffix);

        if (fileCrc != chunk.storedCrc())
            return false;

        auto* h = stream.head;
        static const std::uint8_t signature[8] = { 137, 'P', 'N', 'G', 13, 10, 26, 10 };
        std::memcpy (h, signature, 8);
        h = writeBigEndian (h + 8, 13);
        auto* header = h;
        std::memcpy (h, "IHDR", 4);
        h = writeBigEndian (h + 4, (std::uint32_t) layout.width);
        h = writeBigEndian (h, (std::uint32_t) layout.rowsIn (group));
        const std::uint8_t format[5] = { 8, 6, 0, 0, 0 }; // as the file's own header, checked already
        std::memcpy (h, format, 5);
        h = writeBigEndian (h + 5, (std::uint32_t) crcOf (emptyCrc, header, 17));

        // The empty final block (fixed codes: BFINAL, type 01, end-of-block) after a group that
        // ends on a full flush; the last group's data ends the stream itself.
        const std::uint8_t finalBlock[2] = { 0x03, 0x00 };
        const size_t closing = last ? 0 : 2;
        h = writeBigEndian (h, (std::uint32_t) (2 + bodySize + closing + 4));
        auto* idat = h;
        std::memcpy (h, "IDAT", 4);
        std::memcpy (h + 4, layout.zlibHeader, 2);

        auto* t = stream.tail;
        std::memcpy (t, finalBlock, closing);
        t = writeBigEndian (t + closing, layout.groupChecksums[(size_t) group]);
        const auto idatCrc = crcOf (crc32_combine (crcOf (emptyCrc, idat, 6), bodyCrc, (z_off_t) bodySize),
                                    stream.tail, closing + 4);
        t = writeBigEndian (t, (std::uint32_t) idatCrc);
        static const std::uint8_t end[12] = { 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82 };
        std::memcpy (t, end, 12);
        t += 12;

        stream.pieces[0] = stream.head;     stream.sizes[0] = sizeof (stream.head);
        stream.pieces[1] = body;            stream.sizes[1] = bodySize;
        stream.pieces[2] = stream.tail;     stream.sizes[2] = (size_t) (t - stream.tail);
        stream.piece = 0;
        stream.offset = 0;
        return true;
    }

    //==============================================================================
    // libpng reports errors by longjmp: the functions it may leave that way hold plain data only.
    [[noreturn]] void onPngError (png_structp png, png_const_charp)   { png_longjmp (png, 1); }
    void onPngWarning (png_structp, png_const_charp)                    {}

    void readGroupBytes (png_structp png, png_bytep out, size_t length)
    {
        auto* stream = static_cast<GroupStream*> (png_get_io_ptr (png));

        while (length > 0)
        {
            if (stream->piece == 3)
                png_error (png, "read past the group's stream");

            const auto n = std::min (length, stream->sizes[stream->piece] - stream->offset);
            std::memcpy (out, stream->pieces[stream->piece] + stream->offset, n);
            out += n;
            length -= n;
            stream->offset += n;

            if (stream->offset == stream->sizes[stream->piece])
            {
                ++stream->piece;
                stream->offset = 0;
            }
        }
    }

    /** RGBA as stored to the image's premultiplied ARGB, the way JUCE's PNG reader does it. */
    void convertRow (const std::uint8_t* rgba, std::uint8_t* destination, int width, int pixelStride) noexcept
    {
        for (int x = 0; x < width; ++x, rgba += 4, destination += pixelStride)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (destination);
            pixel->setARGB (rgba[3], rgba[0], rgba[1], rgba[2]);
            pixel->premultiply();
        }
    }

    /** Where one group's rows go. */
    struct GroupTarget
    {
        GroupStream* stream;
        std::uint8_t* row;          // one row as libpng gives it
        std::uint8_t* firstLine;    // the group's first line in the image
        int lineStride, pixelStride;
        int width, rows;
    };

    void readGroupRowsUnguarded (png_structp png, png_infop info, const GroupTarget& target)
    {
        png_set_read_fn (png, target.stream, readGroupBytes);
        png_read_info (png, info);

        png_uint_32 width = 0, height = 0;
        int bitDepth = 0, colourType = 0, interlace = 0;
        png_get_IHDR (png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);

        if (width != (png_uint_32) target.width || height != (png_uint_32) target.rows || bitDepth != 8
             || colourType != PNG_COLOR_TYPE_RGB_ALPHA || interlace != PNG_INTERLACE_NONE)
            png_error (png, "not the group's header");

        // JUCE's reader asks for this too; 8-bit RGBA needs none of its other transforms.
        png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);
        png_read_update_info (png, info);

        if (png_get_rowbytes (png, info) != (size_t) target.width * bytesPerPixel)
            png_error (png, "unexpected row size");

        for (int r = 0; r < target.rows; ++r)
        {
            png_read_row (png, target.row, nullptr);
            convertRow (target.row, target.firstLine + (std::ptrdiff_t) r * target.lineStride, target.width, target.pixelStride);
        }

        // Reading past the last row has checked the group's checksum; this checks that nothing follows.
        png_read_end (png, info);
    }

    bool readGroupRows (png_structp png, png_infop info, const GroupTarget& target)
    {
        if (setjmp (png_jmpbuf (png)) != 0)
            return false;

        readGroupRowsUnguarded (png, info, target);
        return true;
    }

    bool decodeGroupWithLibpng (const GroupTarget& target)
    {
        auto png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);

        if (png == nullptr)
            return false;

        auto info = png_create_info_struct (png);
        bool ok = false;

        if (info != nullptr)
        {
            // A damaged checksum or extra data at the end is an error here, not a warning.
            png_set_benign_errors (png, 0);
            ok = readGroupRows (png, info, target);
        }

        png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);
        return ok;
    }

    //==============================================================================
    /** Reads the filter of a group's first row, which must not look at the row above: that row
        belongs to another group, which libpng does not see. Only the first byte is inflated (the
        first group's row above is all zeros, as libpng takes it). */
    bool firstRowStandsAlone (z_stream& inflater, const Chunk& chunk) noexcept
    {
        if (inflateReset (&inflater) != Z_OK)
            return false;

        std::uint8_t filter = 0xff;
        inflater.next_in = const_cast<Bytef*> (chunk.data);
        inflater.avail_in = (uInt) chunk.length;
        inflater.next_out = &filter;
        inflater.avail_out = 1;
        const auto result = inflate (&inflater, Z_SYNC_FLUSH);

        return (result == Z_OK || result == Z_STREAM_END) && inflater.avail_out == 0 && filter <= 1;
    }

    /** Reads a run of row groups with libpng and writes them into the image. */
    struct GroupWorker
    {
        const Layout& layout;
        const juce::Image::BitmapData& pixels;
        std::atomic<bool>& failed;

        int groupsPerClaim = 1;
        std::atomic<int> nextGroup { 0 };

        /** Takes a few groups at a time until none is left: a thread that the system runs less
            often simply decodes fewer of them. A claim covers about one huge page of the image,
            so threads do not wait for each other while the system clears fresh memory. */
        void decodeGroups()
        {
            std::vector<std::uint8_t> row ((size_t) layout.width * bytesPerPixel);
            z_stream inflater {};

            if (inflateInit2 (&inflater, -MAX_WBITS) != Z_OK)
            {
                failed = true;
                return;
            }

            const auto groupCount = (int) layout.groups.size();

            for (int first = nextGroup.fetch_add (groupsPerClaim); first < groupCount; first = nextGroup.fetch_add (groupsPerClaim))
            {
                for (int group = first; group < std::min (groupCount, first + groupsPerClaim); ++group)
                {
                    if (failed.load (std::memory_order_relaxed))
                        break;

                    if (! decodeGroup (inflater, group, row.data()))
                        failed = true;
                }
            }

            inflateEnd (&inflater);
        }

        bool decodeGroup (z_stream& inflater, int group, std::uint8_t* row)
        {
            GroupStream stream;

            if (! prepareGroupStream (layout, group, stream))
                return false;

            if (group > 0 && ! firstRowStandsAlone (inflater, layout.groups[(size_t) group]))
                return false;

            const GroupTarget target { &stream, row, pixels.getLinePointer (group * layout.rowsPerGroup),
                                       pixels.lineStride, pixels.pixelStride, layout.width, layout.rowsIn (group) };
            return decodeGroupWithLibpng (target);
        }
    };
}

//==============================================================================
juce::Image ParallelPngDecoder::decode (const void* data, size_t size, int threads)
{
    Layout layout;

    if (! readLayout (static_cast<const std::uint8_t*> (data), size, layout))
        return {};

    juce::Image image (juce::Image::ARGB, layout.width, layout.height, false);
    image.getProperties()->set ("originalImageHadAlpha", image.hasAlphaChannel());

    const auto groupCount = (int) layout.groups.size();
    std::atomic<bool> failed { false };

    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        if (pixels.pixelFormat != juce::Image::ARGB)
            return {};

        FreshImageMemory::prepareForWriting (pixels);

        GroupWorker worker { layout, pixels, failed };
        const auto groupImageBytes = (size_t) pixels.lineStride * (size_t) layout.rowsPerGroup;
        worker.groupsPerClaim = (int) juce::jlimit ((size_t) 1, (size_t) groupCount, ((size_t) 2 << 20) / groupImageBytes + 1);
        const int workers = juce::jlimit (1, groupCount, threads);
        std::vector<std::thread> helpers;
        helpers.reserve ((size_t) workers - 1);

        for (int w = 1; w < workers; ++w)
        {
            try
            {
                helpers.emplace_back ([&worker] { worker.decodeGroups(); });
            }
            catch (const std::system_error&)
            {
                break; // no more threads to be had: the ones running take every group anyway
            }
        }

        worker.decodeGroups(); // the calling thread works too

        for (auto& helper : helpers)
            helper.join();
    }

    if (failed)
        return {};

    return image;
}

int ParallelPngDecoder::getDefaultThreadCount()
{
    // The two knob strips decode at the same time, beside the meter and the small pictures.
    return juce::jlimit (1, 4, juce::SystemStats::getNumCpus() / 2);
}
