#include "XmlReader.h"

#include "RegularFileReader.h"
#include "Utf8Text.h"


#include <cstring>
#include <limits>

namespace vorlan
{

namespace
{
    /** JUCE's parser takes a document that stops inside its root element's start tag
        (between attributes, say) as complete, and a cut-off state would then apply half
        its values and reset the rest. Every document ends with the '>' that closes its
        root element (or a comment after it), and a text cut off after any other '>'
        is one that JUCE reports as broken itself. */
    bool endsWithTagEnd (const char* text, size_t length) noexcept
    {
        while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t'
                               || text[length - 1] == '\r' || text[length - 1] == '\n'))
            --length;

        return length > 0 && text[length - 1] == '>';
    }

    /** Bytes up to the first zero: the part of the text the parser reads. */
    size_t lengthToFirstZero (const char* data, size_t numBytes) noexcept
    {
        if (const auto* zero = static_cast<const char*> (std::memchr (data, 0, numBytes)))
            return (size_t) (zero - data);

        return numBytes;
    }

    //==============================================================================
    /** Walks a text the way JUCE's XmlDocument reads it (juce_XmlDocument.cpp, JUCE 7.0.5),
        step for step and with the same character tests, but with a counter where the
        parser recurses: readNextElement and readChildElements call each other once per
        open element, and an element given as an entity's text (`&<a>...;` is read as
        elements) nests inside the element that holds it. Nothing is built; the walk
        stops as soon as the count passes the limit.

        Following the parser's own steps matters: its errors do not stop it (an element
        cut short by a bad attribute ends, and its parent reads on), so a scan by any
        simpler rule can count fewer levels than the parser then takes. */
    static_assert (JUCE_VERSION == 0x070005, "the walk below follows JUCE 7.0.5's XmlDocument; check it against this JUCE");

    class ParserWalk
    {
    public:
        using Pointer = juce::String::CharPointerType;

        ParserWalk (Pointer text, int limit) : input (text), maxDepth (limit) {}

        /** False when the parser would nest deeper than the limit, would never finish,
            would read past the end of its text, or would read a document type: its entity
            definitions expand, recursively and without bound, into text and elements
            (none of this product's documents has one). */
        bool isSafe()
        {
            if (input.isEmpty())
                return true;

            // parseHeader
            skipNextWhiteSpace();

            if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
            {
                const auto headerEnd = juce::CharacterFunctions::find (input, juce::CharPointer_ASCII ("?>"));

                if (headerEnd.isEmpty())
                    return true;

                input = headerEnd + 2;
                skipNextWhiteSpace();
            }

            // parseDTD
            if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
                return false;


            // The document element, then every child level until all are closed again.
            const auto root = readElementStart();

            if (readsPastEnd)
                return false;

            if (root != Element::open)
                return root == Element::none || maxDepth >= 1;

            if (! enter())
                return false;

            while (depth > 0)
            {
                if (readsPastEnd)
                    return false;

                if (entityActive && depth == entityDepth)
                {
                    // The parser's `while (auto* n = readNextElement (true))` over an
                    // entity's text, inside the element at entityDepth.
                    const auto element = readElementStart();

                    if (element == Element::none)
                    {
                        input = savedInput;
                        outOfData = savedOutOfData;
                        entityActive = false;
                    }
                    else if (! admit (element))
                    {
                        return false;
                    }

                    continue;
                }

                const auto before = input;
                const auto outOfDataBefore = outOfData;
                const auto step = readChildStep();

                if (step == Step::tooDeep)
                    return false;

                // A turn that leaves the parser where it began repeats for ever: JUCE's
                // loop rolls a character block back over a processing instruction that it
                // then skips again (`<a><?p?>x</a>` never returns).
                if (step == Step::next && input == before && outOfData == outOfDataBefore)
                    return false;

                if (step == Step::close)
                    --depth;
            }

            return ! readsPastEnd;
        }

    private:
        enum class Element { none, closed, open };
        enum class Step { next, close, tooDeep };

        bool enter()
        {
            return ++depth <= maxDepth;
        }

        /** An element just read inside the open ones: one level more while it is read,
            and from then on when it has children to read. */
        bool admit (Element element)
        {
            if (element == Element::open)
                return enter();

            return depth + 1 <= maxDepth;
        }

        static bool isIdentifierChar (juce::juce_wchar c) noexcept
        {
            static const juce::uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

            if ((int) c < (int) juce::numElementsInArray (legalChars) * 32)
                return (legalChars[c >> 5] & (juce::uint32) (1 << (c & 31))) != 0;

            return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
        }

        static Pointer findEndOfToken (Pointer p) noexcept
        {
            while (isIdentifierChar (*p))
                ++p;

            return p;
        }

        juce::juce_wchar readNextChar() noexcept
        {
            const auto c = input.getAndAdvance();

            if (c == 0)
            {
                outOfData = true;
                --input;
            }

            return c;
        }

        void skipNextWhiteSpace()
        {
            for (;;)
            {
                input.incrementToEndOfWhitespace();

                if (input.isEmpty())
                {
                    outOfData = true;
                    break;
                }

                if (*input == '<')
                {
                    if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                    {
                        input += 4;
                        const auto closeComment = input.indexOf (juce::CharPointer_ASCII ("-->"));

                        if (closeComment < 0)
                        {
                            outOfData = true;
                            break;
                        }

                        input += closeComment + 3;
                        continue;
                    }

                    if (input[1] == '?')
                    {
                        input += 2;
                        const auto closeBracket = input.indexOf (juce::CharPointer_ASCII ("?>"));

                        if (closeBracket < 0)
                        {
                            outOfData = true;
                            break;
                        }

                        input += closeBracket + 2;
                        continue;
                    }
                }

                break;
            }
        }

        void readQuotedString()
        {
            const auto quote = readNextChar();

            while (! outOfData)
            {
                const auto c = readNextChar();

                if (c == quote)
                    break;

                --input;

                if (c == '&')
                {
                    readEntity();
                }
                else
                {
                    for (;;)
                    {
                        const auto character = *input;

                        if (character == quote)
                        {
                            ++input;
                            return;
                        }

                        if (character == '&')
                            break;

                        if (character == 0)
                        {
                            outOfData = true;
                            break;
                        }

                        ++input;
                    }
                }
            }
        }

        /** Moves past an entity as the parser does. For a name that is none of the five
            predefined ones, `entityText` and its length are set: without a document type
            the parser's expansion is the name itself. */
        void readEntity (Pointer* entityText = nullptr, int* entityLength = nullptr)
        {
            ++input;

            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("amp;"), 4) == 0)       input += 4;
            else if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("quot;"), 5) == 0) input += 5;
            else if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("apos;"), 5) == 0) input += 5;
            else if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("lt;"), 3) == 0)   input += 3;
            else if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("gt;"), 3) == 0)   input += 3;
            else if (*input == '#')
            {
                ++input;

                if (*input == 'x' || *input == 'X')
                {
                    ++input;
                    int numChars = 0;

                    while (input[0] != ';')
                    {
                        if (juce::CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++numChars > 8)
                            break;

                        ++input;
                    }

                    // The parser steps over whatever ended the digits, the terminating zero
                    // too: an entity's text that ends in "&#x" has it read past its buffer.
                    if (input[0] == 0)
                    {
                        readsPastEnd = true;
                        outOfData = true;
                        return;
                    }

                    ++input;
                }
                else if (input[0] >= '0' && input[0] <= '9')
                {
                    int numChars = 0;

                    for (;;)
                    {
                        const auto firstChar = input[0];

                        if (firstChar == 0)
                            return;

                        if (firstChar == ';')
                            break;

                        if (++numChars > 12)
                            break;

                        ++input;
                    }

                    ++input;
                }
            }
            else
            {
                const auto entityNameStart = input;
                const auto closingSemiColon = input.indexOf ((juce::juce_wchar) ';');

                if (closingSemiColon < 0)
                {
                    outOfData = true;
                }
                else
                {
                    input += closingSemiColon + 1;

                    if (entityText != nullptr && entityLength != nullptr)
                    {
                        *entityText = entityNameStart;
                        *entityLength = closingSemiColon;
                    }
                }
            }
        }

        /** readNextElement up to the point where it would read the element's children. */
        Element readElementStart()
        {
            skipNextWhiteSpace();

            if (outOfData || *input != '<')
                return Element::none;

            ++input;
            auto endOfToken = findEndOfToken (input);

            if (endOfToken == input)
            {
                skipNextWhiteSpace();
                endOfToken = findEndOfToken (input);

                if (endOfToken == input)
                    return Element::none;
            }

            input = endOfToken;

            for (;;)
            {
                skipNextWhiteSpace();
                const auto c = *input;

                if (c == '/' && input[1] == '>')
                {
                    input += 2;
                    return Element::closed;
                }

                if (c == '>')
                {
                    ++input;
                    return Element::open;
                }

                if (isIdentifierChar (c))
                {
                    const auto attNameEnd = findEndOfToken (input);

                    if (attNameEnd != input)
                    {
                        input = attNameEnd;
                        skipNextWhiteSpace();

                        if (readNextChar() != '=')
                            return Element::closed;

                        skipNextWhiteSpace();
                        const auto nextChar = *input;

                        if (nextChar == '"' || nextChar == '\'')
                        {
                            readQuotedString();
                            continue;
                        }
                    }
                }

                return Element::closed;
            }
        }

        /** One turn of readChildElements' loop in the element at `depth`. */
        Step readChildStep()
        {
            const auto preWhitespaceInput = input;
            skipNextWhiteSpace();

            if (outOfData)
                return Step::close;

            if (*input == '<')
            {
                const auto c1 = input[1];

                if (c1 == '/')
                {
                    const auto closeTag = input.indexOf ((juce::juce_wchar) '>');

                    if (closeTag >= 0)
                        input += closeTag + 1;

                    return Step::close;
                }

                if (c1 == '!' && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    input += 9;

                    for (;;)
                    {
                        const auto c0 = *input;

                        if (c0 == 0)
                        {
                            outOfData = true;
                            break;
                        }

                        if (c0 == ']' && input[1] == ']' && input[2] == '>')
                        {
                            input += 3;
                            break;
                        }

                        ++input;
                    }

                    return Step::next;
                }

                const auto element = readElementStart();

                if (element == Element::none)
                    return Step::close;

                if (! admit (element))
                    return Step::tooDeep;

                return Step::next;
            }

            // A character block: read on to the next tag, as the parser does.
            input = preWhitespaceInput;

            for (;;)
            {
                const auto c = *input;

                if (c == '<')
                {
                    if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                    {
                        input += 4;
                        const auto closeComment = input.indexOf (juce::CharPointer_ASCII ("-->"));

                        if (closeComment < 0)
                        {
                            outOfData = true;
                            return Step::close;
                        }

                        input += closeComment + 3;
                        continue;
                    }

                    return Step::next;
                }

                if (c == 0)
                {
                    outOfData = true;
                    return Step::close;
                }

                if (c == '&')
                {
                    Pointer entityText (input);
                    int entityLength = 0;
                    readEntity (&entityText, &entityLength);

                    if (entityLength > 1 && *entityText == '<')
                    {
                        // Within an entity's text no further entity can end (the text
                        // holds no ';'), so entities never nest in one another.
                        if (entityActive)
                            return Step::tooDeep;

                        entityActive = true;
                        entityDepth = depth;
                        savedInput = input;
                        savedOutOfData = outOfData;
                        entityCopy = juce::String (entityText, (size_t) entityLength);
                        input = entityCopy.getCharPointer();
                        outOfData = false;
                        return Step::next;
                    }

                    continue;
                }

                ++input;
            }
        }

        Pointer input;
        bool outOfData = false;
        bool readsPastEnd = false;
        int depth = 0;
        const int maxDepth;

        bool entityActive = false;
        int entityDepth = 0;
        Pointer savedInput { input };
        bool savedOutOfData = false;
        juce::String entityCopy;
    };
}

