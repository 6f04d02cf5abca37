/*
 * Checks ParallelPngDecoder against JUCE's own PNG reader. Embedded knob strips, and pictures
 * written in row groups by RowGroupPngWriter, must give the same pixels and the same alpha note at
 * several thread counts. Small helpers walk and patch the chunks of a PNG by hand: they find a
 * chunk, rewrite its CRC and append new chunks. With them the damage test can change one field of
 * a good file while keeping every chunk CRC right, so the decoder's deeper checks are what must
 * reject it. assembleGroups builds a grouped file from rows that are already filtered, giving a
 * layout the writer never produces; the last test shows the decoder refuses it while JUCE still
 * reads it.
 */
#include "BinaryData.h"
#include "ParallelPngDecoder.h"
#include "RowGroupPngWriter.h"
#include "SamePixels.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <functional>
#include <vector>

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // Copies the raw bytes into a vector so the chunk helpers below can index and edit them in
    // place.
    Bytes bytesOf (const void* data, size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*> (data);
        return Bytes (p, p + size);
    }

    // The reference decode: JUCE picks the reader from the bytes and gives an invalid image when
    // none can read them.
    juce::Image decodeWithJuce (const Bytes& bytes)
    {
        return juce::ImageFileFormat::loadFrom (bytes.data(), bytes.size());
    }

    /** Noise under every alpha, smooth ramps and flat runs: rows where each filter wins. */
    juce::Image makeTestPicture (int width, int height)
    {
        // A cleared ARGB software image, so each pixel starts transparent black before it is set.
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        // A fixed seed gives the same picture on every run, so a failing row can be reproduced.
        juce::Random random (1234);

        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                juce::Colour c;

                // Bands of seven rows cycle through four kinds of pixel: rows 0 to 6 are random, 7
                // to 13 are opaque ramps, 14 to 20 are translucent and 21 to 27 are transparent,
                // and then the cycle repeats.
                switch ((y / 7) % 4)
                {
                    // A random 32-bit ARGB value, so the alpha can take any value, including
                    // translucent ones.
                    case 0:  c = juce::Colour ((juce::uint32) random.nextInt()); break;
                    // The casts wrap modulo 256: x = 100 gives red 300, which stores as 44, so
                    // each ramp also has sudden jumps.
                    case 1:  c = juce::Colour ((juce::uint8) (x * 3), (juce::uint8) (y * 5), (juce::uint8) (x + y), (juce::uint8) 255); break;
                    // The alpha x * 17 also wraps: x = 15 gives 255 and x = 16 gives 16.
                    case 2:  c = juce::Colour ((juce::uint8) (x * y), (juce::uint8) 40, (juce::uint8) (255 - x), (juce::uint8) (x * 17)); break;
                    default: c = juce::Colours::transparentBlack; break;
                }

                image.setPixelAt (x, y, c);
            }
        }

        return image;
    }

    // The writer's result is checked, but whatever bytes were written are returned in any case.
    Bytes writeInGroups (const juce::Image& image, int rowsPerGroup)
    {
        juce::MemoryOutputStream out;
        EXPECT_TRUE (artgen::RowGroupPngWriter::write (image, rowsPerGroup, out));
        return bytesOf (out.getData(), out.getDataSize());
    }

    /** Offset of the n-th chunk of a type (its length field), or 0. */
    size_t findChunk (const Bytes& png, const char* type, int n = 0)
    {
        // Scanning starts at 8, just past the signature. Each chunk needs 12 bytes besides its
        // data (length, type and CRC), so the loop stops before a header that would run past the
        // end.
        for (size_t pos = 8; pos + 12 <= png.size();)
        {
            const auto length = ((size_t) png[pos] << 24) | ((size_t) png[pos + 1] << 16) | ((size_t) png[pos + 2] << 8) | png[pos + 3];

            // n counts down through the matching chunks, so n = 2 returns the third. A result of 0
            // can only mean "not found", since the first chunk sits at 8.
            if (std::memcmp (&png[pos + 4], type, 4) == 0 && n-- == 0)
                return pos;

            // Moves to the next chunk: 12 bytes of length, type and CRC plus the data.
            pos += 12 + length;
        }

        return 0;
    }

    /** Rewrites a chunk's CRC after its contents were changed, so later checks must catch it. */
    void fixCrc (Bytes& png, size_t chunk)
    {
        const auto length = ((size_t) png[chunk] << 24) | ((size_t) png[chunk + 1] << 16) | ((size_t) png[chunk + 2] << 8) | png[chunk + 3];
        // The CRC covers the type and the data, which is length + 4 bytes starting right after the
        // length field. It is written big-endian into the four bytes that follow the data.
        const auto crc = crc32 (crc32 (0L, Z_NULL, 0), &png[chunk + 4], (uInt) length + 4);

        for (int i = 0; i < 4; ++i)
            png[chunk + 8 + length + (size_t) i] = (std::uint8_t) (crc >> (24 - 8 * i));
    }
    std::uint32_t readBigEndian (const Bytes& b, size_t pos)
    {
        return ((std::uint32_t) b[pos] << 24) | ((std::uint32_t) b[pos + 1] << 16) | ((std::uint32_t) b[pos + 2] << 8) | b[pos + 3];
    }

    void writeBigEndian (Bytes& b, size_t pos, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[pos + (size_t) i] = (std::uint8_t) (v >> (24 - 8 * i));
    }

    // Writes the length, type and data, then a CRC computed over them.
    void appendChunk (Bytes& png, const char* type, const Bytes& data)
    {
        const auto start = png.size();
        png.resize (start + 4);
        writeBigEndian (png, start, (std::uint32_t) data.size());
        png.insert (png.end(), type, type + 4);
        png.insert (png.end(), data.begin(), data.end());
        // Four placeholder bytes for the CRC, which fixCrc fills in.
        png.resize (png.size() + 4);
        fixCrc (png, start);
    }

    /** A grouped PNG put together from rows already filtered (filter byte first), so that a
        group can start with a row the writer never makes. */
    Bytes assembleGroups (int width, int rowsPerGroup, const std::vector<Bytes>& filteredRows)
    {
        const auto height = (int) filteredRows.size();
        // A ceiling division: 100 rows in groups of 7 give 15 groups, the last holding 2 rows.
        const auto groups = (height + rowsPerGroup - 1) / rowsPerGroup;

        // The standard PNG file signature.
        Bytes png { 137, 'P', 'N', 'G', 13, 10, 26, 10 };
        // The IHDR data is 13 bytes. The layout holds rows per group, the group count and one
        // checksum per group, so it takes 8 + 4 bytes per group.
        Bytes header (13, 0), layout (8 + 4 * (size_t) groups, 0);
        writeBigEndian (header, 0, (std::uint32_t) width);
        writeBigEndian (header, 4, (std::uint32_t) height);
        // Bit depth 8 and colour type 6 (RGBA). Compression, filter and interlace stay 0, which
        // means not interlaced.
        header[8] = 8;
        header[9] = 6;
        writeBigEndian (layout, 0, (std::uint32_t) rowsPerGroup);
        writeBigEndian (layout, 4, (std::uint32_t) groups);

        // One deflate stream covers every group, so the IDAT data joined together is a single zlib
        // stream that a usual reader accepts.
        z_stream stream {};
        EXPECT_EQ (deflateInit (&stream, 6), Z_OK);
        std::vector<Bytes> compressed;

        for (int g = 0; g < groups; ++g)
        {
            Bytes filtered;
            // Joins the rows of group g; the last group stops at the picture's height.
            for (int y = g * rowsPerGroup; y < std::min (height, (g + 1) * rowsPerGroup); ++y)
                filtered.insert (filtered.end(), filteredRows[(size_t) y].begin(), filteredRows[(size_t) y].end());

            // Stores the Adler-32 of the group's uncompressed filtered bytes in the layout, at
            // offset 8 + 4g.
            writeBigEndian (layout, 8 + 4 * (size_t) g, (std::uint32_t) adler32 (adler32 (0L, Z_NULL, 0), filtered.data(), (uInt) filtered.size()));

            // The 256 spare bytes let one deflate call finish even for data that does not
            // compress, since the output is not drained in a loop.
            Bytes out (filtered.size() + 256);
            stream.next_in = filtered.data();
            stream.avail_in = (uInt) filtered.size();
            stream.next_out = out.data();
            stream.avail_out = (uInt) out.size();
            // Z_FULL_FLUSH ends each group on a byte boundary and resets the history, so each
            // group can be inflated without the ones before it. Z_FINISH on the last group adds
            // the stream trailer. Z_STREAM_END is above Z_OK, so the check passes.
            EXPECT_GE (deflate (&stream, g == groups - 1 ? Z_FINISH : Z_FULL_FLUSH), Z_OK);
            // Keeps only the bytes deflate produced.
            out.resize (out.size() - stream.avail_out);
            compressed.push_back (out);
        }

        deflateEnd (&stream);
        // Chunk order: IHDR, then the layout chunk, then one IDAT per group, then IEND.
        appendChunk (png, "IHDR", header);
        appendChunk (png, ParallelPngDecoder::groupChunkType, layout);
        for (const auto& c : compressed)
            appendChunk (png, "IDAT", c);
        appendChunk (png, "IEND", {});
        return png;
    }
}

