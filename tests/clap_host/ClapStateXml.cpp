/*
 * Reads and writes the plug-in's state chunks: a 32-bit little-endian magic and text length, the
 * XML text, then one zero byte. decode checks that framing and passes the text to parse, which
 * accepts only an optional declaration and one empty element, and stores each unescaped attribute
 * in document order. encode does the reverse, escaping every value. The accessors search that
 * ordered list by name, and set and remove change it in place. After a failed decode, error holds
 * the reason, and tagName and attributes hold whatever was read before the failure.
 */
#include "ClapStateXml.h"

#include <cstdlib>

namespace
{
// Builds the value lowest byte first, so the bytes 10 00 00 00 give 16.
std::uint32_t readLittleEndian (const std::uint8_t* p)
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

void writeLittleEndian (std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back ((std::uint8_t) (v >> (8 * i)));
}

// Chooses 1 to 4 bytes by range. For example, U+00F6 (246) is below 0x800, so it becomes 0xC3
// 0xB6.
void appendUtf8 (std::string& out, std::uint32_t c)
{
    if (c < 0x80)
    {
        out += (char) c;
    }
    else if (c < 0x800)
    {
        out += (char) (0xc0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xe0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3f));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
}

// Entities as JUCE writes them (&amp; &quot; &lt; &gt; and numeric ones for
// control and non-ASCII characters), plus &apos; for completeness. A numeric one
// may name any code point a JUCE string decodes from its bytes, up to U+3FFFFF,
// surrogates included: each becomes the bytes JUCE encodes it as.
bool unescape (const std::string& in, std::string& out)
{
    out.clear();

    for (size_t i = 0; i < in.size(); ++i)
    {
        if (in[i] != '&')
        {
            out += in[i];
            continue;
        }

        // The entity runs to the next ';'. A '&' with no ';' anywhere after it makes the whole
        // value fail.
        const auto end = in.find (';', i);

        if (end == std::string::npos)
            return false;

        const auto entity = in.substr (i + 1, end - i - 1);

        if (entity == "amp")       out += '&';
        else if (entity == "quot") out += '"';
        else if (entity == "lt")   out += '<';
        else if (entity == "gt")   out += '>';
        else if (entity == "apos") out += '\'';
        else if (entity.size() > 1 && entity[0] == '#')
        {
            // For "&#x41;" this sees 'x', takes the digits "41" in base 16, and appends code 65,
            // 'A'.
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            const auto digits = entity.substr (hex ? 2 : 1);
            char* stop = nullptr;
            const auto code = std::strtoul (digits.c_str(), &stop, hex ? 16 : 10);

            // stop must reach the end of the digits, so "&#12a;" fails. Code 0 is refused, so a
            // value can never gain a zero byte. "&#x;" fails because its digit string is empty.
            if (digits.empty() || *stop != 0 || code == 0 || code > 0x3fffff)
                return false;

            appendUtf8 (out, (std::uint32_t) code);
        }
        else
        {
            return false;
        }

        // Jumps to the ';', and the loop's increment steps past it.
        i = end;
    }

    return true;
}

// Only the four markup characters and bytes below 0x20 are replaced, so a tab becomes "&#9;".
// Bytes 0x80 and up pass unchanged, which keeps UTF-8 text intact. A single quote needs no escape
// because encode always uses double quotes.
std::string escape (const std::string& in)
{
    std::string out;

    for (unsigned char c : in)
    {
        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default:
                if (c < 0x20)
                    out += "&#" + std::to_string ((int) c) + ";";
                else
                    out += (char) c;
        }
    }

    return out;
}

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
} // namespace

bool ClapStateXml::decode (const std::vector<std::uint8_t>& bytes)
{
    tagName.clear();
    attributes.clear();
    text.clear();
    error.clear();

    // The smallest chunk is the 8 header bytes plus the zero, which holds an empty text.
    if (bytes.size() < 9)
    {
        error = "only " + std::to_string (bytes.size()) + " bytes";
        return false;
    }

    if (readLittleEndian (bytes.data()) != magic)
    {
        error = "no binary XML magic";
        return false;
    }

    const auto length = readLittleEndian (bytes.data() + 4);

    // The length counts the text only, so a 100-byte text needs a chunk of exactly 109 bytes
    // ending in zero. The sum is widened to 64 bits so it cannot wrap.
    if ((std::uint64_t) length + 9 != bytes.size() || bytes.back() != 0)
    {
        error = "length field " + std::to_string (length) + " does not match " + std::to_string (bytes.size())
                + " bytes (header, text, terminating zero)";
        return false;
    }

    text.assign (bytes.begin() + 8, bytes.begin() + 8 + length);

    // The terminator is the only zero the framing allows.
    if (text.find ('\0') != std::string::npos)
    {
        error = "zero byte inside the text";
        return false;
    }

    return parse (text);
}

