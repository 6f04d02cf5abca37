#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A state chunk in the plug-in's stored form, JUCE's binary XML: the magic
// 0x21324356 and the text length (both 32-bit little-endian), the UTF-8 text
// and a zero. Only what that form holds is understood: an optional XML
// declaration and one empty element with attributes, which is all a settings
// state ever is. Kept independent of JUCE so the harness checks the bytes a
// host really stores.
class ClapStateXml
{
public:
    static constexpr std::uint32_t magic = 0x21324356u;

    // False, with a reason in error, when the bytes are not in that form.
    bool decode (const std::vector<std::uint8_t>& bytes);

    // Writes the chunk the way JUCE does: declaration, element on one line,
    // length without the terminating zero.
    std::vector<std::uint8_t> encode() const;

    bool has (const std::string& name) const;
    std::string get (const std::string& name) const; // "" when absent
    void set (const std::string& name, const std::string& value); // in place, or appended
    void remove (const std::string& name);
    std::vector<std::string> names() const;          // in document order

    std::string tagName;
    std::vector<std::pair<std::string, std::string>> attributes; // values unescaped
    std::string text;  // the decoded text, for messages
    std::string error;

private:
    bool parse (const std::string& xml);
};
