/*
 * Reads and writes the binary XML state form. The constructor checks size, magic, announced text
 * length, terminator and UTF-8 in that order, stops at the first problem with its reason in error,
 * and parses the text only when all pass. encode writes the same form, so a test can hand the
 * plug-in a well-formed chunk.
 */
#include "StateChunk.h"

StateChunk::StateChunk (juce::MemoryBlock chunk)
    : data (std::move (chunk))
{
    const auto size = data.getSize();
    const auto* bytes = static_cast<const char*> (data.getData());

    if (size < 8)
    {
        error = "chunk of " + juce::String ((int) size) + " bytes is shorter than the 8-byte header";
        return;
    }

    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
    {
        error = "chunk does not start with the binary XML magic number";
        return;
    }

    const auto textSize = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);

    // The text and its zero must fit after the 8-byte header: a 20-byte chunk allows at most 11
    // text bytes, with the zero at offset 19.
    if (textSize == 0 || textSize > size - 9)
    {
        error = "header announces " + juce::String ((juce::int64) textSize) + " text bytes and a zero, chunk holds "
                + juce::String ((juce::int64) (size - 8));
        return;
    }

    if (bytes[8 + textSize] != 0)
    {
        error = "text is not zero-terminated";
        return;
    }

    // Checked before fromUTF8, so invalid bytes give this reason instead of a silently altered
    // string.
    if (! juce::CharPointer_UTF8::isValidString (bytes + 8, (int) textSize))
    {
        error = "text is not valid UTF-8";
        return;
    }

    const auto text = juce::String::fromUTF8 (bytes + 8, (int) textSize);
    juce::XmlDocument doc (text);
    xml = doc.getDocumentElement();

    // A parse failure keeps XmlDocument's own message after the reason.
    if (xml == nullptr)
        error = "text is not XML: " + doc.getLastParseError();
}

juce::MemoryBlock StateChunk::encode (const juce::XmlElement& element)
{
    const auto text = element.toString (juce::XmlElement::TextFormat().singleLine());
    const auto textSize = text.getNumBytesAsUTF8();

    juce::MemoryOutputStream out;
    // writeInt writes little endian, matching how the constructor reads the header.
    out.writeInt ((int) magic);
    out.writeInt ((int) textSize);
    out.write (text.toRawUTF8(), textSize + 1); // with the terminating zero
    return out.getMemoryBlock();
}
