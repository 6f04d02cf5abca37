#include <gtest/gtest.h>

#include "BadUtf8Texts.h"
#include "TestProcessor.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Host state, preset files and settings files whose text is cut off or not UTF-8:
// nothing crashes or reads out of bounds, and nothing of the current state is lost.
// (The clipboard's rows run in ClipboardTests, with the other clipboard checks.)

namespace
{
    std::vector<float> valuesOf (MurmelProcessor& p)
    {
        std::vector<float> values;
        for (auto* parameter : p.getParameters())
            values.push_back (parameter->getValue());
        return values;
    }

    /** JUCE's binary XML form around raw text bytes, as a host hands state back. */
    juce::MemoryBlock binaryState (const std::string& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) 0x21324356);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    /** What JUCE's own parser makes of the text; only for rows without a cut-off end,
        which it would read past. */
    std::unique_ptr<juce::XmlElement> parsedByJuce (const std::string& text)
    {
        return juce::XmlDocument::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
    }
}

TEST (BadTextInput, HostStateThatIsNotUtf8ChangesNothing)
{
    auto p = makeProcessor();
    p->mix->setValueNotifyingHost (0.6f);
    p->setCurrentPresetPath ("/keep.qnp");
    p->setLockedParameters ({ "Balance" });
    juce::MemoryBlock written;
    p->getStateInformation (written);
    const auto counter = p->getSaveCounter();
    const auto before = valuesOf (*p);

    for (const auto& row : badUtf8Texts ("Murmel_SETTINGS", "Mix=\"0.25\" Preset=\"/new.qnp\" Parameter=\"41\" ParameterLock=\"Mix\""))
    {
        SCOPED_TRACE (row.what);

        if (row.parsableByJuce)
        {
            const auto xml = parsedByJuce (row.text);
            ASSERT_NE (xml, nullptr);
            ASSERT_DOUBLE_EQ (xml->getDoubleAttribute ("Mix"), 0.25);
        }

        const auto state = binaryState (row.text);
        p->setStateInformation (state.getData(), (int) state.getSize());

        EXPECT_EQ (valuesOf (*p), before);
        EXPECT_EQ (p->getCurrentPresetPath(), "/keep.qnp");
        EXPECT_EQ (p->getSaveCounter(), counter);
        EXPECT_EQ (p->getLockedParameters(), juce::StringArray ({ "Balance" }));
    }

    // Every cut of a state whose path is raw UTF-8 (the plug-in writes non-ASCII as
    // character references, another writer may not): the cuts inside its multi-byte
    // sequences are the dangerous ones, and no cut loads.
    const std::string path = "/Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80.qnp";
    const auto text = "<Murmel_SETTINGS Mix=\"0.125\" Preset=\"" + path + "\" Parameter=\"41\"/>";

    for (size_t cut = 1; cut < text.size(); ++cut)
    {
        const auto cutState = binaryState (text.substr (0, cut));
        p->setStateInformation (cutState.getData(), (int) cutState.getSize());
        ASSERT_EQ (valuesOf (*p), before) << cut;
        ASSERT_EQ (p->getCurrentPresetPath(), "/keep.qnp") << cut;
        ASSERT_EQ (p->getSaveCounter(), counter) << cut;
    }

    // The whole state loads, its path intact.
    const auto whole = binaryState (text);
    p->setStateInformation (whole.getData(), (int) whole.getSize());
    EXPECT_FLOAT_EQ (p->mix->getValue(), 0.125f);
    EXPECT_EQ (p->getCurrentPresetPath(), juce::String::fromUTF8 (path.data(), (int) path.size()));
    EXPECT_EQ (p->getSaveCounter(), 41);
}