//==============================================================================
TEST (ParallelPngDecoder, EmbeddedKnobStripsDecodeInGroupsToJucesPixels)
{
    const Bytes strips[] = { bytesOf (BinaryData::knob_2_png, (size_t) BinaryData::knob_2_pngSize),
                             bytesOf (BinaryData::knob_bipolar_png, (size_t) BinaryData::knob_bipolar_pngSize) };

    for (const auto& strip : strips)
    {
        const auto reference = decodeWithJuce (strip);
        // The comparison also checks the format, so the reference must be ARGB.
        ASSERT_EQ (reference.getFormat(), juce::Image::ARGB);

        // The comparison covers transparent, translucent and opaque pixels.
        EXPECT_EQ (reference.getPixelAt (0, 0).getAlpha(), 0);
        EXPECT_EQ (reference.getPixelAt (137, 137).getAlpha(), 255);
        bool translucent = false;
        for (int x = 0; x < reference.getWidth() && ! translucent; ++x)
            translucent = juce::isPositiveAndBelow ((int) reference.getPixelAt (x, 137).getAlpha() - 1, 254);
        EXPECT_TRUE (translucent);

        // Each thread count, from a single thread up to 1000, must give identical pixels.
        for (int threads : { 1, 3, ParallelPngDecoder::getDefaultThreadCount(), 1000 })
            expectSamePixels (reference, ParallelPngDecoder::decode (strip.data(), strip.size(), threads),
                             "threads " + juce::String (threads));
    }
}

