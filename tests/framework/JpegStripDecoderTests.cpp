/*
 * Checks a JPEG strip decoder against JUCE's own JPEG reader. Both decoders read the same bytes,
 * and their pixels must match for the embedded meter strip and for a generated picture written at
 * several qualities. Truncated, non-JPEG or empty input must come back as an invalid image. The
 * two helpers in the anonymous namespace encode and decode through JUCE to give the reference.
 */
#include "BinaryData.h"
#include "JpegStripDecoder.h"
#include "SamePixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
    // Encodes the image with JUCE's JPEG writer at the given quality. A failed write is recorded
    // as a test failure, but whatever the stream holds is still returned.
    juce::MemoryBlock writeJpeg (const juce::Image& image, float quality)
    {
        juce::MemoryOutputStream out;
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (quality);
        EXPECT_TRUE (jpeg.writeImageToStream (image, out));
        return out.getMemoryBlock();
    }

    // The reference decode: JUCE's loader picks the format from the bytes themselves.
    juce::Image decodeWithJuce (const juce::MemoryBlock& data)
    {
        return juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
    }
}

TEST (JpegStripDecoder, DecodesToJucesPixels)
{
    const juce::MemoryBlock meter (BinaryData::meter_jpg, (size_t) BinaryData::meter_jpgSize);
    expectSamePixels (decodeWithJuce (meter), JpegStripDecoder::decode (meter.getData(), meter.getSize()), "meter strip");

    // Odd sizes (partial blocks at the right and bottom edges) and colour everywhere.
    juce::Image picture (juce::Image::RGB, 37, 53, true, juce::SoftwareImageType());
    // A fixed seed keeps the random rows the same on every run, so a failure can be repeated.
    juce::Random random (99);

    // The top 20 rows get random opaque colours, and the rest get a gradient whose channels wrap
    // as bytes. For example, x*y at x 36, y 52 is 1872, stored as 1872 mod 256 = 80.
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            picture.setPixelAt (x, y, y < 20 ? juce::Colour ((juce::uint32) random.nextInt()).withAlpha (1.0f)
                                             : juce::Colour ((juce::uint8) (x * 7), (juce::uint8) (y * 4), (juce::uint8) (x * y)));

    // Each quality gives a differently encoded file from the same picture.
    for (float quality : { 0.3f, 0.92f, 1.0f })
    {
        const auto data = writeJpeg (picture, quality);
        expectSamePixels (decodeWithJuce (data), JpegStripDecoder::decode (data.getData(), data.getSize()),
                          "quality " + juce::String (quality));
    }
}

TEST (JpegStripDecoder, DamagedOrOtherDataGivesAnInvalidImage)
{
    const auto* meter = static_cast<const char*> (BinaryData::meter_jpg);
    const auto size = (size_t) BinaryData::meter_jpgSize;

    // Half the file: the data stops partway through.
    std::vector<char> cut (meter, meter + size / 2);
    EXPECT_FALSE (JpegStripDecoder::decode (cut.data(), cut.size()).isValid()) << "cut short";

    std::vector<char> headerOnly (meter, meter + 200);
    EXPECT_FALSE (JpegStripDecoder::decode (headerOnly.data(), headerOnly.size()).isValid()) << "header only";

    // Data that is not a JPEG, data that stops right after the start marker, and a null pointer
    // with size zero must all give an invalid image rather than a crash.
    EXPECT_FALSE (JpegStripDecoder::decode (BinaryData::knob_shadow_png, (size_t) BinaryData::knob_shadow_pngSize).isValid()) << "a PNG";
    EXPECT_FALSE (JpegStripDecoder::decode ("\xff\xd8\xff", 3).isValid()) << "a start marker only";
    EXPECT_FALSE (JpegStripDecoder::decode (nullptr, 0).isValid()) << "nothing";
}
