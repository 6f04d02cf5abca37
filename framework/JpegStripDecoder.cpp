/*
 * Decodes a three-component JPEG with libjpeg directly into a JUCE RGB image's rows. libjpeg
 * reports errors through ErrorTrap's callbacks: a fatal error longjmps back to the setjmp in
 * startDecoding or readRows, and warnings are counted. decode builds the error manager, decodeWith
 * runs the start and row steps in order, and jpeg_destroy_decompress runs afterwards on every
 * path. Any failure, or any warning, gives an invalid image.
 */
#include "JpegStripDecoder.h"

#include "FreshImageMemory.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace
{
    /** libjpeg reports errors by calling back; this one jumps out of the decoding. */
    struct ErrorTrap
    {
        // The manager must stay the first member: info->err points at it, and the callbacks cast
        // that pointer back to the whole ErrorTrap.
        jpeg_error_mgr manager {};
        std::jmp_buf jump {};
        int warnings = 0;
    };

    void onError (j_common_ptr info)
    {
        // Jumps to the setjmp of the step now running, which then returns false.
        std::longjmp (reinterpret_cast<ErrorTrap*> (info->err)->jump, 1);
    }

    void onMessage (j_common_ptr info, int level)
    {
        // Non-negative levels are trace messages and are ignored; only warnings count.
        if (level < 0) // a warning: damaged data the library worked around
            ++reinterpret_cast<ErrorTrap*> (info->err)->warnings;
    }

    // Silences libjpeg's printing of messages.
    void onOutput (j_common_ptr) {}

    // JUCE's RGB pixels are stored in this byte order; libjpeg writes it directly.
    constexpr J_COLOR_SPACE imageByteOrder = juce::PixelRGB::indexB == 0 && juce::PixelRGB::indexR == 2 ? JCS_EXT_BGR
                                                                                                         : JCS_EXT_RGB;
    static_assert ((juce::PixelRGB::indexB == 0 && juce::PixelRGB::indexR == 2)
                    || (juce::PixelRGB::indexR == 0 && juce::PixelRGB::indexB == 2), "unexpected RGB byte order");

    // The two steps that may jump out of libjpeg hold no C++ objects with destructors.
    bool startDecoding (jpeg_decompress_struct& info, ErrorTrap& trap, const void* data, size_t size)
    {
        // Each step arms the jump itself, because a setjmp frame is no longer valid once its
        // function has returned.
        if (setjmp (trap.jump) != 0)
            return false;

        jpeg_create_decompress (&info);
        jpeg_mem_src (&info, static_cast<const unsigned char*> (data), (unsigned long) size);

        // Grey and CMYK files have a different component count and are rejected.
        if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK || info.num_components != 3)
            return false;

        jpeg_calc_output_dimensions (&info);
        // libjpeg writes the bytes in the image's own order, so rows need no reordering
        // afterwards.
        info.out_color_space = imageByteOrder;

        return jpeg_start_decompress (&info) && info.output_components == 3;
    }

    bool readRows (jpeg_decompress_struct& info, ErrorTrap& trap, const juce::Image::BitmapData& pixels)
    {
        if (setjmp (trap.jump) != 0)
            return false;

        constexpr JDIMENSION batch = 16;
        JSAMPROW rows[batch];

        // jpeg_read_scanlines may deliver fewer rows than asked, so each batch starts from
        // output_scanline. A height of 40 reads 16, 16 and then 8 rows.
        while (info.output_scanline < info.output_height)
        {
            const auto first = info.output_scanline;
            const auto count = juce::jmin (batch, info.output_height - first);

            for (JDIMENSION i = 0; i < count; ++i)
                rows[i] = pixels.getLinePointer ((int) (first + i));

            // A call that yields no rows would loop forever, so it ends the decoding.
            if (jpeg_read_scanlines (&info, rows, count) == 0)
                return false;
        }

        return jpeg_finish_decompress (&info) == TRUE;
    }

    juce::Image decodeWith (jpeg_decompress_struct& info, ErrorTrap& trap, const void* data, size_t size)
    {
        if (! startDecoding (info, trap, data, size))
            return {};

        // The image is not cleared first, because every row is written below.
        juce::Image image (juce::Image::RGB, (int) info.output_width, (int) info.output_height, false);
        image.getProperties()->set ("originalImageHadAlpha", false);

        {
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

            // libjpeg writes packed 3-byte pixels, so any other layout is refused rather than
            // filled wrongly.
            if (pixels.pixelFormat != juce::Image::RGB || pixels.pixelStride != 3)
                return {};

            FreshImageMemory::prepareForWriting (pixels);

            if (! readRows (info, trap, pixels))
                return {};
        }

        // A warning means damaged data was patched over, so the caller decodes the file the usual
        // way.
        return trap.warnings == 0 ? image : juce::Image();
    }
}

juce::Image JpegStripDecoder::decode (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    jpeg_decompress_struct info {};
    ErrorTrap trap;
    info.err = jpeg_std_error (&trap.manager);
    trap.manager.error_exit = onError;
    trap.manager.emit_message = onMessage;
    trap.manager.output_message = onOutput;

    auto image = decodeWith (info, trap, data, size);
    // Runs after success and after every failure, including a jump out of libjpeg.
    jpeg_destroy_decompress (&info);
    return image;
}
