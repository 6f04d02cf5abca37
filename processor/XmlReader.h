#pragma once

#include <juce_core/juce_core.h>

#include "RegularFileReader.h"

#include <cstddef>
#include <memory>

namespace vorlan
{

/** The one way in which bytes from outside (a host's state, preset and settings files,
    the clipboard, downloads) become XML.

    JUCE's own parser must never see them: it recurses once per nested element, loops for
    ever or reads past its buffer on some texts, and its cost grows with the square of
    ordinary-looking text (a run of '&' without ';', many attributes, many unique names).
    The text is parsed here by expat, which is strict and linear, and the juce::XmlElement
    tree is built from its callbacks with an explicit stack.

    A text is refused, and every operation answers null exactly as for text that holds no
    root element, when it is not well-formed XML 1.0 in UTF-8 (the encoding it declares is
    not believed), has a document type (so no entity is ever declared, expanded or
    fetched), or goes beyond one of the limits below while it is parsed. The limits stand
    far above the product's own documents (a root element with a few dozen attributes) and
    far below what costs time or memory.

    References that XML 1.0 forbids are still read in values when they are exactly what JUCE
    writes for a character a juce::String may hold, so that every document the product
    writes reads back: decimal, without a leading zero, to the control characters U+0001 to
    U+001F (other than tab, line feed and carriage return), U+FFFE, U+FFFF, the surrogates
    U+D800 to U+DFFF and U+110000 to U+3FFFFF (a string decodes those from bytes that are
    not UTF-8, a folder's name for one). Each becomes the bytes JUCE's own parser made of
    it (CharPointer_UTF8::write), which need not be UTF-8. Whitespace-only text is dropped,
    as JUCE's parser drops it.

    Files are read only when they are regular files within a size limit
    (RegularFileReader). Only the text up to the first zero byte is looked at, and a
    leading UTF-8 byte-order mark is skipped. Nothing here throws or keeps state. */
class XmlReader
{
public:
    /** UTF-8 text of the given length (it stops earlier at a zero byte). */
    static std::unique_ptr<juce::XmlElement> parseUtf8 (const void* data, size_t numBytes);

    /** A text that came from outside the process (the clipboard, for one). */
    static std::unique_ptr<juce::XmlElement> parseText (const juce::String& text);

    /** A whole file. Missing and unreadable files, anything that is not a regular file (a
        FIFO, a device) and files larger than maxBytes read as unparsable. */
    static std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file,
                                                        size_t maxBytes = RegularFileReader::defaultMaxBytes);

    /** JUCE's binary XML form (juce::AudioProcessor::copyXmlToBinary), as hosts hand
        back a plug-in's state. */
    static std::unique_ptr<juce::XmlElement> parseBinary (const void* data, int sizeInBytes);

    /** Elements open inside one another; the product's documents nest one level. */
    static constexpr int maxNestingDepth = 32;

    /** Elements in a document, text elements included. */
    static constexpr int maxElements = 1024;

    static constexpr int maxAttributesPerElement = 256;
    static constexpr int maxAttributes = 4096;

    /** Bytes of UTF-8 in a tag or attribute name. */
    static constexpr size_t maxNameBytes = 256;

    /** Bytes in an attribute value or a text element once read (a reference counts the
        bytes of its character): the longest value the product writes is a preset path, a
        few kilobytes at most. */
    static constexpr size_t maxValueBytes = 1u << 20;

    /** The first word of JUCE's binary XML form, little-endian. */
    static constexpr juce::uint32 binaryXmlMagic = 0x21324356;
};

} // namespace vorlan
