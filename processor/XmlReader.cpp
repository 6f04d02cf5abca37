#include "XmlReader.h"

#include "RegularFileReader.h"
#include "Utf8Text.h"

#include <expat.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vorlan
{

namespace
{
    /** Bytes up to the first zero: a text ends there. */
    size_t lengthToFirstZero (const char* data, size_t numBytes) noexcept
    {
        if (const auto* zero = static_cast<const char*> (std::memchr (data, 0, numBytes)))
            return (size_t) (zero - data);

        return numBytes;
    }

    //==============================================================================
    /** A juce::String holds whatever CharPointer_UTF8::getAndAdvance decodes from its bytes,
        checked or not, and JUCE writes every character of a value that XML 1.0 forbids as a
        decimal reference: the control characters ("&#1;" to "&#31;"), U+FFFE and U+FFFF, the
        surrogates (a folder named with ED A0 80 holds U+D800) and code points beyond U+10FFFF
        up to U+3FFFFF. expat refuses all of them. Before expat sees a text that has them,
        each such reference, exactly as JUCE writes it, becomes a marker (U+E000, a
        private-use character) followed by its digits and ';', and every marker already in
        the text (written out or as a reference) is doubled, so that restoring the values
        afterwards is exact. Comments, processing instructions and CDATA sections keep their
        references: nothing reads references there. */
    namespace Markers
    {
        constexpr char marker[] = "\xee\x80\x80";
        constexpr size_t markerBytes = 3;
        constexpr juce::uint32 markerCodePoint = 0xe000;

        /** The largest code point getAndAdvance yields: a lead byte's four low bits and
            three continuation bytes. */
        constexpr juce::uint32 largestJuceCodePoint = 0x3fffff;

        /** The most bytes a marked text spends on one byte of a value: "&#1;" becomes the
            marker, "1" and ';'. */
        constexpr size_t maxMarkedBytesPerValueByte = markerBytes + 2;

        bool isMarkerAt (const char* p, const char* end) noexcept
        {
            return end - p >= (ptrdiff_t) markerBytes && std::memcmp (p, marker, markerBytes) == 0;
        }

        /** A character XML forbids in a reference but a juce::String may hold. */
        bool isOnlyWrittenByJuce (juce::uint32 c) noexcept
        {
            return (c >= 1 && c < 32 && c != '\t' && c != '\n' && c != '\r')
                   || c == 0xfffe || c == 0xffff
                   || (c >= 0xd800 && c <= 0xdfff)
                   || (c > 0x10ffff && c <= largestJuceCodePoint);
        }

        bool startsWith (const char* p, const char* end, const char* prefix) noexcept
        {
            const auto length = std::strlen (prefix);
            return end - p >= (ptrdiff_t) length && std::memcmp (p, prefix, length) == 0;
        }

        struct Reference
        {
            const char* end = nullptr;        // after the ';'
            juce::uint32 value = 0;           // saturated beyond largestJuceCodePoint
            bool asJuceWrites = false;        // decimal, without a leading zero
        };

        /** The numeric reference at p ("&#...;"), or false when p holds no complete one. */
        bool readReference (const char* p, const char* end, Reference& reference) noexcept
        {
            if (end - p < 3 || p[0] != '&' || p[1] != '#')
                return false;

            auto* q = p + 2;
            const auto isHex = *q == 'x';

            if (isHex)
                ++q;

            const auto* digits = q;
            juce::uint32 value = 0;

            for (; q < end; ++q)
            {
                int digit = -1;

                if (*q >= '0' && *q <= '9')                     digit = *q - '0';
                else if (isHex && *q >= 'a' && *q <= 'f')       digit = *q - 'a' + 10;
                else if (isHex && *q >= 'A' && *q <= 'F')       digit = *q - 'A' + 10;
                else                                            break;

                value = value > largestJuceCodePoint ? value : value * (isHex ? 16u : 10u) + (juce::uint32) digit;
            }

            if (q == digits || q >= end || *q != ';')
                return false;

            reference = { q + 1, value, ! isHex && *digits != '0' };
            return true;
        }

        bool isMarked (const Reference& r) noexcept   { return r.asJuceWrites && isOnlyWrittenByJuce (r.value); }
        bool isDoubled (const Reference& r) noexcept  { return r.value == markerCodePoint; }

        /** True when the text needs the markers; `out` then holds the marked text. */
        bool mark (const char* text, size_t length, std::string& out)
        {
            const auto* const end = text + length;
            bool needed = false;

            for (auto* p = text; ! needed && (p = static_cast<const char*> (std::memchr (p, marker[0], (size_t) (end - p)))) != nullptr; ++p)
                needed = isMarkerAt (p, end);

            for (auto* p = text; ! needed && (p = static_cast<const char*> (std::memchr (p, '&', (size_t) (end - p)))) != nullptr; ++p)
            {
                Reference r;
                needed = readReference (p, end, r) && (isMarked (r) || isDoubled (r));
            }

            if (! needed)
                return false;

            enum class Section { markup, comment, instruction, cdata };
            auto section = Section::markup;
            out.clear();
            out.reserve (length + length / 8);

            for (auto* p = text; p < end;)
            {
                if (isMarkerAt (p, end))
                {
                    out.append (marker, markerBytes).append (marker, markerBytes);
                    p += markerBytes;
                    continue;
                }

                const auto leave = [&] (const char* closing)
                {
                    if (! startsWith (p, end, closing))
                        return false;

                    out.append (closing);
                    p += std::strlen (closing);
                    section = Section::markup;
                    return true;
                };

                const auto enter = [&] (const char* opening, Section next)
                {
                    if (! startsWith (p, end, opening))
                        return false;

                    out.append (opening);
                    p += std::strlen (opening);
                    section = next;
                    return true;
                };

                switch (section)
                {
                    case Section::comment:      if (leave ("-->")) continue; break;
                    case Section::instruction:  if (leave ("?>")) continue; break;
                    case Section::cdata:        if (leave ("]]>")) continue; break;
                    case Section::markup:
                        if (enter ("<!--", Section::comment) || enter ("<?", Section::instruction)
                            || enter ("<![CDATA[", Section::cdata))
                            continue;

                        if (Reference r; *p == '&' && readReference (p, end, r))
                        {
                            if (isMarked (r))
                                out.append (marker, markerBytes).append (p + 2, (size_t) (r.end - p - 2));
                            else if (isDoubled (r))
                                out.append (marker, markerBytes).append (marker, markerBytes);
                            else
                                out.append (p, (size_t) (r.end - p));

                            p = r.end;
                            continue;
                        }

                        break;
                }

                out += *p++;
            }

            return true;
        }

        /** A value of a marked text as it stood before marking: each marked reference
            becomes the bytes JUCE's own reader made of it (CharPointer_UTF8::write). */
        void restore (const char* text, size_t length, std::string& out)
        {
            const auto* const end = text + length;

            for (auto* p = text; p < end;)
            {
                const auto* found = static_cast<const char*> (std::memchr (p, marker[0], (size_t) (end - p)));

                if (found == nullptr)
                {
                    out.append (p, (size_t) (end - p));
                    break;
                }

                out.append (p, (size_t) (found - p));

                if (! isMarkerAt (found, end))
                {
                    out += *found;
                    p = found + 1;
                    continue;
                }

                p = found + markerBytes;

                if (isMarkerAt (p, end))
                {
                    out.append (marker, markerBytes);
                    p += markerBytes;
                    continue;
                }

                // Only mark() writes a single marker, before at most seven digits and a ';'.
                juce::uint32 c = 0;

                for (; p < end && *p >= '0' && *p <= '9'; ++p)
                    c = c * 10 + (juce::uint32) (*p - '0');

                if (p < end && *p == ';')
                    ++p;

                char bytes[4];
                juce::CharPointer_UTF8 writer (bytes);
                writer.write ((juce::juce_wchar) c);
                out.append (bytes, (size_t) (writer.getAddress() - bytes));
            }
        }
    }

    //==============================================================================
    /** expat reads a whole start tag before it reports it, and a tag with a million
        attributes costs it far more per byte than any other text (its tables outgrow the
        caches). Such a tag is refused before expat sees the text. In well-formed text each
        '=' outside quotes within a start tag belongs to one attribute; text that is not
        well-formed may be miscounted here, and expat refuses it anyway. */
    bool hasTagWithMoreAttributesThan (const char* text, size_t length, int limit) noexcept
    {
        const auto* const end = text + length;

        const auto skipPast = [end] (const char* from, const char* closing) -> const char*
        {
            const auto closingLength = std::strlen (closing);
            const auto* found = static_cast<const char*> (::memmem (from, (size_t) (end - from), closing, closingLength));
            return found != nullptr ? found + closingLength : end;
        };

        for (auto* p = text; (p = static_cast<const char*> (std::memchr (p, '<', (size_t) (end - p)))) != nullptr;)
        {
            if (++p == end)
                break;

            if (Markers::startsWith (p, end, "!--"))             { p = skipPast (p + 3, "-->"); continue; }
            if (Markers::startsWith (p, end, "![CDATA["))        { p = skipPast (p + 8, "]]>"); continue; }
            if (*p == '?')                                        { p = skipPast (p + 1, "?>"); continue; }
            if (*p == '!' || *p == '/')                           continue;

            for (int count = 0; p < end && *p != '>' && *p != '<'; ++p)
            {
                if (*p == '"' || *p == '\'')
                {
                    const auto* close = static_cast<const char*> (std::memchr (p + 1, *p, (size_t) (end - p - 1)));

                    if (close == nullptr)
                        return false;

                    p = close;
                }
                else if (*p == '=' && ++count > limit)
                {
                    return true;
                }
            }
        }

        return false;
    }

    //==============================================================================
    /** Builds the element tree from expat's callbacks, with an explicit stack, and stops
        expat at the first thing beyond a limit or a document type. Children are kept in
        order beside their open parent and linked in when it closes (appending to JUCE's
        child list walks it). */
    class TreeBuilder
    {
    public:
        explicit TreeBuilder (bool textIsMarked)
            : marked (textIsMarked),
              maxPendingBytes (XmlReader::maxValueBytes * (marked ? Markers::maxMarkedBytesPerValueByte : 1))
        {
        }

        std::unique_ptr<juce::XmlElement> parse (const char* text, size_t length)
        {
            if (length > (size_t) std::numeric_limits<int>::max())
                return {};

            // The hash salt is random per process, so that names cannot be chosen to collide
            // in expat's tables. The encoding given here overrides the one a document
            // declares: every text reaching the reader is UTF-8.
            static const auto salt = (unsigned long) std::random_device()() << 16 ^ std::random_device()();
            const std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> owner (XML_ParserCreate ("UTF-8"), &XML_ParserFree);

            if (owner == nullptr)
                return {};

            parser = owner.get();
            XML_SetHashSalt (parser, salt);
            XML_SetUserData (parser, this);
            XML_SetElementHandler (parser, startElement, endElement);
            XML_SetCharacterDataHandler (parser, characterData);
            XML_SetCdataSectionHandler (parser, startCdata, endCdata);
            XML_SetProcessingInstructionHandler (parser, processingInstruction);
            XML_SetStartDoctypeDeclHandler (parser, startDoctype);
            XML_SetEntityDeclHandler (parser, entityDeclaration);

            const auto status = XML_Parse (parser, text, (int) length, XML_TRUE);
            parser = nullptr;

            if (status != XML_STATUS_OK || refused || ! stack.empty())
                return {};

            return std::move (root);
        }

    private:
        struct OpenElement
        {
            std::unique_ptr<juce::XmlElement> element;
            std::vector<std::unique_ptr<juce::XmlElement>> children;
        };

        static TreeBuilder& of (void* userData) { return *static_cast<TreeBuilder*> (userData); }

        /** A name from JUCE's string pool, straight from expat's UTF-8. */
        static juce::Identifier nameOf (const char* name, size_t length)
        {
            return { juce::String::CharPointerType (name), juce::String::CharPointerType (name + length) };
        }

        void refuse()
        {
            if (! refused)
            {
                refused = true;
                XML_StopParser (parser, XML_FALSE);
            }
        }

        /** A value as it stood before marking; false, and the text refused, when it holds
            more than maxValueBytes. */
        bool valueOf (const char* text, size_t length, juce::String& value)
        {
            if (marked)
            {
                scratch.clear();
                Markers::restore (text, length, scratch);
                text = scratch.data();
                length = scratch.size();
            }

            if (length > XmlReader::maxValueBytes)
            {
                refuse();
                return false;
            }

            // Restored references may hold bytes that are not UTF-8, as JUCE's own reader made
            // them: the string keeps them as they are.
            value = juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + length));
            return true;
        }

        void attach (std::unique_ptr<juce::XmlElement> element)
        {
            if (stack.empty())
                root = std::move (element);
            else
                stack.back().children.push_back (std::move (element));
        }

        bool countElement()
        {
            if (++numElements <= XmlReader::maxElements)
                return true;

            refuse();
            return false;
        }

        /** Text between tags becomes one text element, as in JUCE's parser: dropped when
            it is only whitespace, unless it came from a CDATA section. */
        void flushText()
        {
            if (pendingText.empty() && ! inCdata)
                return;

            juce::String value;
            const auto withinLimit = valueOf (pendingText.data(), pendingText.size(), value);
            pendingText.clear();

            if (withinLimit && (inCdata || value.containsNonWhitespaceChars()) && countElement())
                attach (std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (value)));
        }

        static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
        {
            auto& self = of (userData);

            if (self.refused)
                return;

            self.flushText();

            const auto nameBytes = std::strlen (name);

            if ((int) self.stack.size() >= XmlReader::maxNestingDepth || nameBytes > XmlReader::maxNameBytes)
                return self.refuse();

            if (! self.countElement())
                return;

            int count = 0;

            for (auto* a = attributes; *a != nullptr; a += 2)
                if (++count > XmlReader::maxAttributesPerElement || ++self.numAttributes > XmlReader::maxAttributes)
                    return self.refuse();

            auto element = std::make_unique<juce::XmlElement> (nameOf (name, nameBytes));

            // expat has refused duplicate names, so each name is new to the element.
            for (auto* a = attributes; *a != nullptr; a += 2)
            {
                const auto attributeBytes = std::strlen (a[0]);
                juce::String value;

                if (attributeBytes > XmlReader::maxNameBytes)
                    return self.refuse();

                if (! self.valueOf (a[1], std::strlen (a[1]), value))
                    return;

                element->setAttribute (nameOf (a[0], attributeBytes), value);
            }

            self.stack.push_back ({ std::move (element), {} });
        }

        static void XMLCALL endElement (void* userData, const XML_Char*)
        {
            auto& self = of (userData);

            if (self.refused || self.stack.empty())
                return;

            self.flushText();

            auto closing = std::move (self.stack.back());
            self.stack.pop_back();

            for (auto child = closing.children.rbegin(); child != closing.children.rend(); ++child)
                closing.element->prependChildElement (child->release());

            self.attach (std::move (closing.element));
        }

        static void XMLCALL characterData (void* userData, const XML_Char* data, int length)
        {
            auto& self = of (userData);

            if (self.refused || self.stack.empty())
                return;

            // Beyond any value even in marked form; the value's own bytes are counted when
            // its text ends.
            if (self.pendingText.size() + (size_t) length > self.maxPendingBytes)
                return self.refuse();

            self.pendingText.append (data, (size_t) length);
        }

        /** A CDATA section's text is an element of its own, whitespace or not: the text
            before it and its own end where the section begins and ends. */
        void cdataBoundary (bool entering)
        {
            if (refused)
                return;

            flushText();
            inCdata = entering;
        }

        static void XMLCALL startCdata (void* userData)    { of (userData).cdataBoundary (true); }
        static void XMLCALL endCdata (void* userData)      { of (userData).cdataBoundary (false); }

        static void XMLCALL processingInstruction (void* userData, const XML_Char*, const XML_Char*)
        {
            auto& self = of (userData);

            if (! self.refused)
                self.flushText(); // ends a run of text, as in JUCE's parser
        }

        static void XMLCALL startDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
        {
            of (userData).refuse();
        }

        static void XMLCALL entityDeclaration (void* userData, const XML_Char*, int, const XML_Char*, int,
                                               const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
        {
            of (userData).refuse();
        }

        const bool marked;
        const size_t maxPendingBytes;
        XML_Parser parser = nullptr;
        bool refused = false, inCdata = false;
        int numElements = 0, numAttributes = 0;
        std::vector<OpenElement> stack;
        std::unique_ptr<juce::XmlElement> root;
        std::string pendingText, scratch;
    };
}