bool ClapStateXml::parse (const std::string& xml)
{
    size_t pos = 0;
    // fail puts the reason, the position and the whole text into error, then returns false.
    auto skipSpaces = [&] { while (pos < xml.size() && isSpace (xml[pos])) ++pos; };
    auto fail = [&] (const std::string& why) { error = why + " at " + std::to_string (pos) + " in: " + xml; return false; };

    skipSpaces();

    // The declaration is skipped up to the first "?>" and its contents are not checked.
    if (xml.compare (pos, 2, "<?") == 0)
    {
        const auto end = xml.find ("?>", pos);

        if (end == std::string::npos)
            return fail ("unterminated declaration");

        pos = end + 2;
        skipSpaces();
    }

    if (pos >= xml.size() || xml[pos] != '<')
        return fail ("no element");

    ++pos;

    while (pos < xml.size() && ! isSpace (xml[pos]) && xml[pos] != '/' && xml[pos] != '>')
        tagName += xml[pos++];

    if (tagName.empty())
        return fail ("empty tag name");

    for (;;)
    {
        skipSpaces();

        if (xml.compare (pos, 2, "/>") == 0)
        {
            pos += 2;
            break;
        }

        if (pos >= xml.size())
            return fail ("unterminated element");

        // A '>' here would open child content or text, which a settings state never has.
        if (xml[pos] == '>')
            return fail ("element with content");

        std::string name;

        // A name runs up to '=' or whitespace, and its characters are not checked.
        while (pos < xml.size() && xml[pos] != '=' && ! isSpace (xml[pos]))
            name += xml[pos++];

        skipSpaces();

        if (name.empty() || pos >= xml.size() || xml[pos] != '=')
            return fail ("malformed attribute");

        ++pos;
        skipSpaces();

        if (pos >= xml.size() || (xml[pos] != '"' && xml[pos] != '\''))
            return fail ("unquoted attribute value");

        const char quote = xml[pos++];
        // The value ends at the next matching quote, so the other kind of quote may appear inside
        // it.
        const auto end = xml.find (quote, pos);

        if (end == std::string::npos)
            return fail ("unterminated attribute value");

        std::string value;

        if (! unescape (xml.substr (pos, end - pos), value))
            return fail ("bad entity");

        // Refusing duplicates lets has, get and set safely act on the first match.
        if (has (name))
            return fail ("attribute " + name + " twice");

        attributes.emplace_back (name, value);
        pos = end + 1;
    }

    skipSpaces();

    // Only whitespace may follow the element.
    if (pos != xml.size())
        return fail ("text after the element");

    return true;
}

std::vector<std::uint8_t> ClapStateXml::encode() const
{
    // The declaration and the element share one line, separated by a single space; no other
    // whitespace is added.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + tagName;

    for (auto& [name, value] : attributes)
        xml += " " + name + "=\"" + escape (value) + "\"";

    xml += "/>";

    std::vector<std::uint8_t> out;
    writeLittleEndian (out, magic);
    // The length leaves out the trailing zero, which matches the +9 check in decode.
    writeLittleEndian (out, (std::uint32_t) xml.size());
    out.insert (out.end(), xml.begin(), xml.end());
    out.push_back (0);
    return out;
}

bool ClapStateXml::has (const std::string& name) const
{
    for (auto& a : attributes)
        if (a.first == name)
            return true;

    return false;
}

std::string ClapStateXml::get (const std::string& name) const
{
    for (auto& a : attributes)
        if (a.first == name)
            return a.second;

    return {};
}

// An existing name keeps its position, and a new name goes last; that is the order names reports
// and encode writes.
void ClapStateXml::set (const std::string& name, const std::string& value)
{
    for (auto& a : attributes)
    {
        if (a.first == name)
        {
            a.second = value;
            return;
        }
    }

    attributes.emplace_back (name, value);
}

// Removes the first match only; a name that is absent leaves the list unchanged.
void ClapStateXml::remove (const std::string& name)
{
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
    {
        if (it->first == name)
        {
            attributes.erase (it);
            return;
        }
    }
}

std::vector<std::string> ClapStateXml::names() const
{
    std::vector<std::string> result;

    for (auto& a : attributes)
        result.push_back (a.first);

    return result;
}