TEST (BadTextInput, PresetFileThatIsNotUtf8ChangesNoValue)
{
    const auto folder = juce::File (vorlan::PluginSettings ("Murmel", "Quenlow").getPresetsFolder());
    auto p = makeProcessor();
    p->mix->setValueNotifyingHost (0.6f);
    p->balance->setValueNotifyingHost (0.3f);
    const auto before = valuesOf (*p);
    int index = 0;

    for (const auto& row : badUtf8Texts ("Murmel_SETTINGS", "Mix=\"0.25\" Balance=\"0.75\""))
    {
        SCOPED_TRACE (row.what);

        // The declaration and a comment naming the product come first, so every file
        // passes the marker test and reaches the parser.
        const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- Murmel_SETTINGS -->\n" + row.text;
        const auto file = folder.getChildFile ("Bad " + juce::String (index++) + ".qnp");
        ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));

        if (row.parsableByJuce)
        {
            const auto xml = juce::XmlDocument::parse (file);
            ASSERT_NE (xml, nullptr);
            ASSERT_DOUBLE_EQ (xml->getDoubleAttribute ("Balance"), 0.75);
        }

        p->loadPresetFile (file);
        EXPECT_EQ (valuesOf (*p), before);
        EXPECT_EQ (p->getCurrentPresetPath(), file.getFullPathName()); // a failed load still becomes current
    }

    // A preset holding raw UTF-8, cut inside a multi-byte sequence, and whole.
    const auto file = folder.getChildFile (juce::String::fromUTF8 ("Gr\xc3\xb6\xc3\x9f" "e.qnp"));
    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Murmel_SETTINGS Mix=\"0.25\" X=\"\xe2\x82\xac\"/>\n";
    const auto cutAt = std::string (text).find ("\xe2") + 1;

    for (const auto cut : { cutAt, cutAt + 1 })
    {
        ASSERT_TRUE (file.replaceWithData (text, cut));
        p->loadPresetFile (file);
        EXPECT_EQ (valuesOf (*p), before) << cut;
    }

    ASSERT_TRUE (file.replaceWithData (text, std::strlen (text)));
    p->loadPresetFile (file);
    EXPECT_FLOAT_EQ (p->mix->getValue(), 0.25f);
}

TEST (BadTextInput, SettingsFilesThatAreNotUtf8ReadAsEmpty)
{
    vorlan::PluginSettings settings ("Murmel", "Quenlow");
    const auto productFile = juce::File (settings.getProductSettingsFile());
    const auto globalFile = juce::File (settings.getGlobalSettingsFile());

    const auto productRows = badUtf8Texts ("Murmel_GLOBAL_SETTINGS", "Brightness=\"0.25\" WindowSize=\"1.5\"");
    const auto globalRows = badUtf8Texts ("QUENLOW_GLOBAL_SETTINGS", "QN-AccelerateGUI=\"1\" QN-LHMouse=\"1\"");
    ASSERT_EQ (productRows.size(), globalRows.size());

    for (size_t i = 0; i < productRows.size(); ++i)
    {
        SCOPED_TRACE (productRows[i].what);
        const auto& product = productRows[i].text;
        const auto& global = globalRows[i].text;

        if (productRows[i].parsableByJuce)
        {
            const auto xml = parsedByJuce (product);
            ASSERT_NE (xml, nullptr);
            ASSERT_DOUBLE_EQ (xml->getDoubleAttribute ("WindowSize"), 1.5);
        }

        ASSERT_TRUE (productFile.replaceWithData (product.data(), product.size()));
        ASSERT_TRUE (globalFile.replaceWithData (global.data(), global.size()));

        // Read as a malformed file: an element without settings, named as a new file's.
        auto* element = settings.loadProductSettings (true);
        ASSERT_NE (element, nullptr);
        EXPECT_EQ (element->getTagName(), "Murmel_GLOBAL_SETTINGS");
        EXPECT_EQ (element->getNumAttributes(), 0);
        EXPECT_DOUBLE_EQ (settings.getProductDouble ("WindowSize", 1.0), 1.0);
        EXPECT_FALSE (settings.loadGlobalSettings (true)->getBoolAttribute ("QN-LHMouse", false));

        // The processor starts from the defaults.
        auto p = makeProcessor();
        EXPECT_DOUBLE_EQ (p->uiScale, 1.0);
        EXPECT_FLOAT_EQ (p->brightness, 0.0f);
        EXPECT_FALSE (p->leftHandedMouse);
        EXPECT_FALSE (p->accelerateGui);
    }

    // The same keys in valid UTF-8 (with a non-ASCII value) are read.
    const std::string good = "<Murmel_GLOBAL_SETTINGS Brightness=\"0.25\" CustomSamplesPath=\"/Gr\xc3\xb6\xc3\x9f" "e\" WindowSize=\"1.5\"/>";
    ASSERT_TRUE (productFile.replaceWithData (good.data(), good.size()));
    auto p = makeProcessor();
    EXPECT_DOUBLE_EQ (p->uiScale, 1.5);
    EXPECT_FLOAT_EQ (p->brightness, 0.25f);
}
