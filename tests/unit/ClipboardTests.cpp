#include <gtest/gtest.h>

#include "BadUtf8Texts.h"
#include "HostNotificationCounter.h"
#include "HostileInput.h"
#include "TestProcessor.h"

#include <vector>

// The system clipboard is real only with an X display (tools/run-tests.sh starts Xvfb).
// It is shared by every process on the display, so all clipboard checks run in this one
// test: ctest runs test cases in parallel processes.
namespace
{
    bool haveDisplay()
    {
        return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
    }
}

TEST (Clipboard, CopyPasteAndForeignText)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display";

    // Copy then paste takes every value, "Bypass" and locked parameters included.

    auto source = makeProcessor();
    const float values[] = { 1.0f, 1.0f, 1.0f, 0.2f, 0.3f, 0.0f };
    for (int i = 0; i < 6; ++i)
        source->getParameters()[i]->setValueNotifyingHost (values[i]);

    source->copySettingsToClipboard();
    const auto text = juce::SystemClipboard::getTextFromClipboard();
    const auto xml = juce::XmlDocument::parse (text);
    ASSERT_NE (xml, nullptr) << text;
    EXPECT_EQ (xml->getTagName(), "Murmel_SETTINGS");
    EXPECT_FALSE (xml->hasAttribute ("Preset")); // no host-state attributes

    auto target = makeProcessor();
    target->setLockedParameters ({ "Mix", "Balance" });
    {
        // A paste is the user's edit: the host hears each parameter in its own gesture.
        HostNotificationCounter counter (*target);
        target->pasteSettingsFromClipboard();
        EXPECT_EQ (counter.values, 6);
        EXPECT_EQ (counter.begins, 6);
        EXPECT_EQ (counter.ends, 6);
    }

    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ (target->getParameters()[i]->getValue(), values[i]) << i;

    // Text that is not our element changes nothing.
    auto p = makeProcessor();
    p->mix->setValueNotifyingHost (0.4f);

    for (auto* foreign : { "", "hello", "<?xml version=\"1.0\"?><Other Mix=\"0.9\"/>", "<Murmel_SETTINGS Mix 0.9/>" })
    {
        juce::SystemClipboard::copyTextToClipboard (foreign);
        p->pasteSettingsFromClipboard();
        EXPECT_FLOAT_EQ (p->mix->getValue(), 0.4f) << foreign;
    }

    // Text that is not UTF-8 (a juce::String keeps the bytes another program put on the
    // clipboard, valid or not) changes nothing, even where JUCE's parser would take it.
    for (const auto& row : badUtf8Texts ("Murmel_SETTINGS", "Mix=\"0.9\" Bypass=\"0\""))
    {
        const auto badText = juce::String::fromUTF8 (row.text.data(), (int) row.text.size());

        if (row.parsableByJuce)
        {
            ASSERT_NE (juce::XmlDocument::parse (badText), nullptr) << row.what;
        }

        juce::SystemClipboard::copyTextToClipboard (badText);
        p->pasteSettingsFromClipboard();
        EXPECT_FLOAT_EQ (p->mix->getValue(), 0.4f) << row.what;
        EXPECT_FLOAT_EQ (p->bypass->getValue(), 1.0f) << row.what;
    }

    // Hostile or broken clipboard contents: nothing changes, nothing crashes.
    auto valuesOf = [] (MurmelProcessor& processor)
    {
        std::vector<float> current;
        for (auto* parameter : processor.getParameters())
            current.push_back (parameter->getValue());
        return current;
    };

    p->balance->setValueNotifyingHost (0.7f);
    const auto before = valuesOf (*p);

    auto source2 = makeProcessor();
    source2->mix->setValueNotifyingHost (0.9f);
    source2->balance->setValueNotifyingHost (0.1f);
    source2->copySettingsToClipboard();
    const auto ours = juce::SystemClipboard::getTextFromClipboard();
    ASSERT_TRUE (ours.startsWith ("<"));

    juce::Random random (12);
    juce::MemoryBlock binary (256 * 1024);
    for (size_t i = 0; i < binary.getSize(); ++i)
        binary[i] = (char) (1 + random.nextInt (255)); // no NUL: a clipboard text ends there

    struct Row { juce::String what, text; };
    std::vector<Row> rows = {
        { "megabytes of text", juce::String::repeatedString ("murmel ", 1 << 20) },
        { "megabytes inside an unclosed element", "<Murmel_SETTINGS Mix=\"0.9\" X=\"" + juce::String::repeatedString ("a", 4 << 20) },
        { "binary bytes", juce::String::fromUTF8 ((const char*) binary.getData(), (int) binary.getSize()) },
        { "binary bytes after our tag", "<Murmel_SETTINGS " + juce::String::fromUTF8 ((const char*) binary.getData(), 4096) },
        { "another product's settings", ours.replace ("Murmel_SETTINGS", "Fernweh_SETTINGS") },
        { "our name inside a longer one", ours.replace ("Murmel_SETTINGS", "Murmel_SETTINGS_OLD") },
        { "our element inside another", "<Other>" + ours + "</Other>" },
    };

    // Text that ends the host on JUCE's parser (too deep, endless entities), freezes it (the
    // parser loops for ever) or nests deeper than the plug-in reads.
    for (const auto& doc : hostileDocuments ("Murmel_SETTINGS", "Mix=\"0.9\" Balance=\"0.1\" Bypass=\"0\""))
        rows.push_back ({ doc.what, juce::String::fromUTF8 (doc.text.data(), (int) doc.text.size()) });

    // Our own element cut off anywhere before its end.
    const auto end = ours.lastIndexOf ("/>");
    ASSERT_GT (end, 20);
    for (int cut = 1; cut <= end; cut += 3)
        rows.push_back ({ "cut off after " + juce::String (cut) + " characters", ours.substring (0, cut) });

    for (const auto& row : rows)
    {
        juce::SystemClipboard::copyTextToClipboard (row.text);
        p->pasteSettingsFromClipboard();
        EXPECT_EQ (valuesOf (*p), before) << row.what;
    }

    // The whole element still pastes.
    juce::SystemClipboard::copyTextToClipboard (ours);
    p->pasteSettingsFromClipboard();
    EXPECT_FLOAT_EQ (p->mix->getValue(), 0.9f);
}