TEST (ParallelPngDecoder, GroupedPicturesOfEveryShapeDecodeToJucesPixels)
{
    struct Shape { int width, height, rowsPerGroup; };
    const Shape shapes[] = {
        { 37, 100, 7 },   // a short last group
        { 37, 100, 100 }, // one group
        { 1, 50, 1 },     // one pixel wide, one row per group
        { 300, 64, 16 },
        { 5, 3, 10 },     // the group is taller than the picture
    };

    for (const auto& s : shapes)
    {
        // The bands of 7 rows do not line up with these group sizes, so filter choices change
        // inside a group.
        const auto png = writeInGroups (makeTestPicture (s.width, s.height), s.rowsPerGroup);
        const auto what = juce::String (s.width) + " x " + juce::String (s.height) + " / " + juce::String (s.rowsPerGroup);

        for (int threads : { 1, 4 })
            expectSamePixels (decodeWithJuce (png), ParallelPngDecoder::decode (png.data(), png.size(), threads), what);
    }
}

TEST (ParallelPngDecoder, AnythingElseOrDamagedGivesAnInvalidImage)
{
    // 40 x 90 pixels in groups of 10 give nine groups and nine IDAT chunks. Each filtered row is
    // 40 * 4 + 1 = 161 bytes. The offsets below rely on these numbers.
    const auto good = writeInGroups (makeTestPicture (40, 90), 10);
    ASSERT_TRUE (ParallelPngDecoder::decode (good.data(), good.size(), 3).isValid());

    const auto header = findChunk (good, "IHDR");
    const auto layout = findChunk (good, ParallelPngDecoder::groupChunkType);
    // thirdGroup is IDAT index 2 and lastGroup is index 8, the ninth and final one.
    const auto thirdGroup = findChunk (good, "IDAT", 2);
    const auto lastGroup = findChunk (good, "IDAT", 8);
    ASSERT_GT (layout, 0u);
    ASSERT_GT (lastGroup, 0u);

    struct Case { const char* what; std::function<void (Bytes&)> damage; };
    // Offsets are counted from a chunk's length field, so data starts at +8. header + 12 is the
    // top byte of the height, +16 the bit depth, +17 the colour type and +20 the interlace method.
    // layout + 7 is the last letter of the type and layout + 11 the low byte of rows per group.
    // IEND - 5 is the last byte of the last group's data, which belongs to the zlib trailer.
    const Case cases[] = {
        { "empty", [] (Bytes& b) { b.clear(); } },
        { "cut in the middle of a group", [] (Bytes& b) { b.resize (b.size() / 2); } },
        { "without its end chunk", [] (Bytes& b) { b.resize (b.size() - 12); } },
        { "a byte of a group changed", [&] (Bytes& b) { b[thirdGroup + 20] ^= 0x10; } },
        { "a byte of a group changed, checksum fixed", [&] (Bytes& b) { b[thirdGroup + 20] ^= 0x10; fixCrc (b, thirdGroup); } },
        { "the stream's checksum changed", [&] (Bytes& b) { b[findChunk (b, "IEND") - 5] ^= 1; fixCrc (b, lastGroup); } },
        { "a group's checksum changed", [&] (Bytes& b) { b[layout + 8 + 8 + 4 * 3 + 3] ^= 1; fixCrc (b, layout); } },
        { "a group's checksum changed, the stream's made to agree", [&] (Bytes& b) {
              // The group checksums start 16 bytes into the chunk: 8 for length and type, 8 for
              // rows per group and count. Index 3 is the fourth group.
              const auto groupsAt = layout + 8 + 8;
              writeBigEndian (b, groupsAt + 4 * 3, readBigEndian (b, groupsAt + 4 * 3) ^ 1);
              // Rebuilds the whole-stream Adler-32 from the group checksums, each over 161 * 10 =
              // 1610 bytes. The zlib trailer then agrees with the altered checksum, and only the
              // per-group check can see the mismatch.
              auto checksum = adler32 (0L, Z_NULL, 0);
              for (size_t g = 0; g < 9; ++g)
                  checksum = adler32_combine (checksum, readBigEndian (b, groupsAt + 4 * g), (40 * 4 + 1) * 10);
              // The trailer is the last four data bytes of the final IDAT, which end where its
              // 4-byte CRC begins before IEND; hence IEND - 8.
              writeBigEndian (b, findChunk (b, "IEND") - 8, (std::uint32_t) checksum);
              fixCrc (b, layout);
              fixCrc (b, lastGroup); } },
        { "a group's checksum missing", [&] (Bytes& b) {
              // Removes the ninth checksum and shrinks the layout length to 40. The layout still
              // announces nine groups but holds only eight checksums.
              b.erase (b.begin() + (long) (layout + 8 + 8 + 4 * 8), b.begin() + (long) (layout + 8 + 8 + 4 * 9));
              writeBigEndian (b, layout, 8 + 4 * 8);
              fixCrc (b, layout); } },
        { "layout not announced", [&] (Bytes& b) { b[layout + 7] = 'X'; fixCrc (b, layout); } },
        { "more rows per group announced", [&] (Bytes& b) { b[layout + 11] = 11; fixCrc (b, layout); } },
        { "fewer rows per group announced", [&] (Bytes& b) { b[layout + 11] = 9; fixCrc (b, layout); } },
        { "a group's data one byte short", [&] (Bytes& b) {
              // The fourth IDAT's offset minus 5 is the last data byte of the third IDAT, since
              // that chunk's CRC fills the four bytes in between.
              b.erase (b.begin() + (long) findChunk (b, "IDAT", 3) - 5);
              // Lowers the third chunk's length by one to match, so the chunk walk still lines up.
              writeBigEndian (b, thirdGroup, readBigEndian (b, thirdGroup) - 1);
              fixCrc (b, thirdGroup); } },
        { "a group fewer", [&] (Bytes& b) { b.erase (b.begin() + (long) thirdGroup, b.begin() + (long) findChunk (b, "IDAT", 3)); } },
        { "RGB, not RGBA", [&] (Bytes& b) { b[header + 17] = 2; fixCrc (b, header); } },
        { "interlaced", [&] (Bytes& b) { b[header + 20] = 1; fixCrc (b, header); } },
        { "16 bits", [&] (Bytes& b) { b[header + 16] = 16; fixCrc (b, header); } },
        { "a huge height", [&] (Bytes& b) { b[header + 12] = 0x7f; fixCrc (b, header); } },
    };

    for (const auto& c : cases)
    {
        // Each case damages its own copy of the good file.
        auto damaged = good;
        c.damage (damaged);
        EXPECT_FALSE (ParallelPngDecoder::decode (damaged.data(), damaged.size(), 3).isValid()) << c.what;
    }

    // Plain PNGs (JUCE's writer) are not claimed: their callers decode them the usual way.
    juce::MemoryOutputStream plain;
    // JUCE's writer produces no layout chunk, so the decoder must decline this file.
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (makeTestPicture (40, 90), plain));
    EXPECT_FALSE (ParallelPngDecoder::decode (plain.getData(), plain.getDataSize(), 3).isValid());
    // Null data with a nonzero size must also give an invalid image.
    EXPECT_FALSE (ParallelPngDecoder::decode (nullptr, 100, 3).isValid());
}

