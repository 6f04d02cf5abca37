#include "ParallelPngDecoder.h"

#include "FreshImageMemory.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
    constexpr int bytesPerPixel = 4; // 8-bit RGBA only

    std::uint32_t readBigEndian (const std::uint8_t* p) noexcept
    {
        return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | (std::uint32_t) p[3];
    }

    struct Chunk
    {
        const std::uint8_t* type = nullptr; // followed by the data, then the stored CRC
        const std::uint8_t* data = nullptr;
        std::uint32_t length = 0;

        bool is (const char* name) const noexcept   { return std::memcmp (type, name, 4) == 0; }

        bool crcMatches() const noexcept
        {
            const auto crc = crc32 (crc32 (0L, Z_NULL, 0), type, (uInt) length + 4);
            return crc == readBigEndian (data + length);
        }
    };

    /** What the chunks say, checked before any pixel work starts. */
    struct Layout
    {
        int width = 0, height = 0;
        int rowsPerGroup = 0;
        std::vector<Chunk> groups; // one IDAT chunk each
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
                if (groupsAnnounced || chunk.length != 8 || ! chunk.crcMatches())
                    return false;

                const auto rows = readBigEndian (chunk.data);

                if (rows == 0)
                    return false;

                // A group taller than the picture is the one group of a short picture.
                layout.rowsPerGroup = (int) std::min (rows, (std::uint32_t) layout.height);
                announcedGroups = readBigEndian (chunk.data + 4);
                groupsAnnounced = true;
            }
            else if (chunk.is ("IDAT"))
            {
                layout.groups.push_back (chunk); // its CRC is checked by the thread that inflates it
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

        if (! groupsAnnounced)
            return false;

        const auto expectedGroups = (layout.height + layout.rowsPerGroup - 1) / layout.rowsPerGroup;
        return announcedGroups == (std::uint32_t) expectedGroups && layout.groups.size() == (size_t) expectedGroups;
    }

    //==============================================================================
   #if ! defined (__SSE2__)
    int paethScalar (int a, int b, int c) noexcept
    {
        const int p = a + b - c;
        const int pa = std::abs (p - a), pb = std::abs (p - b), pc = std::abs (p - c);

        if (pa <= pb && pa <= pc)
            return a;

        return pb <= pc ? b : c;
    }
   #else
    __m128i loadPixel (const std::uint8_t* p) noexcept
    {
        std::int32_t v;
        std::memcpy (&v, p, 4);
        return _mm_cvtsi32_si128 (v);
    }

    void storePixel (std::uint8_t* p, __m128i v) noexcept
    {
        const std::int32_t out = _mm_cvtsi128_si32 (v);
        std::memcpy (p, &out, 4);
    }

    __m128i absolute (__m128i v) noexcept
    {
        return _mm_max_epi16 (v, _mm_sub_epi16 (_mm_setzero_si128(), v));
    }

    __m128i select (__m128i mask, __m128i ifSet, __m128i otherwise) noexcept
    {
        return _mm_or_si128 (_mm_and_si128 (mask, ifSet), _mm_andnot_si128 (mask, otherwise));
    }
   #endif

    /** Undoes one row's filter in place; `previous` is the row above (unfiltered) or null
        when that row is not known here (it then must not be needed). */
    bool unfilterRow (int filter, std::uint8_t* row, const std::uint8_t* previous, int rowBytes) noexcept
    {
        constexpr int bpp = bytesPerPixel;

        switch (filter)
        {
            case 0:
                return true;

            case 1:
                for (int i = bpp; i < rowBytes; ++i)
                    row[i] = (std::uint8_t) (row[i] + row[i - bpp]);
                return true;

            case 2:
                if (previous == nullptr)
                    return false;

                for (int i = 0; i < rowBytes; ++i)
                    row[i] = (std::uint8_t) (row[i] + previous[i]);
                return true;

            case 3:
                if (previous == nullptr)
                    return false;

                for (int i = 0; i < bpp; ++i)
                    row[i] = (std::uint8_t) (row[i] + (previous[i] >> 1));

                for (int i = bpp; i < rowBytes; ++i)
                    row[i] = (std::uint8_t) (row[i] + ((row[i - bpp] + previous[i]) >> 1));
                return true;

            case 4:
            {
                if (previous == nullptr)
                    return false;

                for (int i = 0; i < bpp; ++i)
                    row[i] = (std::uint8_t) (row[i] + previous[i]); // no left pixel: the one above

               #if defined (__SSE2__)
                // One pixel at a time in 16-bit lanes: the left pixel must be finished first.
                const auto zero = _mm_setzero_si128();
                auto a = _mm_unpacklo_epi8 (loadPixel (row), zero);
                auto c = _mm_unpacklo_epi8 (loadPixel (previous), zero);

                for (int i = bpp; i < rowBytes; i += bpp)
                {
                    const auto b = _mm_unpacklo_epi8 (loadPixel (previous + i), zero);
                    const auto pa = absolute (_mm_sub_epi16 (b, c));
                    const auto pb = absolute (_mm_sub_epi16 (a, c));
                    const auto pc = absolute (_mm_add_epi16 (_mm_sub_epi16 (b, c), _mm_sub_epi16 (a, c)));
                    const auto smallest = _mm_min_epi16 (pc, _mm_min_epi16 (pa, pb));
                    const auto predictor = select (_mm_cmpeq_epi16 (pa, smallest), a,
                                                   select (_mm_cmpeq_epi16 (pb, smallest), b, c));
                    const auto value = _mm_add_epi8 (_mm_packus_epi16 (predictor, predictor), loadPixel (row + i));
                    storePixel (row + i, value);
                    a = _mm_unpacklo_epi8 (value, zero);
                    c = b;
                }
               #else
                for (int i = bpp; i < rowBytes; ++i)
                    row[i] = (std::uint8_t) (row[i] + paethScalar (row[i - bpp], previous[i], previous[i - bpp]));
               #endif
                return true;
            }

            default:
                return false;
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

    /** Inflates, checks and unfilters a run of row groups and writes them into the image. */
    struct GroupWorker
    {
        const Layout& layout;
        const juce::Image::BitmapData& pixels;
        std::vector<uLong>& groupChecksums;
        uLong& streamChecksum;            // stored after the last group
        std::atomic<bool>& failed;

        int groupsPerClaim = 1;
        std::atomic<int> nextGroup { 0 };

        /** Takes a few groups at a time until none is left: a thread that the system runs less
            often simply decodes fewer of them. A claim covers about one huge page of the image,
            so threads do not wait for each other while the system clears fresh memory. */
        void decodeGroups()
        {
            const int rowBytes = layout.width * bytesPerPixel;
            const size_t filteredRowBytes = (size_t) rowBytes + 1;
            std::vector<std::uint8_t> buffer (filteredRowBytes * (size_t) layout.rowsPerGroup + 1);
            const std::vector<std::uint8_t> zeros ((size_t) rowBytes, 0);

            z_stream stream {};

            if (inflateInit2 (&stream, -MAX_WBITS) != Z_OK)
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

                    if (! decodeGroup (stream, group, buffer, zeros, rowBytes))
                        failed = true;
                }
            }

            inflateEnd (&stream);
        }

        bool decodeGroup (z_stream& stream, int group, std::vector<std::uint8_t>& buffer,
                          const std::vector<std::uint8_t>& zeros, int rowBytes)
        {
            const auto& chunk = layout.groups[(size_t) group];

            if (! chunk.crcMatches())
                return false;

            const bool first = group == 0;
            const bool last = group == (int) layout.groups.size() - 1;
            const int firstRow = group * layout.rowsPerGroup;
            const int rows = std::min (layout.rowsPerGroup, layout.height - firstRow);
            const size_t expected = ((size_t) rowBytes + 1) * (size_t) rows;

            const std::uint8_t* input = chunk.data;
            size_t inputSize = chunk.length;

            if (first)
            {
                // The zlib header: deflate, a window of at most 32 KB, no preset dictionary.
                if (inputSize < 2 || (input[0] & 0x0f) != 8 || (input[0] >> 4) > 7
                     || ((input[0] << 8) | input[1]) % 31 != 0 || (input[1] & 0x20) != 0)
                    return false;

                input += 2;
                inputSize -= 2;
            }

            if (inflateReset (&stream) != Z_OK)
                return false;

            stream.next_in = const_cast<Bytef*> (input);
            stream.avail_in = (uInt) inputSize;
            stream.next_out = buffer.data();
            stream.avail_out = (uInt) (expected + 1); // one byte more: a group holding more is caught

            const auto result = inflate (&stream, Z_SYNC_FLUSH);
            const auto produced = expected + 1 - stream.avail_out;

            if (produced != expected)
                return false;

            if (last)
            {
                // The stream ends here, followed only by its Adler-32 checksum.
                if (result != Z_STREAM_END || stream.avail_in != 4)
                    return false;

                streamChecksum = readBigEndian (stream.next_in);
            }
            else if (result != Z_OK || stream.avail_in != 0)
            {
                return false;
            }

            groupChecksums[(size_t) group] = adler32 (adler32 (0L, Z_NULL, 0), buffer.data(), (uInt) expected);

            for (int r = 0; r < rows; ++r)
            {
                auto* filtered = buffer.data() + ((size_t) rowBytes + 1) * (size_t) r;
                auto* row = filtered + 1;
                const std::uint8_t* previous = r > 0 ? row - rowBytes - 1
                                                     : (first ? zeros.data() : nullptr);

                if (! unfilterRow (filtered[0], row, previous, rowBytes))
                    return false;

                convertRow (row, pixels.getLinePointer (firstRow + r), layout.width, pixels.pixelStride);
            }

            return true;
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
    std::vector<uLong> groupChecksums ((size_t) groupCount, 0);
    uLong streamChecksum = 0;
    std::atomic<bool> failed { false };

    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        if (pixels.pixelFormat != juce::Image::ARGB)
            return {};

        FreshImageMemory::prepareForWriting (pixels);

        GroupWorker worker { layout, pixels, groupChecksums, streamChecksum, failed };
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

    // The whole stream's checksum from the groups' own, as a sequential reader would see it.
    auto checksum = adler32 (0L, Z_NULL, 0);
    const auto filteredGroupBytes = ((z_off_t) layout.width * bytesPerPixel + 1) * layout.rowsPerGroup;

    for (int group = 0; group < groupCount; ++group)
    {
        const auto rows = std::min (layout.rowsPerGroup, layout.height - group * layout.rowsPerGroup);
        const auto length = group == groupCount - 1 ? ((z_off_t) layout.width * bytesPerPixel + 1) * rows
                                                    : filteredGroupBytes;
        checksum = adler32_combine (checksum, groupChecksums[(size_t) group], length);
    }

    if (checksum != streamChecksum)
        return {};

    return image;
}

int ParallelPngDecoder::getDefaultThreadCount()
{
    // The two knob strips decode at the same time, beside the meter and the small pictures.
    return juce::jlimit (1, 4, juce::SystemStats::getNumCpus() / 2);
}
