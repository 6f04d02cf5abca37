#pragma once

#include <string>
#include <vector>

/** Settings elements whose bytes are not valid UTF-8, for every way text reaches the
    processor (host state, preset files, clipboard, settings files).

    The rows marked parsableByJuce are well-formed XML that JUCE's own parser accepts as it
    is: a path that handed outside text to JUCE directly would apply their values, so
    a test that sees nothing change proves the text went through the checking reader.
    Most other rows end inside a multi-byte sequence, where JUCE's parser reads past the
    end of its buffer (an AddressSanitizer build reports it). */
struct BadUtf8Text
{
    const char* what;
    std::string text;
    bool parsableByJuce;
};

/** The element's tag and its values are the caller's: "<" + tag + attributes + bad bytes. */
inline std::vector<BadUtf8Text> badUtf8Texts (const std::string& tag, const std::string& attributes)
{
    const auto head = "<" + tag + " " + attributes;

    return {
        { "cut-off lead byte", "<M\xec", false },
        { "element cut off after a lead byte", head + " X=\"\xc3", false },
        { "element cut off inside a three-byte sequence", head + " X=\"\xe2\x82", false },
        { "whole element, then a cut-off lead", head + "/>\xf0\x9f", false },
        { "overlong slash", head + " X=\"\xc0\xaf\"/>", true },
        { "surrogate", head + " X=\"\xed\xa0\x80\"/>", true },
        { "stray continuation byte", head + " X=\"a\x80z\"/>", false }, // JUCE reads it as the end
        { "Latin-1 text", head + " X=\"Gr\xf6\xdf" "e Sound\"/>", true },
        { "beyond U+10FFFF", head + " X=\"\xf4\x90\x80\x80\"/>", true },
    };
}
