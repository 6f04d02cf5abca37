/*
 * Exercises the processor's saved host state, its preset files and the Init preset. Tests make
 * processors with makeProcessor and save them through getStateInformation, stateOf or
 * savePresetFile. They read state back through setStateInformation, restoreHostState, restore,
 * loadSettingsXml or loadPresetFile, then compare parameter values with valuesOf. Processors share
 * the presets folder, so a file left there, above all Init.qnp, changes how later processors
 * start: the Init preset test deletes its file again, and the test that needs none deletes it
 * first. Each save bumps a counter, so the order of saves decides the numbers checked.
 */
#include <gtest/gtest.h>

#include "HostNotificationCounter.h"
#include "PreviousReleaseState.h"
#include "PrivateDataFolder.h"
#include "TestProcessor.h"
#include "PresetMarker.h"
#include "XmlReader.h"

#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

namespace
{
    // Each parameter's normalised value, in getParameters order, so two processors compare value
    // for value with one vector equality.
    std::vector<float> valuesOf (MurmelProcessor& p)
    {
        std::vector<float> values;
        for (auto* parameter : p.getParameters())
            values.push_back (parameter->getValue());
        return values;
    }

    // Built anew on each call; the non-UTF-8 test relies on the folder landing under the
    // XDG_DATA_HOME it set just before.
    juce::File presetsFolder()
    {
        return juce::File (vorlan::PluginSettings ("Murmel", "Quenlow").getPresetsFolder());
    }

    // Position of the ranged parameter whose ID equals id exactly, or -1 if none has it; JUCE's
    // array gives a null pointer for index -1, which callers assert against.
    int indexOfParameter (MurmelProcessor& p, const std::string& id)
    {
        const auto& parameters = p.getParameters();

        // The cast skips parameters that carry no paramID, and the ID comparison is
        // case-sensitive.
        for (int i = 0; i < parameters.size(); ++i)
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]); ranged != nullptr && ranged->paramID == juce::String (id))
                return i;

        return -1;
    }

    /** A string's bytes as they are, whether UTF-8 or not. */
    std::string bytesOf (const juce::String& s)
    {
        // The returned pointer is copied into a std::string up to its first zero byte, so a
        // non-UTF-8 path compares byte for byte against the expected bytes rather than through
        // juce::String's comparison.
        return s.toRawUTF8();
    }
}

TEST (State, FreshStateHoldsEveryAttribute)
{
    auto p = makeProcessor();
    auto xml = stateOf (*p);
    ASSERT_NE (xml, nullptr);
    // The tag compared here is in mixed case; other tests show restores accept it in any case.
    EXPECT_EQ (xml->getTagName(), "Murmel_SETTINGS");

    const juce::StringArray expectedOrder { "MidSide", "Diffusion", "Pitch", "Balance", "Mix", "Bypass",
                                            "Version", "Preset", "Parameter", "ParameterLock" };
    // The count is asserted first, so the order loop cannot ask for an attribute past the last
    // one.
    ASSERT_EQ (xml->getNumAttributes(), expectedOrder.size());

    for (int i = 0; i < expectedOrder.size(); ++i)
        EXPECT_EQ (xml->getAttributeName (i), expectedOrder[i]);

    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("MidSide"), 0.0);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("Diffusion"), 0.0);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("Pitch"), 0.5);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("Balance"), 0.5);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("Mix"), 1.0);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("Bypass"), 1.0);
    EXPECT_EQ (xml->getStringAttribute ("Version"), "1.1.2");
    EXPECT_EQ (xml->getStringAttribute ("Preset"), MurmelProcessor::initialPresetText);
    EXPECT_EQ (xml->getIntAttribute ("Parameter"), 1);
    // A fresh processor locks nothing, so its lock text is empty.
    EXPECT_EQ (xml->getStringAttribute ("ParameterLock"), "");

    // A second save of the same processor writes counter 2 after the first save's 1, so each call
    // to stateOf counts as a save.
    EXPECT_EQ (stateOf (*p)->getIntAttribute ("Parameter"), 2);
}

TEST (State, RoundTripRestoresValuesAndAttributes)
{
    auto source = makeProcessor();
    // One value per parameter in getParameters order; the loop below assumes exactly six
    // parameters.
    const float values[] = { 1.0f, 1.0f, 0.0f, 0.25f, 0.75f, 0.0f };

    for (int i = 0; i < 6; ++i)
        source->getParameters()[i]->setValueNotifyingHost (values[i]);

    // The preset path and the locks travel in the state along with the values.
    source->setCurrentPresetPath ("/somewhere/My Preset.qnp");
    source->setLockedParameters ({ "Mix", "Balance" });

    juce::MemoryBlock block;
    source->getStateInformation (block);

    auto target = makeProcessor();
    target->setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (valuesOf (*target), valuesOf (*source));
    EXPECT_EQ (target->getCurrentPresetPath(), "/somewhere/My Preset.qnp");
    EXPECT_EQ (target->getLockedParameters(), juce::StringArray ({ "Mix", "Balance" }));
    EXPECT_EQ (target->getParameterLockText(), "Mix|Balance");
    // The source saved once, so the restored counter is 1 and the target's next save writes 2.
    EXPECT_EQ (target->getSaveCounter(), 1);
    EXPECT_EQ (stateOf (*target)->getIntAttribute ("Parameter"), 2);
}

