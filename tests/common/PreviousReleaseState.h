#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A host state as the previous release saved it, JUCE's parser reading it back: the preset
// path lies in a data folder whose name is not UTF-8. JUCE decodes such bytes unchecked (ED A0
// 80 as U+D800, F4 90 80 80 as U+110000, FF BF BF BF as U+3FFFFF) and writes each character as
// a decimal reference that XML forbids. The unit tests check these bytes against what
// juce::XmlElement and copyXmlToBinary write for the values below. Plain C++: the CLAP test
// host links no JUCE.
namespace PreviousReleaseState
{
    /** The preset path's bytes, as the file system names the file. */
    inline const std::string presetPath = "/home/user/.local/share/\xed\xa0\x80\xed\xb0\x80 \xf4\x90\x80\x80"
                                          "/Quenlow/Presets/Murmel/\x01\xff\xbf\xbf\xbf Init.qnp";

    /** The stored parameter values (normalised), none of them a default. */
    inline const std::vector<std::pair<std::string, double>> values {
        { "MidSide", 1.0 }, { "Diffusion", 1.0 }, { "Pitch", 0.0 }, { "Balance", 0.75 }, { "Mix", 0.25 }, { "Bypass", 0.0 },
    };

    inline const std::string version = "1.1.2";
    inline const std::string counter = "41";
    inline const std::string locks = "Mix|Balance";

    /** The text JUCE writes for the element above. */
    inline const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Murmel_SETTINGS MidSide=\"1.0\" Diffusion=\"1.0\""
                                    " Pitch=\"0.0\" Balance=\"0.75\" Mix=\"0.25\" Bypass=\"0.0\" Version=\"1.1.2\""
                                    " Preset=\"/home/user/.local/share/&#55296;&#56320; &#1114112;/Quenlow/Presets/Murmel/&#1;&#4194303; Init.qnp\""
                                    " Parameter=\"41\" ParameterLock=\"Mix|Balance\"/>";

    /** JUCE's binary XML form of the text: the magic word and the text's length (both
        little-endian), the text and a zero. */
    inline std::vector<std::uint8_t> bytes()
    {
        std::vector<std::uint8_t> out;

        for (const auto word : { (std::uint32_t) 0x21324356u, (std::uint32_t) text.size() })
            for (int i = 0; i < 4; ++i)
                out.push_back ((std::uint8_t) (word >> (8 * i)));

        out.insert (out.end(), text.begin(), text.end());
        out.push_back (0);
        return out;
    }
}