//==============================================================================
std::unique_ptr<juce::XmlElement> XmlReader::parseUtf8 (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    const auto* text = static_cast<const char*> (data);
    auto length = lengthToFirstZero (text, numBytes);

    if (length >= 3 && juce::CharPointer_UTF8::isByteOrderMark (text))
    {
        text += 3;
        length -= 3;
    }

    // expat checks UTF-8 too; checked here, no string below holds bytes that are not UTF-8
    // other than those a reference stands for.
    if (! Utf8Text::isValid (text, length))
        return {};

    // Below this size even a tag of nothing but attributes costs expat little.
    constexpr size_t attributeScanFrom = 64u << 10;

    if (length >= attributeScanFrom && hasTagWithMoreAttributesThan (text, length, maxAttributesPerElement))
        return {};

    std::string marked;

    if (Markers::mark (text, length, marked))
        return TreeBuilder (true).parse (marked.data(), marked.size());

    return TreeBuilder (false).parse (text, length);
}

std::unique_ptr<juce::XmlElement> XmlReader::parseText (const juce::String& text)
{
    // A juce::String keeps whatever bytes it was built from, valid or not.
    const auto* raw = text.toRawUTF8();
    return parseUtf8 (raw, std::strlen (raw));
}

std::unique_ptr<juce::XmlElement> XmlReader::parseFile (const juce::File& file, size_t maxBytes)
{
    juce::MemoryBlock data;

    if (! RegularFileReader::readWhole (file, maxBytes, data))
        return {};

    return parseUtf8 (data.getData(), data.getSize());
}

std::unique_ptr<juce::XmlElement> XmlReader::parseBinary (const void* data, int sizeInBytes)
{
    // Header: the magic word, then the text's length, both little-endian. Data holding less
    // text than announced was cut short by its host: refused, since the lost attributes
    // would turn into defaults.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return {};

    const auto announced = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (announced <= 0 || announced > sizeInBytes - 8)
        return {};

    return parseUtf8 (juce::addBytesToPointer (data, 8), (size_t) announced);
}

} // namespace vorlan