TEST (ParallelPngDecoder, AGroupWhoseFirstRowLooksAboveIsLeftToTheUsualReader)
{
    // Two groups of one row; the second row as "left of me" (Sub) or "the row above" (Up).
    const Bytes top { 0, 10, 20, 30, 255, 200, 100, 50, 128 };
    // Sub filter: each byte is stored minus the byte 4 before it in the row. 200 - 10 = 190, 100 -
    // 20 = 80, 50 - 30 = 20 and 128 - 255 wraps to 129, so pixel 1 comes back equal to pixel 0.
    const Bytes sameAgainAlone { 1, 10, 20, 30, 255, 190, 80, 20, 129 };
    // Up filter with all-zero differences copies the row above, but that row lies in the previous
    // group.
    const Bytes sameAgainFromAbove { 2, 0, 0, 0, 0, 0, 0, 0, 0 };

    // The hand-made file is right: with a first row that stands alone, both readers agree.
    const auto alone = assembleGroups (2, 1, { top, sameAgainAlone });
    const auto reference = decodeWithJuce (alone);
    ASSERT_TRUE (reference.isValid());
    EXPECT_EQ (reference.getPixelAt (1, 1), reference.getPixelAt (1, 0));
    expectSamePixels (reference, ParallelPngDecoder::decode (alone.data(), alone.size(), 2), "Sub");

    // A first row filtered from the row above is a valid PNG, but not one this decodes.
    const auto fromAbove = assembleGroups (2, 1, { top, sameAgainFromAbove });
    const auto juceImage = decodeWithJuce (fromAbove);
    ASSERT_TRUE (juceImage.isValid());
    EXPECT_EQ (juceImage.getPixelAt (1, 1), juceImage.getPixelAt (1, 0));
    // The decoder declines rather than rebuild a row whose row above belongs to another group.
    EXPECT_FALSE (ParallelPngDecoder::decode (fromAbove.data(), fromAbove.size(), 2).isValid());
}
