#pragma once

#include <juce_core/juce_core.h>

#include "RegularFileReader.h"

#include <cstddef>
#include <memory>

namespace vorlan
{

/** The one way in which bytes from outside (a host's state, preset and settings files,
    the clipboard, downloads) become XML.

    JUCE's parser steps over the terminating zero when the text ends inside a multi-byte
    UTF-8 sequence, and then reads past the end of its buffer. Text that is not valid
    UTF-8 is therefore refused before it reaches the parser: every operation then
    answers null, exactly as for text that holds no root element. So is a text cut off
    inside its root element's start tag, which JUCE's parser would take for a whole
    element holding only the attributes before the cut.

    JUCE's parser also recurses once per nested element, so a few hundred kilobytes of
    nested tags end the host on its stack (far fewer on a small-stack thread). Text that
    would nest deeper than maxNestingDepth, that the parser would never finish (it loops
    for ever on some text after a processing instruction) or would read past its end (an
    entity's text ending in a hex reference), or that has a document type
    (whose entity definitions expand recursively), is refused before the parser sees it,
    by a walk that follows the parser's steps without recursion. The product's own
    documents nest one level.

    Files are read only when they are regular files within a size limit
    (RegularFileReader). Only the text up to the first zero byte is looked at, because
    that is all the parser sees. Nothing here throws or keeps state. */
class XmlReader
{
public:
    /** UTF-8 text of the given length (it may stop earlier at a zero byte). Text that is
        not valid UTF-8, or does not end (blanks aside) in the '>' closing its last tag,
        reads as unparsable. */
    static std::unique_ptr<juce::XmlElement> parseUtf8 (const void* data, size_t numBytes);

    /** A text that came from outside the process (the clipboard, for one). */
    static std::unique_ptr<juce::XmlElement> parseText (const juce::String& text);

    /** A whole file; a leading UTF-8 byte-order mark is skipped. Missing, unreadable and
        UTF-16 files, anything that is not a regular file (a FIFO, a device) and files
        larger than maxBytes read as unparsable. */
    static std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file,
                                                        size_t maxBytes = RegularFileReader::defaultMaxBytes);

    /** JUCE's binary XML form (juce::AudioProcessor::copyXmlToBinary), as hosts hand
        back a plug-in's state. */
    static std::unique_ptr<juce::XmlElement> parseBinary (const void* data, int sizeInBytes);

    /** True when JUCE's parser would open no more than maxDepth elements inside one
        another on this text, come to an end and stay inside it, and the text has no
        document type. */
    static bool isSafeToParse (const juce::String& text, int maxDepth);

    /** Deeper than any document of this product, far shallower than what hurts a stack. */
    static constexpr int maxNestingDepth = 32;

    /** The first word of JUCE's binary XML form, little-endian. */
    static constexpr juce::uint32 binaryXmlMagic = 0x21324356;

private:
    static std::unique_ptr<juce::XmlElement> parseCheckedText (const juce::String& text);
};

} // namespace vorlan
