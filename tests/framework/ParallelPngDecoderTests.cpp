#include "BinaryData.h"
#include "ParallelPngDecoder.h"
#include "RowGroupPngWriter.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <functional>
#include <vector>

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    Bytes bytesOf (const void* data, size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*> (data);
        return Bytes (p, p + size);
    }

    juce::Image decodeWithJuce (const Bytes& bytes)
    {
        return juce::ImageFileFormat::loadFrom (bytes.data(), bytes.size());
    }

    /** Every byte of every pixel, the format and what JUCE records about the file's alpha. */
    void expectSameImage (const juce::Image& expected, const juce::Image& actual, const juce::String& what)
    {
        ASSERT_TRUE (expected.isValid()) << what;
        ASSERT_TRUE (actual.isValid()) << what;
        ASSERT_EQ (actual.getFormat(), expected.getFormat()) << what;
        ASSERT_EQ (actual.getWidth(), expected.getWidth()) << what;
        ASSERT_EQ (actual.getHeight(), expected.getHeight()) << what;
        EXPECT_EQ (actual.getProperties()->getWithDefault ("originalImageHadAlpha", "unset"),
                   expected.getProperties()->getWithDefault ("originalImageHadAlpha", "unset")) << what;

        const juce::Image::BitmapData e (expected, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData a (actual, juce::Image::BitmapData::readOnly);
        ASSERT_EQ (a.pixelStride, e.pixelStride);

        for (int y = 0; y < e.height; ++y)
            ASSERT_EQ (std::memcmp (e.getLinePointer (y), a.getLinePointer (y), (size_t) (e.width * e.pixelStride)), 0)
                << what << ", row " << y;
    }

    /** Noise under every alpha, smooth ramps and flat runs: rows where each filter wins. */
    juce::Image makeTestPicture (int width, int height)
    {
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        juce::Random random (1234);

        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                juce::Colour c;

                switch ((y / 7) % 4)
                {
                    case 0:  c = juce::Colour ((juce::uint32) random.nextInt()); break;
                    case 1:  c = juce::Colour ((juce::uint8) (x * 3), (juce::uint8) (y * 5), (juce::uint8) (x + y), (juce::uint8) 255); break;
                    case 2:  c = juce::Colour ((juce::uint8) (x * y), (juce::uint8) 40, (juce::uint8) (255 - x), (juce::uint8) (x * 17)); break;
                    default: c = juce::Colours::transparentBlack; break;
                }

                image.setPixelAt (x, y, c);
            }
        }

        return image;
    }

    Bytes writeInGroups (const juce::Image& image, int rowsPerGroup)
    {
        juce::MemoryOutputStream out;
        EXPECT_TRUE (artgen::RowGroupPngWriter::write (image, rowsPerGroup, out));
        return bytesOf (out.getData(), out.getDataSize());
    }

    /** Offset of the n-th chunk of a type (its length field), or 0. */
    size_t findChunk (const Bytes& png, const char* type, int n = 0)
    {
        for (size_t pos = 8; pos + 12 <= png.size();)
        {
            const auto length = ((size_t) png[pos] << 24) | ((size_t) png[pos + 1] << 16) | ((size_t) png[pos + 2] << 8) | png[pos + 3];

            if (std::memcmp (&png[pos + 4], type, 4) == 0 && n-- == 0)
                return pos;

            pos += 12 + length;
        }

        return 0;
    }

    /** Rewrites a chunk's CRC after its contents were changed, so later checks must catch it. */
    void fixCrc (Bytes& png, size_t chunk)
    {
        const auto length = ((size_t) png[chunk] << 24) | ((size_t) png[chunk + 1] << 16) | ((size_t) png[chunk + 2] << 8) | png[chunk + 3];
        const auto crc = crc32 (crc32 (0L, Z_NULL, 0), &png[chunk + 4], (uInt) length + 4);

        for (int i = 0; i < 4; ++i)
            png[chunk + 8 + length + (size_t) i] = (std::uint8_t) (crc >> (24 - 8 * i));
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
        ASSERT_EQ (reference.getFormat(), juce::Image::ARGB);

        // The comparison covers transparent, translucent and opaque pixels.
        EXPECT_EQ (reference.getPixelAt (0, 0).getAlpha(), 0);
        EXPECT_EQ (reference.getPixelAt (137, 137).getAlpha(), 255);
        bool translucent = false;
        for (int x = 0; x < reference.getWidth() && ! translucent; ++x)
            translucent = juce::isPositiveAndBelow ((int) reference.getPixelAt (x, 137).getAlpha() - 1, 254);
        EXPECT_TRUE (translucent);

        for (int threads : { 1, 3, ParallelPngDecoder::getDefaultThreadCount(), 1000 })
            expectSameImage (reference, ParallelPngDecoder::decode (strip.data(), strip.size(), threads),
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
        const auto png = writeInGroups (makeTestPicture (s.width, s.height), s.rowsPerGroup);
        const auto what = juce::String (s.width) + " x " + juce::String (s.height) + " / " + juce::String (s.rowsPerGroup);

        for (int threads : { 1, 4 })
            expectSameImage (decodeWithJuce (png), ParallelPngDecoder::decode (png.data(), png.size(), threads), what);
    }
}

