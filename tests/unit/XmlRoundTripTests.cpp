#include <gtest/gtest.h>

#include "PluginSettings.h"
#include "PrivateDataFolder.h"
#include "TestProcessor.h"
#include "XmlReader.h"

// Every document the product writes reads back through the reader, to an equivalent
// element, whatever characters its values hold: control characters, surrogates and code
// points beyond U+10FFFF (which JUCE writes as references XML forbids), markup characters,
// private-use and non-characters, and every length of UTF-8 sequence.

using vorlan::XmlReader;

namespace
{
    juce::String everyCharacterClass()
    {
        juce::String s;

        for (juce::juce_wchar c = 1; c < 0x80; ++c)
            s += juce::String::charToString (c);

        for (juce::juce_wchar c : { 0x80, 0xa0, 0xe9, 0xff, 0x7ff, 0x800, 0x2028, 0xd7ff, 0xe000, 0xe001, 0xe01f,
                                    0xf8ff, 0xfdd0, 0xfeff, 0xfffd, 0xfffe, 0xffff, 0x10000, 0x1f600, 0xf0000, 0x10ffff })
            s += juce::String::charToString (c);

        // What a string decodes from bytes that are not UTF-8 (a folder's name): surrogates
        // and code points beyond U+10FFFF.
        for (juce::juce_wchar c : { 0xd800, 0xdbff, 0xdc00, 0xdfff, 0x110000, 0x3fffff })
            s += juce::String::charToString (c);

        // Texts that look like markup or like the references the reader rewrites.
        return s + "&#1; &#57344; ]]> --> <!-- <?x?> &amp;\xee\x80\x80" "A";
    }

    void expectReadsBack (const std::unique_ptr<juce::XmlElement>& read, const juce::XmlElement& written, const char* what)
    {
        ASSERT_NE (read, nullptr) << what;
        EXPECT_TRUE (read->isEquivalentTo (&written, false)) << what << "\n" << read->toString() << "\n" << written.toString();
    }
}

TEST (XmlRoundTrip, ElementsJuceWritesReadBackInEveryForm)
{
    const auto every = everyCharacterClass();

    juce::XmlElement root ("Root");
    root.setAttribute ("Every", every);
    root.setAttribute ("Empty", juce::String());
    auto* child = root.createNewChildElement ("Child");
    child->setAttribute ("x", "1");
    child->addTextElement ("text " + every.removeCharacters ("\r"));
    root.createNewChildElement ("Empty");

    // JUCE writes a carriage return in text as it is, which XML reads as a line feed; the
    // element above holds none. Every form JUCE writes:
    expectReadsBack (XmlReader::parseText (root.toString()), root, "indented text with a declaration");
    expectReadsBack (XmlReader::parseText (root.toString (juce::XmlElement::TextFormat().singleLine())), root, "one line");
    expectReadsBack (XmlReader::parseText (root.toString (juce::XmlElement::TextFormat().withoutHeader())), root, "no declaration");

    juce::MemoryBlock binary;
    juce::AudioProcessor::copyXmlToBinary (root, binary);
    expectReadsBack (XmlReader::parseBinary (binary.getData(), (int) binary.getSize()), root, "binary");

    const auto file = juce::File::createTempFile (".xml");
    ASSERT_TRUE (root.writeTo (file));
    expectReadsBack (XmlReader::parseFile (file), root, "file");
    file.deleteFile();
}

TEST (XmlRoundTrip, ProductDocumentsReadBack)
{
    PrivateDataFolder folder ("murmel-round-trip");
    ASSERT_TRUE (folder.isReady());
    const auto every = everyCharacterClass();

    auto p = makeProcessor();
    p->mix->setValueNotifyingHost (0.25f);
    p->setCurrentPresetPath ("/presets/" + every + ".qnp");
    p->setLockedParameters ({ "Mix", every });

    // Host state: the reader takes it, and a fresh instance restores it exactly.
    juce::MemoryBlock state;
    p->getStateInformation (state);
    const auto stateXml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (stateXml, nullptr);
    expectReadsBack (XmlReader::parseBinary (state.getData(), (int) state.getSize()), *stateXml, "host state");

    auto restored = makeProcessor();
    ASSERT_TRUE (restored->restoreHostState (state.getData(), (int) state.getSize()));
    EXPECT_EQ (restored->getCurrentPresetPath(), p->getCurrentPresetPath());
    EXPECT_EQ (restored->getParameterLockText(), p->getParameterLockText());
    EXPECT_FLOAT_EQ (restored->mix->getValue(), 0.25f);

    // Preset file and clipboard text.
    const auto preset = juce::File (vorlan::PluginSettings ("Murmel", "Quenlow").getPresetsFolder()).getChildFile ("Every.qnp");
    ASSERT_TRUE (p->savePresetFile (preset).wasOk());
    expectReadsBack (XmlReader::parseFile (preset), p->createSettingsXml(), "preset");
    expectReadsBack (XmlReader::parseText (p->createSettingsXml().toString()), p->createSettingsXml(), "clipboard");

    // Both settings files, with a value of every class in each.
    vorlan::PluginSettings settings ("Murmel", "Quenlow");
    settings.setProductString (vorlan::PluginSettings::keyCustomSamplesPath, every, true);
    settings.setGlobalString ("QN-pn1", every, true);
    for (const auto& path : { settings.getProductSettingsFile(), settings.getGlobalSettingsFile() })
    {
        // JUCE's own parser may read what the product wrote itself: the reference.
        const auto written = juce::XmlDocument::parse (juce::File (path));
        ASSERT_NE (written, nullptr) << path;
        expectReadsBack (XmlReader::parseFile (juce::File (path)), *written, "settings file");
    }

    vorlan::PluginSettings reread ("Murmel", "Quenlow");
    EXPECT_EQ (reread.getProductString (vorlan::PluginSettings::keyCustomSamplesPath, {}), every);
    EXPECT_EQ (reread.getGlobalString ("QN-pn1", {}), every);
}