TEST (State, PathsThatAreNotUtf8RestoreByteForByte)
{
    // A data folder whose name is not UTF-8: JUCE reads ED A0 80 as U+D800 and F4 90 80 80 as
    // U+110000, and writes each as a reference XML forbids. With an Init preset there, the
    // preset path holds those bytes; the state saved on it must restore every value and
    // name the same file.
    PrivateDataFolder folder ("murmel-state-bytes");
    ASSERT_TRUE (folder.isReady());
    // The new data home ends in the two byte runs, joined by a space; every processor made after
    // setenv takes its presets folder from here.
    const auto dataHome = std::string (std::getenv ("XDG_DATA_HOME")) + "/\xed\xa0\x80 \xf4\x90\x80\x80";
    setenv ("XDG_DATA_HOME", dataHome.c_str(), 1);

    {
        // Scoped, so this processor is gone before source is made; source then finds Init.qnp at
        // start and takes its Mix of 0.25.
        auto maker = makeProcessor();
        maker->mix->setValueNotifyingHost (0.25f);
        ASSERT_TRUE (maker->savePresetFile (presetsFolder().getChildFile ("Init.qnp")).wasOk());
    }

    auto source = makeProcessor();
    const auto initPath = dataHome + "/Quenlow/Presets/Murmel/Init.qnp";
    // Compared as bytes: the path the processor picked holds the raw sequences exactly.
    ASSERT_EQ (bytesOf (source->getCurrentPresetPath()), initPath);
    ASSERT_FLOAT_EQ (source->mix->getValue(), 0.25f);

    const float values[] = { 1.0f, 1.0f, 0.0f, 0.75f, 0.5f, 0.0f };

    for (int i = 0; i < 6; ++i)
        source->getParameters()[i]->setValueNotifyingHost (values[i]);

    source->setLockedParameters ({ "Mix", "Balance" });

    juce::MemoryBlock block;
    source->getStateInformation (block);
    // copyXmlToBinary puts an 8-byte header before the text and a zero byte after it, so skipping
    // 8 and dropping 9 bytes of the size leaves the XML text alone.
    const std::string text (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
    // 55296 is 0xD800 and 1114112 is 0x110000: the two sequences as JUCE writes them, with the
    // space between them and the next folder after.
    ASSERT_NE (text.find ("&#55296; &#1114112;/Quenlow"), std::string::npos) << text;

    auto target = makeProcessor();
    // Another path and default values first, so the restore has something to change; the assertion
    // after makes sure the values differ.
    target->setCurrentPresetPath ("/elsewhere.qnp");
    ASSERT_NE (valuesOf (*target), valuesOf (*source));
    ASSERT_TRUE (target->restoreHostState (block.getData(), (int) block.getSize()));

    EXPECT_EQ (valuesOf (*target), valuesOf (*source));
    EXPECT_EQ (bytesOf (target->getCurrentPresetPath()), initPath);
    // Beyond matching bytes, the restored path names the very Init file in the presets folder, and
    // that file exists.
    EXPECT_EQ (juce::File (target->getCurrentPresetPath()), presetsFolder().getChildFile ("Init.qnp"));
    EXPECT_TRUE (juce::File (target->getCurrentPresetPath()).existsAsFile());
    EXPECT_EQ (target->getParameterLockText(), "Mix|Balance");
    // Counter 1 comes from the source's single save.
    EXPECT_EQ (target->getSaveCounter(), 1);

    // Saved again, the state is the same text with the next counter.
    juce::MemoryBlock again;
    target->getStateInformation (again);
    std::string expected = text;
    // Parameter="1" is 13 characters; only the counter differs between the two saves, so the
    // second text is the first with its 1 turned into 2.
    expected.replace (expected.find ("Parameter=\"1\""), 13, "Parameter=\"2\"");
    EXPECT_EQ (std::string (static_cast<const char*> (again.getData()) + 8, again.getSize() - 9), expected);
}

TEST (State, PreviousReleaseStateWithPathsThatAreNotUtf8RestoresEverything)
{
    // The state as the previous release wrote it: built here as JUCE writes it, and the
    // same bytes the plug-in hosts' tests hand over.
    juce::XmlElement element ("Murmel_SETTINGS");

    for (const auto& [name, value] : PreviousReleaseState::values)
        element.setAttribute (juce::Identifier (name), value);

    element.setAttribute ("Version", juce::String (PreviousReleaseState::version));
    // CharPointer_UTF8 takes the path's bytes as given; the byte comparison below shows the result
    // serialises to exactly the recorded state.
    element.setAttribute ("Preset", juce::String (juce::CharPointer_UTF8 (PreviousReleaseState::presetPath.c_str())));
    element.setAttribute ("Parameter", juce::String (PreviousReleaseState::counter));
    element.setAttribute ("ParameterLock", juce::String (PreviousReleaseState::locks));

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (element, block);
    const auto expected = PreviousReleaseState::bytes();
    // The built block equals the recorded bytes, so the restore below reads exactly the data a
    // previous release's state holds.
    ASSERT_EQ (std::string (static_cast<const char*> (block.getData()), block.getSize()), std::string (expected.begin(), expected.end()));

    auto p = makeProcessor();
    ASSERT_TRUE (p->restoreHostState (block.getData(), (int) block.getSize()));

    for (const auto& [name, value] : PreviousReleaseState::values)
    {
        // Looked up by ID, not by position, since values names each parameter by ID; an unknown ID
        // gives index -1 and so a null parameter.
        auto* parameter = p->getParameters()[indexOfParameter (*p, name)];
        ASSERT_NE (parameter, nullptr) << name;
        EXPECT_FLOAT_EQ (parameter->getValue(), (float) value) << name;
    }

    EXPECT_EQ (bytesOf (p->getCurrentPresetPath()), PreviousReleaseState::presetPath);
    EXPECT_EQ (p->getParameterLockText(), juce::String (PreviousReleaseState::locks));
    // The next save writes "42", continuing from the restored counter.
    EXPECT_EQ (stateOf (*p)->getStringAttribute ("Parameter"), "42");
}

TEST (State, ALongPathOfControlCharactersRestores)
{
    // Each control character is one byte of the path, however JUCE writes it ("&#1;").
    auto source = makeProcessor();
    // 262145 characters of U+0001 after the slash, one past 2^18; at four characters each as
    // "&#1;", the attribute alone is just over 1 MiB of text.
    const auto path = "/" + juce::String::repeatedString (juce::String::charToString (1), 262145);
    source->setCurrentPresetPath (path);

    juce::MemoryBlock block;
    source->getStateInformation (block);

    auto target = makeProcessor();
    ASSERT_TRUE (target->restoreHostState (block.getData(), (int) block.getSize()));
    // Compared as juce::String: each reference came back as one character, none lost or doubled.
    EXPECT_EQ (target->getCurrentPresetPath(), path);
}

TEST (State, SaveCounterContinuesFromRestoredState)
{
    auto p = makeProcessor();
    auto xml = stateOf (*p);
    // Counter 41 stored; the restore takes it, and the next save writes one more.
    xml->setAttribute ("Parameter", 41);
    restore (*p, *xml);
    EXPECT_EQ (stateOf (*p)->getIntAttribute ("Parameter"), 42);
}

TEST (State, LockTextSplitsAtBars)
{
    struct Row { const char* text; juce::StringArray names; };
    // Empty text gives no names, and a doubled bar adds no empty name between its neighbours.
    const Row rows[] = { { "", {} }, { "Mix", { "Mix" } }, { "Mix||Pitch", { "Mix", "Pitch" } } };

    for (const auto& row : rows)
    {
        auto p = makeProcessor();
        auto xml = stateOf (*p);
        xml->setAttribute ("ParameterLock", row.text);
        restore (*p, *xml);
        EXPECT_EQ (p->getLockedParameters(), row.names) << row.text;
        // The lock text reads back as written, doubled bar and all, even though the name list
        // drops the blank.
        EXPECT_EQ (p->getParameterLockText(), row.text);
    }
}

TEST (State, MissingOrNonFiniteValuesGiveTheDefault)
{
    // A null entry stands for a removed attribute; each of the four texts has no finite float
    // value.
    const char* mixTexts[] = { nullptr, "1e300", "-1e300", "inf", "nan" };

    for (auto* text : mixTexts)
    {
        auto p = makeProcessor();
        p->mix->setValueNotifyingHost (0.2f);
        auto xml = stateOf (*p);

        if (text == nullptr)
            xml->removeAttribute ("Mix");
        else
            xml->setAttribute ("Mix", text);

        // Set after the state was taken, so a restore that skipped Mix would leave 0.3, telling it
        // apart from both the saved 0.2 and the default of 1.0.
        p->mix->setValueNotifyingHost (0.3f);
        restore (*p, *xml);
        // Every row, missing or not, must give Mix's default of 1.0.
        EXPECT_FLOAT_EQ (p->mix->getValue(), 1.0f) << (text == nullptr ? "missing" : text);
    }
}

TEST (State, TagComparedIgnoringCaseAndOtherTagsChangeNothing)
{
    auto p = makeProcessor();
    auto xml = stateOf (*p);
    xml->setAttribute ("Mix", 0.25);
    // Lower case still counts as the settings tag, so Mix 0.25 is taken.
    xml->setTagName ("murmel_settings");
    restore (*p, *xml);
    EXPECT_FLOAT_EQ (p->mix->getValue(), 0.25f);

    // Under another tag, every kind of attribute changes, so any part of this element taken into
    // the processor would show below.
    xml->setTagName ("OTHER_SETTINGS");
    xml->setAttribute ("Mix", 0.75);
    xml->setAttribute ("Preset", "/x.qnp");
    xml->setAttribute ("Parameter", 7);
    xml->removeAttribute ("ParameterLock");
    // Locks set after the state was taken; a restore of the element without a lock attribute that
    // cleared them would show.
    p->setLockedParameters ({ "Pitch" });
    const auto pathBefore = p->getCurrentPresetPath();
    const auto counterBefore = p->getSaveCounter();
    restore (*p, *xml);

    // Another element is no state of this product: it changes nothing at all, so the next
    // saved state is the one before it.
    EXPECT_FLOAT_EQ (p->mix->getValue(), 0.25f);
    EXPECT_EQ (p->getCurrentPresetPath(), pathBefore);
    EXPECT_EQ (p->getSaveCounter(), counterBefore);
    EXPECT_EQ (p->getLockedParameters(), juce::StringArray ({ "Pitch" }));

    juce::MemoryBlock state;
    // Through restoreHostState, the other tag is refused with false; the settings tag then
    // succeeds, and the two checks after prove its values were taken.
    xml->setTagName ("Other");
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    EXPECT_FALSE (p->restoreHostState (state.getData(), (int) state.getSize()));
    xml->setTagName ("Murmel_SETTINGS");
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    EXPECT_TRUE (p->restoreHostState (state.getData(), (int) state.getSize()));
    EXPECT_FLOAT_EQ (p->mix->getValue(), 0.75f);
    EXPECT_EQ (p->getCurrentPresetPath(), "/x.qnp");
}

TEST (State, BadDataChangesNothing)
{
    auto p = makeProcessor();
    p->mix->setValueNotifyingHost (0.4f);
    p->setCurrentPresetPath ("/keep.qnp");
    p->setLockedParameters ({ "Mix" });
    const auto before = valuesOf (*p);

    juce::MemoryBlock good;
    p->getStateInformation (good);
    const auto counter = p->getSaveCounter();

    // Null with size zero or nonzero, a real block cut to zero bytes, to its eight header bytes,
    // or to half a header: none of these holds a state.
    p->setStateInformation (nullptr, 0);
    p->setStateInformation (nullptr, 100);
    p->setStateInformation (good.getData(), 0);
    p->setStateInformation (good.getData(), 8);  // header only
    p->setStateInformation (good.getData(), 4);

    // Fixed seed, so the fifty 3000-byte noise blocks are the same on every run.
    juce::Random random (1234);
    juce::MemoryBlock noise (3000);
    for (int round = 0; round < 50; ++round)
    {
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        p->setStateInformation (noise.getData(), (int) noise.getSize());
    }

    EXPECT_EQ (valuesOf (*p), before);
    EXPECT_EQ (p->getCurrentPresetPath(), "/keep.qnp");
    EXPECT_EQ (p->getLockedParameters(), juce::StringArray ({ "Mix" }));
    // The counter stays too: a refused state does not count.
    EXPECT_EQ (p->getSaveCounter(), counter);
}

TEST (State, FuzzedStatesNeverCrashAndKeepValuesLegal)
{
    auto p = makeProcessor();
    juce::MemoryBlock good;
    p->getStateInformation (good);

    auto reference = makeProcessor();
    juce::Random random (42);
    // The loop ends after 3000 rounds or 20 seconds, whichever comes first; the counter is
    // unsigned, so the difference holds across a wrap.
    const auto start = juce::Time::getMillisecondCounter();

    for (int round = 0; round < 3000 && juce::Time::getMillisecondCounter() - start < 20000; ++round)
    {
        juce::MemoryBlock mutated (good);
        auto* bytes = static_cast<juce::uint8*> (mutated.getData());
        // One to eight bytes replaced at random places, possibly with the value they had.
        const auto flips = 1 + random.nextInt (8);

        for (int f = 0; f < flips; ++f)
            bytes[random.nextInt ((int) mutated.getSize())] = (juce::uint8) random.nextInt (256);

        // Half the time, the block is cut to a random length from zero to its full size.
        const auto size = random.nextBool() ? (int) mutated.getSize() : random.nextInt ((int) mutated.getSize() + 1);
        // A random Mix first, so a state that kept values and one that set defaults are told
        // apart.
        p->mix->setValueNotifyingHost (random.nextFloat());
        const auto before = valuesOf (*p);
        p->setStateInformation (mutated.getData(), size);

        for (auto* parameter : p->getParameters())
        {
            const auto v = parameter->getValue();
            ASSERT_TRUE (std::isfinite (v));
        }

        // What cannot be read, or is another element, leaves every value as it was; a
        // readable settings element sets each parameter to its stored value or default.
        const auto xml = vorlan::XmlReader::parseBinary (mutated.getData(), size);

        if (xml == nullptr || ! xml->hasTagName ("Murmel_SETTINGS"))
        {
            ASSERT_EQ (valuesOf (*p), before) << "round " << round;
        }
        else
        {
            // The reference starts from defaults each round and loads the same element; the host
            // restore must end with exactly its values.
            for (auto* parameter : reference->getParameters())
                parameter->setValueNotifyingHost (parameter->getDefaultValue());

            reference->loadSettingsXml (xml.get(), false);
            ASSERT_EQ (valuesOf (*p), valuesOf (*reference)) << "round " << round;
        }
    }
}

TEST (State, HostRestoreSetsValuesWithoutTellingTheHost)
{
    auto source = makeProcessor();
    const float values[] = { 1.0f, 1.0f, 0.0f, 0.25f, 0.75f, 0.0f };

    for (int i = 0; i < 6; ++i)
        source->getParameters()[i]->setValueNotifyingHost (values[i]);

    juce::MemoryBlock block;
    source->getStateInformation (block);

    auto target = makeProcessor();
    // Cleared first, so the check after shows the restore set it.
    target->parametersChanged = false;
    // Made after the target, so only what the restore below does is counted.
    HostNotificationCounter counter (*target);
    target->setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (valuesOf (*target), valuesOf (*source));
    EXPECT_EQ (counter.values, 0);
    EXPECT_EQ (counter.begins, 0);
    EXPECT_EQ (counter.ends, 0);
    EXPECT_TRUE (target->parametersChanged.load()); // the audio path still recomputes
    // The restore does not leave the processor suspended.
    EXPECT_FALSE (target->isSuspended());
}

TEST (State, PresetsAndPastedElementsAreEditsInGestures)
{
    auto source = makeProcessor();
    source->mix->setValueNotifyingHost (0.25f);
    source->pitch->setValueNotifyingHost (1.0f);
    const auto file = presetsFolder().getChildFile ("Gestures.qnp");
    ASSERT_TRUE (source->savePresetFile (file).wasOk());
    // The settings element for the same values, kept in memory for the paste row.
    const auto element = source->createSettingsXml();

    // A preset sets every parameter but "Bypass" and the locked ones; a paste sets all six
    // (the clipboard's own road is in ClipboardTests).
    struct Row { const char* what; int expected; std::function<void (MurmelProcessor&)> load; };
    const Row rows[] = {
        { "preset", 4, [&] (MurmelProcessor& p) { p.loadPresetFile (file); } },
        { "pasted element", 6, [&] (MurmelProcessor& p) { p.loadSettingsXml (&element, false); } },
    };

    for (const auto& row : rows)
    {
        auto p = makeProcessor();
        // Balance is locked in both rows: the preset skips it along with Bypass, giving 4 of 6,
        // while the paste still sets all 6.
        p->setLockedParameters ({ "Balance" });
        p->parametersChanged = false;
        HostNotificationCounter counter (*p);
        row.load (*p);

        EXPECT_FLOAT_EQ (p->mix->getValue(), 0.25f) << row.what;
        // Each value change comes in its own begin and end, so all three counts match the row.
        EXPECT_EQ (counter.values, row.expected) << row.what;
        EXPECT_EQ (counter.begins, row.expected) << row.what;
        EXPECT_EQ (counter.ends, row.expected) << row.what;
        EXPECT_TRUE (p->parametersChanged.load()) << row.what;
    }
}

TEST (Presets, SaveThenLoadKeepsBypassAndLockedParameters)
{
    auto p = makeProcessor();
    const auto file = presetsFolder().getChildFile ("Round Trip.qnp");

    p->mix->setValueNotifyingHost (0.25f);
    p->balance->setValueNotifyingHost (0.75f);
    p->pitch->setValueNotifyingHost (1.0f);
    p->bypass->setValueNotifyingHost (0.0f);
    ASSERT_TRUE (p->savePresetFile (file).wasOk());
    EXPECT_EQ (p->getCurrentPresetPath(), MurmelProcessor::initialPresetText); // saving doesn't change it

    auto q = makeProcessor();
    // The lock is set before loading, so the preset's saved Balance must not reach q.
    q->setLockedParameters ({ "Balance" });
    q->loadPresetFile (file);

    EXPECT_EQ (q->getCurrentPresetPath(), file.getFullPathName());
    EXPECT_FLOAT_EQ (q->mix->getValue(), 0.25f);
    EXPECT_FLOAT_EQ (q->pitch->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (q->balance->getValue(), 0.5f); // locked
    EXPECT_FLOAT_EQ (q->bypass->getValue(), 1.0f);  // never taken from a preset

    // The file is the settings element as text, without host-state attributes.
    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Murmel_SETTINGS");
    // Preset is a host-state attribute; the file holds none.
    EXPECT_FALSE (xml->hasAttribute ("Preset"));
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml"));
}

TEST (Presets, UnusableFilesChangeNothingButBecomeCurrent)
{
    auto folder = presetsFolder();
    const auto empty = folder.getChildFile ("Empty.qnp");
    empty.create();
    const auto unmarked = folder.getChildFile ("Unmarked.qnp");
    // Parses as XML, but under another tag.
    unmarked.replaceWithText ("<?xml version=\"1.0\"?><Other Mix=\"0.1\"/>");
    const auto malformed = folder.getChildFile ("Malformed.qnp");
    // Mix lacks "=" and a quoted value, so the parser rejects the text, as the assertion confirms.
    malformed.replaceWithText ("<?xml version=\"1.0\"?><Murmel_SETTINGS Mix 0.1 Balance=\"0.1\"/>");
    ASSERT_EQ (juce::XmlDocument::parse (malformed), nullptr);
    // A folder bearing a preset's name.
    const auto directory = folder.getChildFile ("Folder.qnp");
    directory.createDirectory();
    const auto otherTag = folder.getChildFile ("OtherTag.qnp");
    // One extra letter: not the settings tag, even ignoring case.
    otherTag.replaceWithText ("<?xml version=\"1.0\"?><Murmel_SETTINGSX Mix=\"0.1\"/>");

    // Missing.qnp is never created.
    for (const auto& file : { empty, unmarked, malformed, directory, otherTag, folder.getChildFile ("Missing.qnp") })
    {
        auto p = makeProcessor();
        p->mix->setValueNotifyingHost (0.6f);
        const auto before = valuesOf (*p);
        p->loadPresetFile (file);
        EXPECT_EQ (valuesOf (*p), before) << file.getFileName();
        // Even a file that changed nothing becomes the current preset path.
        EXPECT_EQ (p->getCurrentPresetPath(), file.getFullPathName());
    }
}

TEST (Presets, SaveIntoAFolderOrUnwritablePlaceFails)
{
    auto p = makeProcessor();
    const auto directory = presetsFolder().getChildFile ("A Folder.qnp");
    directory.getChildFile ("inside.txt").create(); // JUCE would replace an empty folder

    // The window shows this text when a save fails.
    const auto result = p->savePresetFile (directory);
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "The preset was not saved");

    // /proc does not take new files, so the save has nowhere to write.
    const auto unwritable = p->savePresetFile (juce::File ("/proc/murmel-cannot-write.qnp"));
    EXPECT_TRUE (unwritable.failed());
    EXPECT_EQ (unwritable.getErrorMessage(), "The preset was not saved");
}

TEST (Presets, SavedFilesPassBothMarkerTestsAndLowerCaseTextPassesNeither)
{
    auto p = makeProcessor();
    const auto file = presetsFolder().getChildFile ("Checked.qnp");
    // Removed first, so the save writes a fresh file rather than over one left by an earlier run.
    file.deleteFile();

    // A normal save writes a file that passes both marker tests.
    ASSERT_TRUE (p->savePresetFile (file).wasOk());
    EXPECT_TRUE (vorlan::PresetMarker::fileHasMarker (file, vorlan::PresetMarker::savedMarker));
    EXPECT_TRUE (vorlan::PresetMarker::fileHasMarker (file, vorlan::PresetMarker::loadMarker));

    // The same text in lower case is still a settings element (tags compare ignoring
    // case), but it carries neither marker.
    const auto lower = presetsFolder().getChildFile ("Lower.qnp");
    lower.replaceWithText (file.loadFileAsString().toLowerCase());
    EXPECT_FALSE (vorlan::PresetMarker::fileHasMarker (lower, vorlan::PresetMarker::savedMarker));
    EXPECT_FALSE (vorlan::PresetMarker::fileHasMarker (lower, vorlan::PresetMarker::loadMarker));
    p->mix->setValueNotifyingHost (0.5f);
    // With neither marker, the file is refused: Mix stays 0.5, but the path still becomes current.
    p->loadPresetFile (lower);
    EXPECT_FLOAT_EQ (p->mix->getValue(), 0.5f);
    EXPECT_EQ (p->getCurrentPresetPath(), lower.getFullPathName());
}

TEST (Presets, MarkerRenderingMatchesHexStreamOutput)
{
    const unsigned char bytes[] = { 0x00, 0x0a, 0x41, 0x7f, 0x80, 0xff };
    // The expected text is each byte as a signed char in unpadded hex: 00 gives "0", 0a gives "a",
    // 41 and 7f stay as they are, and 80 and ff sign-extend to ffffff80 and ffffffff.
    EXPECT_EQ (vorlan::PresetMarker::hexRendering (bytes, sizeof (bytes)), "0a417fffffff80ffffffff");
}

TEST (Presets, LoadMarkerMustLieWhollyInTheFirst4096Bytes)
{
    // The bytes whose rendering is the load marker, put into a comment in front of a
    // settings element whose tag (in other letter case) carries no marker itself.
    juce::MemoryBlock markerBytes;
    // The marker text is read back into bytes; the assertion shows that rendering them gives the
    // marker again, so these are the bytes the load test looks for.
    markerBytes.loadFromHexString (vorlan::PresetMarker::loadMarker);
    ASSERT_EQ (vorlan::PresetMarker::hexRendering (markerBytes.getData(), markerBytes.getSize()),
               vorlan::PresetMarker::loadMarker);
    // Those bytes become the comment's text.
    const auto marker = markerBytes.toString();
    // No line breaks: replaceWithText would widen them and move the offsets.
    const juce::String head ("<?xml version=\"1.0\"?><!--");
    const juce::String tail ("--><MURMEL_SETTINGS Mix=\"0.125\"/>");

    const auto withMarkerAt = [&] (int offset)
    {
        // X's fill from the end of head up to offset, so the marker begins at that byte.
        const auto padding = offset - head.length();
        return head + juce::String::repeatedString ("x", padding) + marker + tail;
    };

    struct Row { const char* name; juce::String text; bool loads; };
    // The last start from which the marker's final byte is byte 4096; one later, it crosses the
    // limit.
    const auto lastStart = 4096 - (int) markerBytes.getSize();
    const Row rows[] = {
        { "no marker", head + tail, false },
        { "marker early", withMarkerAt (100), true },
        { "marker ending at byte 4096", withMarkerAt (lastStart), true },
        { "marker cut at byte 4096", withMarkerAt (lastStart + 1), false },
        { "marker after 4096", withMarkerAt (5000), false },
    };

    for (const auto& row : rows)
    {
        const auto file = presetsFolder().getChildFile ("Marker.qnp");
        file.replaceWithText (row.text);
        // Every row parses as XML, so only the marker's place decides whether the file loads.
        ASSERT_NE (vorlan::XmlReader::parseText (row.text), nullptr) << row.name;

        auto p = makeProcessor();
        p->mix->setValueNotifyingHost (0.5f);
        p->loadPresetFile (file);
        EXPECT_FLOAT_EQ (p->mix->getValue(), row.loads ? 0.125f : 0.5f) << row.name;
        EXPECT_EQ (p->getCurrentPresetPath(), file.getFullPathName()) << row.name;
    }
}

TEST (Presets, OnlyTheFirst4096BytesAreExamined)
{
    const auto folder = presetsFolder();
    auto p = makeProcessor();
    // The settings text of a fresh processor, where Mix is written as 1.0.
    const auto xmlText = p->createSettingsXml().toString();

    const auto early = folder.getChildFile ("Early.qnp");
    early.replaceWithText (xmlText.replace ("Mix=\"1.0\"", "Mix=\"0.125\""));
    p->loadPresetFile (early);
    EXPECT_FLOAT_EQ (p->mix->getValue(), 0.125f);

    // The tag (and so the marker) pushed past 4096 bytes by a long comment.
    const auto late = folder.getChildFile ("Late.qnp");
    // 5000 x's push the tag past byte 4096, so the load refuses the file and Mix stays at the
    // early file's 0.125 rather than 0.5.
    late.replaceWithText ("<?xml version=\"1.0\"?>\n<!--" + juce::String::repeatedString ("x", 5000) + "-->\n"
                          + xmlText.fromFirstOccurrenceOf ("?>", false, false).replace ("Mix=\"1.0\"", "Mix=\"0.5\""));
    p->loadPresetFile (late);
    EXPECT_FLOAT_EQ (p->mix->getValue(), 0.125f);
}

TEST (Presets, FuzzedPresetFilesNeverCrash)
{
    auto p = makeProcessor();
    const auto file = presetsFolder().getChildFile ("Fuzz.qnp");
    // Saved before the changes below, so the file holds other Bypass and Balance values; a load
    // that took either would show.
    ASSERT_TRUE (p->savePresetFile (file).wasOk());
    p->bypass->setValueNotifyingHost (0.0f);
    p->balance->setValueNotifyingHost (0.25f);
    p->setLockedParameters ({ "Balance" });
    juce::MemoryBlock good;
    file.loadFileAsData (good);

    juce::Random random (7);
    const auto start = juce::Time::getMillisecondCounter();

    for (int round = 0; round < 2000 && juce::Time::getMillisecondCounter() - start < 20000; ++round)
    {
        juce::MemoryBlock mutated (good);
        auto* bytes = static_cast<juce::uint8*> (mutated.getData());

        for (int f = 0, flips = 1 + random.nextInt (6); f < flips; ++f)
            bytes[random.nextInt ((int) mutated.getSize())] = (juce::uint8) random.nextInt (256);

        // Written cut to a random length from zero to the full size.
        file.replaceWithData (mutated.getData(), (size_t) random.nextInt ((int) mutated.getSize() + 1));
        p->mix->setValueNotifyingHost (random.nextFloat());
        const auto before = valuesOf (*p);
        p->loadPresetFile (file);

        for (auto* parameter : p->getParameters())
            ASSERT_TRUE (std::isfinite (parameter->getValue()));

        // A preset never moves the power switch or a locked parameter, and a file that
        // fails the marker test or does not parse changes nothing at all.
        ASSERT_EQ (p->bypass->getValue(), 0.0f) << "round " << round;
        ASSERT_EQ (p->balance->getValue(), 0.25f) << "round " << round;
        ASSERT_EQ (p->getCurrentPresetPath(), file.getFullPathName());

        // Only a refused file is held to unchanged values; one that passes may move the unlocked
        // parameters.
        if (! vorlan::PresetMarker::fileHasMarker (file, vorlan::PresetMarker::loadMarker)
            || vorlan::XmlReader::parseFile (file) == nullptr)
            ASSERT_EQ (valuesOf (*p), before) << "round " << round;
    }
}

TEST (InitPreset, ValuesBecomeDefaultsButBypassKeepsItsOwn)
{
    {
        auto p = makeProcessor();
        p->mix->setValueNotifyingHost (0.25f);
        p->diffusion->setValueNotifyingHost (1.0f);
        p->bypass->setValueNotifyingHost (0.0f);
        ASSERT_TRUE (p->savePresetFile (presetsFolder().getChildFile ("Init.qnp")).wasOk());
    }

    auto p = makeProcessor();
    // A new processor starts from Init's values, and these also become its defaults.
    EXPECT_FLOAT_EQ (p->mix->getValue(), 0.25f);
    EXPECT_FLOAT_EQ (p->mix->getDefaultValue(), 0.25f);
    EXPECT_FLOAT_EQ (p->diffusion->getDefaultValue(), 1.0f);
    // Bypass was saved at 0 but comes back 1, and its default stays 1.
    EXPECT_FLOAT_EQ (p->bypass->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (p->bypass->getDefaultValue(), 1.0f);
    EXPECT_EQ (p->getCurrentPresetPath(), presetsFolder().getChildFile ("Init.qnp").getFullPathName());

    // A missing value in a later state now falls back to the Init preset's value.
    auto xml = p->createSettingsXml();
    xml.removeAttribute ("Mix");
    p->mix->setValueNotifyingHost (0.9f);
    // With Mix missing from the element, the value falls back to the Init-made default of 0.25,
    // not 1.0.
    p->loadSettingsXml (&xml, false);
    EXPECT_FLOAT_EQ (p->mix->getValue(), 0.25f);

    // Deleted, or later processors would start from these values.
    presetsFolder().getChildFile ("Init.qnp").deleteFile();
}

TEST (InitPreset, WithoutOneEveryParameterStartsAtItsDefault)
{
    // Removed first, in case another test left one.
    presetsFolder().getChildFile ("Init.qnp").deleteFile();
    auto p = makeProcessor();
    EXPECT_FLOAT_EQ (p->mix->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (p->mix->getDefaultValue(), 1.0f);
    // Making a processor leaves the presets folder in place as a directory.
    EXPECT_TRUE (presetsFolder().isDirectory());
}

TEST (State, LockTextKeepsOnlyParameterNamesOnceAndIsWrittenBackAsGiven)
{
    // A state's lock text comes from outside: only the names of real parameters lock
    // anything, each once, and reading a text of megabytes costs one pass, not a list
    // entry per bar.
    const auto bars = juce::String::repeatedString ("|", 1 << 20);
    const auto mixes = juce::String::repeatedString ("Mix|", 1 << 18);

    struct Row { const char* what; juce::String text; juce::StringArray names; };
    // Only exact names lock, each once, in the order first seen: "Mix|Bogus||Mix|Balance|" gives
    // Mix then Balance, and the bars-around row has 256 KiB of bars on each side of Pitch.
    const Row rows[] = {
        { "names among others", "Mix|Bogus||Mix|Balance|", { "Mix", "Balance" } },
        { "every name", "Bypass|Diffusion|MidSide|Pitch|Balance|Mix", { "Bypass", "Diffusion", "MidSide", "Pitch", "Balance", "Mix" } },
        { "wrong case and blanks", "mix| Mix|Mix |MIX|Balance", { "Balance" } },
        { "a name inside a longer one", "MixMix|Mi|BalanceMix", {} },
        { "1 MiB of bars", bars, {} },
        { "1 MiB of Mix|", mixes, { "Mix" } },
        { "bars around a name", bars.substring (0, 1 << 18) + "Pitch" + bars.substring (0, 1 << 18), { "Pitch" } },
    };

    const auto presetFile = presetsFolder().getChildFile ("Lock Text.qnp");
    {
        // The preset moves four values away from the defaults, so the lock check below sees which
        // parameters it moved.
        auto source = makeProcessor();
        source->mix->setValueNotifyingHost (0.25f);
        source->balance->setValueNotifyingHost (0.75f);
        source->pitch->setValueNotifyingHost (1.0f);
        source->midSide->setValueNotifyingHost (1.0f);
        ASSERT_TRUE (source->savePresetFile (presetFile).wasOk());
    }

    const auto preset = juce::XmlDocument::parse (presetFile);
    ASSERT_NE (preset, nullptr);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        auto p = makeProcessor();
        auto xml = stateOf (*p);
        xml->setAttribute ("ParameterLock", row.text);

        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (p->restoreHostState (block.getData(), (int) block.getSize()));
        // The time is printed, not asserted.
        std::cout << row.what << ": state load " << juce::Time::getMillisecondCounterHiRes() - start << " ms\n";

        EXPECT_EQ (p->getLockedParameters(), row.names);
        // The text reads back unchanged, bars and unknown names included, both from the getter and
        // in the next saved state.
        EXPECT_TRUE (p->getParameterLockText() == row.text);
        EXPECT_TRUE (stateOf (*p)->getStringAttribute ("ParameterLock") == row.text);

        // The locks hold: a preset leaves every locked parameter as it was.
        const auto before = valuesOf (*p);
        p->loadPresetFile (presetFile);

        for (auto* parameter : p->getParameters())
        {
            // The index matches the parameter's place in before, which valuesOf filled in
            // getParameters order.
            const auto index = parameter->getParameterIndex();
            const auto name = parameter->getName (50);

            // The name serves as both the lock name and the preset's attribute name: locked
            // parameters and Bypass keep their values, and every other parameter takes the
            // preset's.
            if (row.names.contains (name) || name == "Bypass")
                EXPECT_FLOAT_EQ (parameter->getValue(), before[(size_t) index]) << name;
            else
                EXPECT_FLOAT_EQ (parameter->getValue(), (float) preset->getDoubleAttribute (name)) << name;
        }
    }

    // Removed so the presets folder holds no file from this test.
    presetFile.deleteFile();
}
