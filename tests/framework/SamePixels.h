#pragma once

#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>

#include <cstring>

/** The same format, size, alpha note and every pixel's bytes: what a faster decoder must give
    to stand in for JUCE's own. */
inline void expectSamePixels (const juce::Image& expected, const juce::Image& actual, const juce::String& what)
{
    ASSERT_TRUE (expected.isValid()) << what;
    ASSERT_TRUE (actual.isValid()) << what;
    ASSERT_EQ (actual.getFormat(), expected.getFormat()) << what;
    ASSERT_EQ (actual.getBounds(), expected.getBounds()) << what;
    EXPECT_EQ (actual.getProperties()->getWithDefault ("originalImageHadAlpha", "unset"),
               expected.getProperties()->getWithDefault ("originalImageHadAlpha", "unset")) << what;

    const juce::Image::BitmapData e (expected, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData a (actual, juce::Image::BitmapData::readOnly);
    ASSERT_EQ (a.pixelStride, e.pixelStride);

    for (int y = 0; y < e.height; ++y)
        ASSERT_EQ (std::memcmp (e.getLinePointer (y), a.getLinePointer (y), (size_t) (e.width * e.pixelStride)), 0)
            << what << ", row " << y;
}