std::unique_ptr<juce::XmlElement> XmlReader::parseUtf8 (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    const auto* text = static_cast<const char*> (data);
    const auto length = lengthToFirstZero (text, numBytes);

    if (length > (size_t) std::numeric_limits<int>::max() || ! Utf8Text::isValid (text, length) || ! endsWithTagEnd (text, length))
        return {};

    return parseCheckedText (juce::String::fromUTF8 (text, (int) length));
}

std::unique_ptr<juce::XmlElement> XmlReader::parseText (const juce::String& text)
{
    // A juce::String keeps whatever bytes it was built from, valid or not.
    const auto* raw = text.toRawUTF8();
    const auto length = std::strlen (raw);

    if (! Utf8Text::isValid (raw, length) || ! endsWithTagEnd (raw, length))
        return {};

    return parseCheckedText (text);
}

bool XmlReader::isSafeToParse (const juce::String& text, int maxDepth)
{
    // Most texts settle it in one quick pass over their bytes. Each level the parser opens
    // takes a '<' of the text for itself (an entity's elements take theirs from the entity's
    // name), so a text with no more '<' than the limit cannot nest too deep; the parser can
    // only loop on a processing instruction inside an element, only read past an entity's
    // text when it has one that begins with '<', and only a document type expands entities.
    // Anything else has the full walk.
    const auto* raw = text.toRawUTF8();
    const auto* const end = raw + std::strlen (raw);

    for (auto* p = raw; (p = static_cast<const char*> (std::memchr (p, '&', (size_t) (end - p)))) != nullptr; ++p)
        if (p + 1 < end && p[1] == '<')
            return ParserWalk (text.getCharPointer(), maxDepth).isSafe();

    int numTags = 0;
    bool elementSeen = false;

    for (auto* p = raw; (p = static_cast<const char*> (std::memchr (p, '<', (size_t) (end - p)))) != nullptr; ++p)
    {
        const auto next = p + 1 < end ? p[1] : '\0';

        if (++numTags > maxDepth || (next == '?' && elementSeen) || (next == '!' && p + 2 < end && p[2] == 'D'))
            return ParserWalk (text.getCharPointer(), maxDepth).isSafe();

        elementSeen = elementSeen || (next != '?' && next != '!');
    }

    return true;
}

std::unique_ptr<juce::XmlElement> XmlReader::parseCheckedText (const juce::String& text)
{
    if (! isSafeToParse (text, maxNestingDepth))
        return {};

    return juce::XmlDocument::parse (text);
}

std::unique_ptr<juce::XmlElement> XmlReader::parseFile (const juce::File& file, size_t maxBytes)
{
    juce::MemoryBlock data;

    if (! RegularFileReader::readWhole (file, maxBytes, data))
        return {};

    const auto* bytes = static_cast<const char*> (data.getData());
    auto size = data.getSize();

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        size -= 3;
    }

    return parseUtf8 (bytes, size);
}

std::unique_ptr<juce::XmlElement> XmlReader::parseBinary (const void* data, int sizeInBytes)
{
    // Header: the magic word, then the text's length, both little-endian. Data holding less
    // text than announced was cut short by its host: refused, since the parser would take
    // an element that simply ends as complete and the lost attributes would turn into
    // defaults.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return {};

    const auto announced = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (announced <= 0 || announced > sizeInBytes - 8)
        return {};

    return parseUtf8 (juce::addBytesToPointer (data, 8), (size_t) announced);
}

} // namespace vorlan