TEST (ParallelPngDecoder, AnythingElseOrDamagedGivesAnInvalidImage)
{
    const auto good = writeInGroups (makeTestPicture (40, 90), 10);
    ASSERT_TRUE (ParallelPngDecoder::decode (good.data(), good.size(), 3).isValid());

    const auto header = findChunk (good, "IHDR");
    const auto layout = findChunk (good, ParallelPngDecoder::groupChunkType);
    const auto thirdGroup = findChunk (good, "IDAT", 2);
    const auto lastGroup = findChunk (good, "IDAT", 8);
    ASSERT_GT (layout, 0u);
    ASSERT_GT (lastGroup, 0u);

    struct Case { const char* what; std::function<void (Bytes&)> damage; };
    const Case cases[] = {
        { "empty", [] (Bytes& b) { b.clear(); } },
        { "cut in the middle of a group", [] (Bytes& b) { b.resize (b.size() / 2); } },
        { "without its end chunk", [] (Bytes& b) { b.resize (b.size() - 12); } },
        { "a byte of a group changed", [&] (Bytes& b) { b[thirdGroup + 20] ^= 0x10; } },
        { "a byte of a group changed, checksum fixed", [&] (Bytes& b) { b[thirdGroup + 20] ^= 0x10; fixCrc (b, thirdGroup); } },
        { "the stream's checksum changed", [&] (Bytes& b) { b[findChunk (b, "IEND") - 5] ^= 1; fixCrc (b, lastGroup); } },
        { "layout not announced", [&] (Bytes& b) { b[layout + 7] = 'X'; fixCrc (b, layout); } },
        { "more rows per group announced", [&] (Bytes& b) { b[layout + 11] = 11; fixCrc (b, layout); } },
        { "fewer rows per group announced", [&] (Bytes& b) { b[layout + 11] = 9; fixCrc (b, layout); } },
        { "a group fewer", [&] (Bytes& b) { b.erase (b.begin() + (long) thirdGroup, b.begin() + (long) findChunk (b, "IDAT", 3)); } },
        { "RGB, not RGBA", [&] (Bytes& b) { b[header + 17] = 2; fixCrc (b, header); } },
        { "interlaced", [&] (Bytes& b) { b[header + 20] = 1; fixCrc (b, header); } },
        { "16 bits", [&] (Bytes& b) { b[header + 16] = 16; fixCrc (b, header); } },
        { "a huge height", [&] (Bytes& b) { b[header + 12] = 0x7f; fixCrc (b, header); } },
    };

    for (const auto& c : cases)
    {
        auto damaged = good;
        c.damage (damaged);
        EXPECT_FALSE (ParallelPngDecoder::decode (damaged.data(), damaged.size(), 3).isValid()) << c.what;
    }

    // Plain PNGs (JUCE's writer) are not claimed: their callers decode them the usual way.
    juce::MemoryOutputStream plain;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (makeTestPicture (40, 90), plain));
    EXPECT_FALSE (ParallelPngDecoder::decode (plain.getData(), plain.getDataSize(), 3).isValid());
    EXPECT_FALSE (ParallelPngDecoder::decode (nullptr, 100, 3).isValid());
}
