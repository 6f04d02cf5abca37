#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The plug-in's VST2 state chunk, read the strict way: JUCE's binary XML form is
    the magic number 0x21324356 (little endian), the byte count of the UTF-8 text
    (without its terminating zero), then the text and a zero byte. A chunk that breaks this form,
    or whose text is not XML, decodes to nothing and says why. Host-state checks
    (preset path, save counter, lock list) read their attributes from the element. */
class StateChunk
{
public:
    explicit StateChunk (juce::MemoryBlock data);

    /** The root element, or null when the chunk is not well-formed binary XML. */
    const juce::XmlElement* getXml() const noexcept   { return xml.get(); }

    /** Why decoding failed; empty when it succeeded. */
    const juce::String& getError() const noexcept     { return error; }

    const juce::MemoryBlock& getData() const noexcept { return data; }

    /** A well-formed chunk holding the given element, as copyXmlToBinary writes it. */
    static juce::MemoryBlock encode (const juce::XmlElement& element);

    static constexpr juce::uint32 magic = 0x21324356;

private:
    juce::MemoryBlock data;
    std::unique_ptr<juce::XmlElement> xml;
    juce::String error;
};
