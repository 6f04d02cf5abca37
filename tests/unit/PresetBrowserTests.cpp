#include <gtest/gtest.h>

#include "ComboboxSubmenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "ChildProcesses.h"
#include "MessagePump.h"

#include <cstdio>
#include <functional>
#include <limits>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    /** "[Folder: item#id ...] item#id | Open presets folder#99999"; "*" marks a ticked item. */
    juce::String describe (const juce::PopupMenu& menu)
    {
        juce::StringArray parts;
        juce::PopupMenu::MenuItemIterator it (menu, false);

        while (it.next())
        {
            const auto& item = it.getItem();

            if (item.isSeparator)
                parts.add ("|");
            else if (item.subMenu != nullptr)
                parts.add ("[" + item.text + ":" + (item.subMenu->getNumItems() > 0 ? " " + describe (*item.subMenu) : juce::String()) + "]");
            else
                parts.add (item.text + "#" + juce::String (item.itemID) + (item.isTicked ? "*" : ""));
        }

        return parts.joinIntoString (" ");
    }

    juce::File presetsFolder()
    {
        vorlan::PluginSettings settings ("Murmel", "Quenlow");
        return juce::File (settings.getPresetsFolder());
    }

    /** Entries: "a/b.qnp" makes a file (and its folders), "a/" a folder, "link -> target" a
        symbolic link whose target is taken as written. */
    void makeTree (const juce::File& root, const juce::StringArray& entries)
    {
        root.deleteRecursively();
        root.createDirectory();

        for (auto& entry : entries)
        {
            if (entry.contains (" -> "))
            {
                const auto link = root.getChildFile (entry.upToFirstOccurrenceOf (" -> ", false, false));
                link.getParentDirectory().createDirectory();
                ASSERT_EQ (0, ::symlink (entry.fromFirstOccurrenceOf (" -> ", false, false).toRawUTF8(),
                                         link.getFullPathName().toRawUTF8()));
            }
            else if (entry.endsWith ("/"))
            {
                root.getChildFile (entry).createDirectory();
            }
            else
            {
                ASSERT_TRUE (root.getChildFile (entry).create().wasOk());
            }
        }
    }

    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    const juce::String folderItem = "| Open presets folder#99999";
}

//==============================================================================
TEST (PresetBrowser, MenuBuildOrderIdsAndFolders)
{
    struct Case { const char* name; juce::StringArray entries; juce::String expected; };

    const Case cases[] = {
        { "folders above files, case-insensitive natural order",
          { "b.qnp", "A.qnp", "Pads/x.qnp" }, "[Pads: x#1] A#2 b#3 " + folderItem },
        { "natural order of folder names",
          { "Pad 10/a.qnp", "Pad 2/b.qnp" }, "[Pad 2: b#1] [Pad 10: a#2] " + folderItem },
        { "depth-first ids, sub-folders above files in a sub-menu",
          { "Pads/Soft/s.qnp", "Pads/p.qnp" }, "[Pads: [Soft: s#1] p#2] " + folderItem },
        { "natural order of file names, extension on Linux is case-sensitive",
          { "x10.qnp", "x2.qnp", "X3.qnp", "a.QNP", "b.txt" }, "x2#1 X3#2 x10#3 " + folderItem },
        { "empty folder gives an empty sub-menu",
          { "Empty/" }, "[Empty:] " + folderItem },
        { "a link to a folder bears the target's name and lists its content, once per build",
          { "Pads/p.qnp", "Link -> Pads" }, "[Pads: p#1] " + folderItem },
        { "a link to a folder that is listed where it lives is left out",
          { "Zone/z.qnp", "Mine/In -> ../Zone", "Mine/m.qnp" }, "[Mine: m#1] [Zone: z#2] " + folderItem },
        { "a link back to a folder on the path is skipped",
          { "Loop/a.qnp", "Loop/back -> ..", "Loop/self -> ." }, "[Loop: a#1] " + folderItem },
        { "a dangling link and a link to a file are not folders",
          { "gone -> nowhere", "f.qnp", "alias.qnp -> f.qnp" }, "alias#1 f#2 " + folderItem },
        { "names with a colon and a backslash",
          { "Pad D: soft.qnp", "back\\slash.qnp" }, "back\\slash#1 Pad D: soft#2 " + folderItem },
        { "no presets: the empty menu gets no separator", {}, "Open presets folder#99999" },
    };

    const auto root = presetsFolder();

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makeTree (root, c.entries);

        vorlan::ComboboxSubmenu box;
        box.rebuildMenu (false);

        EXPECT_EQ (c.expected.trim(), describe (box.getPresetMenu()).trim());
        EXPECT_EQ (box.getPresetPaths().size(), box.getNextItemId() - 1);
    }
}

TEST (PresetBrowser, MissingOrFileRootListsOnlyTheFolderItem)
{
    const auto temp = juce::File::createTempFile ("root");
    ASSERT_TRUE (temp.create().wasOk());

    for (auto root : { temp.getFullPathName(), temp.getSiblingFile ("does-not-exist").getFullPathName() })
    {
        vorlan::ComboboxSubmenu box;
        box.setCustomRootFolder (root);
        EXPECT_EQ (juce::String ("Open presets folder#99999"), describe (box.getPresetMenu()));
        EXPECT_EQ (1, box.getNextItemId());
    }

    temp.deleteFile();
}

TEST (PresetBrowser, SelectingSteppingAndInit)
{
    const auto root = presetsFolder();
    makeTree (root, { "Pads/x.qnp", "A.qnp", "b.qnp", "Pad D: soft.qnp" });
    // Ids: x#1, A#2, b#3, "Pad D: soft"#4.

    vorlan::ComboboxSubmenu box;
    ChangeCounter changes;
    box.addChangeListener (&changes);

    // "Init" is no file: nothing is current and no menu is built for it.
    box.setCurrentPreset ("Init", false, false);
    EXPECT_EQ (juce::String ("Init"), box.getLabelText());
    EXPECT_EQ (0, box.getCurrentItemId());
    EXPECT_EQ (juce::String (""), box.getCurrentPresetPath());
    EXPECT_FALSE (box.isMenuBuilt());

    // A file given as it is, even when its name holds what looks like a drive prefix.
    const auto padD = root.getChildFile ("Pad D: soft.qnp").getFullPathName();
    box.setCurrentPreset (padD, false, false);
    EXPECT_TRUE (box.isMenuBuilt());
    EXPECT_EQ (juce::String ("Pad D: soft"), box.getLabelText());
    EXPECT_EQ (padD, box.getCurrentPresetPath());

    // Wrap-around both ways, one change message per step.
    box.nextPreset();
    box.dispatchPendingMessages();
    EXPECT_EQ (1, box.getCurrentItemId());
    EXPECT_EQ (juce::String ("x"), box.getLabelText());
    EXPECT_EQ (1, changes.count);

    box.previousPreset();
    box.dispatchPendingMessages();
    EXPECT_EQ (4, box.getCurrentItemId());
    EXPECT_EQ (2, changes.count);
    EXPECT_TRUE (describe (box.getPresetMenu()).contains ("soft#4*"));

    // From Init the next preset is the first one.
    box.setCurrentPreset ("Init", false, false);
    box.nextPreset();
    EXPECT_EQ (1, box.getCurrentItemId());

    // Saved on Windows: separators and upper-case drive prefixes are dropped only because no
    // file is named by the path as given.
    const auto a = root.getChildFile ("A.qnp").getFullPathName();
    box.setCurrentPreset ("C:" + a.replaceCharacter ('/', '\\'), false, false);
    EXPECT_EQ (2, box.getCurrentItemId());
    EXPECT_EQ (juce::String ("A"), box.getLabelText());

    // A lower-case prefix stays: no file, the label shows the name, the id is kept.
    box.setCurrentPreset ("c:" + root.getChildFile ("b.qnp").getFullPathName(), false, false);
    EXPECT_EQ (2, box.getCurrentItemId());
    EXPECT_EQ (juce::String ("b"), box.getLabelText());

    // Text only changes the label.
    box.setCurrentPreset ("anything", true, false);
    EXPECT_EQ (juce::String ("anything"), box.getLabelText());
    EXPECT_EQ (2, box.getCurrentItemId());

    // Dismissing the menu does nothing.
    box.dispatchPendingMessages();
    const auto before = changes.count;
    vorlan::ComboboxSubmenu::presetMenuCallback (0, &box);
    box.dispatchPendingMessages();
    EXPECT_EQ (before, changes.count);
    EXPECT_EQ (2, box.getCurrentItemId());

    box.removeChangeListener (&changes);
}

TEST (PresetBrowser, DeferredRebuildAfterDeleteAndStepping)
{
    const auto root = presetsFolder();
    makeTree (root, { "a.qnp", "b.qnp", "c.qnp" });

    for (auto forwards : { false, true })
    {
        vorlan::ComboboxSubmenu box;
        ChangeCounter changes;
        box.addChangeListener (&changes);

        box.setCurrentPreset (root.getChildFile ("b.qnp").getFullPathName(), false, false);
        ASSERT_EQ (2, box.getCurrentItemId());

        root.getChildFile ("b.qnp").deleteFile();
        root.getChildFile ("d.qnp").create();
        box.rebuildMenu (true);
        EXPECT_EQ (-1, box.getCurrentItemId());
        EXPECT_EQ (juce::String ("b"), box.getLabelText());
        EXPECT_EQ ("a#1 b#2 c#3 " + folderItem, describe (box.getPresetMenu())); // not yet

        EXPECT_TRUE (box.isTimerRunning());
        EXPECT_TRUE (pumpMessagesUntil ([&] { return ! box.isTimerRunning(); }));
        EXPECT_EQ ("a#1 c#2 d#3 " + folderItem, describe (box.getPresetMenu()));
        EXPECT_EQ (-1, box.getCurrentItemId());

        if (forwards)
        {
            // From -1 forwards is id 0: nothing is selected, yet the listeners hear of it.
            box.nextPreset();
            box.dispatchPendingMessages();
            EXPECT_EQ (juce::String (""), box.getLabelText());
            EXPECT_EQ (juce::String (""), box.getCurrentPresetPath());
            EXPECT_EQ (1, changes.count);
        }
        else
        {
            box.previousPreset();
            box.dispatchPendingMessages();
            EXPECT_EQ (juce::String ("d"), box.getLabelText());
            EXPECT_EQ (root.getChildFile ("d.qnp").getFullPathName(), box.getCurrentPresetPath());
            EXPECT_EQ (1, changes.count);
        }

        box.removeChangeListener (&changes);
        makeTree (root, { "a.qnp", "b.qnp", "c.qnp" });
    }
}

TEST (PresetBrowser, FirstClickOnAFreshBoxListsThePresets)
{
    const auto root = presetsFolder();
    makeTree (root, { "A.qnp", "b.qnp" });

    juce::Component window;
    window.setSize (300, 100);
    window.addToDesktop (0);
    window.setVisible (true);

    vorlan::ComboboxSubmenu box;
    window.addAndMakeVisible (box);
    box.setBounds (10, 10, 120, 25);
    box.setCurrentPreset ("Init", false, false);
    ASSERT_FALSE (box.isMenuBuilt());

    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f },
                                  juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &box, &box, juce::Time::getCurrentTime(), { 5.0f, 5.0f },
                                  juce::Time::getCurrentTime(), 1, false);
    box.mouseDown (click);

    // The menu that opens lists the folder's presets, not nothing.
    EXPECT_TRUE (box.isMenuBuilt());
    EXPECT_TRUE (describe (box.getPresetMenu()).startsWith ("A#1"));
    EXPECT_TRUE (pumpMessagesUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }));

    // Once built, a click shows the last build: a file added meanwhile waits for the next build.
    makeTree (root, { "C.qnp" });
    box.mouseDown (click);
    EXPECT_FALSE (describe (box.getPresetMenu()).contains ("C#"));
    juce::PopupMenu::dismissAllActiveMenus();
    // The dismissed menu's callback is delivered as a message, before the box goes.
    EXPECT_TRUE (pumpPendingMessages());
}

TEST (PresetBrowser, MenuCallbackHoldsTheBoxWeakly)
{
    auto box = std::make_unique<vorlan::ComboboxSubmenu>();
    std::unique_ptr<juce::ModalComponentManager::Callback> callback (
        juce::ModalCallbackFunction::forComponent (vorlan::ComboboxSubmenu::presetMenuCallback, box.get()));

    box.reset();
    callback->modalStateFinished (1); // the box is gone: dropped, no crash
    SUCCEED();
}

TEST (PresetBrowser, OpenPresetsFolderPassesThePathAsOneArgument)
{
    // The programs started run on as this process's children, so their end can be seen.
    ASSERT_TRUE (adoptOrphanedDescendants());

    // A stub file manager first on PATH records its arguments, one per line.
    const auto stubFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("filemanager", "", false);
    ASSERT_TRUE (stubFolder.createDirectory().wasOk());
    const auto record = stubFolder.getChildFile ("args.txt");
    const auto stub = stubFolder.getChildFile ("xdg-open");
    ASSERT_TRUE (stub.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.getFullPathName() + ".tmp\"\n"
                                       "mv \"" + record.getFullPathName() + ".tmp\" \"" + record.getFullPathName() + "\"\n",
                                       false, false, "\n"));
    ASSERT_TRUE (stub.setExecutePermission (true));
    const auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", "");
    ::setenv ("PATH", (stubFolder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    // A folder name that a shell would split, unquote or run.
    const auto marker = stubFolder.getChildFile ("ran");
    const auto root = stubFolder.getChildFile ("My Presets \"x\" $(touch " + marker.getFullPathName() + ") `id` 'y'");
    ASSERT_TRUE (root.createDirectory().wasOk());
    root.getChildFile ("p.qnp").create();

    vorlan::ComboboxSubmenu box;
    ChangeCounter changes;
    box.addChangeListener (&changes);
    box.setCustomRootFolder (root.getFullPathName());
    box.handleMenuResult (1);
    box.dispatchPendingMessages();
    const auto labelBefore = box.getLabelText();
    const auto menuBefore = describe (box.getPresetMenu());

    box.handleMenuResult (vorlan::ComboboxSubmenu::openFolderItemId);
    box.dispatchPendingMessages();

    // The stub is a separate process: once it has ended, its record is complete and no
    // other launch is left to write one.
    ASSERT_TRUE (pumpMessagesUntil ([] { return countRunningChildProcesses() == 0; }));
    ASSERT_TRUE (record.existsAsFile());
    EXPECT_EQ (root.getFullPathName() + "\n", record.loadFileAsString());
    EXPECT_FALSE (marker.exists());

    // Revealing changes nothing else.
    EXPECT_EQ (labelBefore, box.getLabelText());
    EXPECT_EQ (1, box.getCurrentItemId());
    EXPECT_EQ (menuBefore, describe (box.getPresetMenu()));
    EXPECT_EQ (1, changes.count);

    box.removeChangeListener (&changes);
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    stubFolder.deleteRecursively();
}

TEST (PresetBrowser, PresetIdsStopBeforeTheFolderItem)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("manypresets", "", false);
    ASSERT_TRUE (root.createDirectory().wasOk());

    // 100000 presets: more than the ids can number.
    for (int folder = 0; folder < 100; ++folder)
    {
        const auto sub = root.getChildFile ("f" + juce::String (folder));
        sub.createDirectory();

        for (int i = 0; i < 1000; ++i)
            juce::FileOutputStream (sub.getChildFile ("p" + juce::String (i) + ".qnp"));
    }

    // The walk's budget stops a build well before; here it is lifted to reach the ids' end.
    vorlan::ComboboxSubmenu box;
    box.setWalkBudget (1000000, 600000);
    box.setCustomRootFolder (root.getFullPathName());

    EXPECT_EQ (vorlan::ComboboxSubmenu::lastPresetItemId + 1, box.getNextItemId());
    EXPECT_EQ (vorlan::ComboboxSubmenu::lastPresetItemId, box.getPresetPaths().size());

    // Exactly one item bears the folder item's id, and it is the folder item.
    int folderItems = 0, highestPresetId = 0;
    juce::PopupMenu::MenuItemIterator it (box.getPresetMenu(), true);

    while (it.next())
    {
        const auto& item = it.getItem();

        if (item.itemID == vorlan::ComboboxSubmenu::openFolderItemId)
        {
            ++folderItems;
            EXPECT_EQ (juce::String ("Open presets folder"), item.text);
        }
        else if (item.subMenu == nullptr && ! item.isSeparator)
        {
            highestPresetId = juce::jmax (highestPresetId, item.itemID);
        }
    }

    EXPECT_EQ (1, folderItems);
    EXPECT_EQ (vorlan::ComboboxSubmenu::lastPresetItemId, highestPresetId);

    box.nextPreset(); // from nothing to id 1
    box.previousPreset(); // wraps to the last listed preset
    EXPECT_EQ (vorlan::ComboboxSubmenu::lastPresetItemId, box.getCurrentItemId());

    root.deleteRecursively();
}

//==============================================================================
namespace
{
    /** Makes a file, folder, pipe or link from raw bytes, so that names which are not UTF-8
        never pass through juce::String. */
    void makeRaw (const std::string& path, char kind, const std::string& linkTarget = {})
    {
        switch (kind)
        {
            case 'f': { const auto fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); ASSERT_GE (fd, 0); ::close (fd); break; }
            case 'd': ASSERT_EQ (0, ::mkdir (path.c_str(), 0755)); break;
            case 'p': ASSERT_EQ (0, ::mkfifo (path.c_str(), 0644)); break;
            case 'l': ASSERT_EQ (0, ::symlink (linkTarget.c_str(), path.c_str())); break;
            default:  FAIL();
        }
    }

    /** Folders L0 ... Ldepth beside each other; every Li but the last holds one preset and two
        links to Li+1, so that the paths through the links double at each level. */
    juce::File makeDiamond (const juce::File& base, int depth)
    {
        base.deleteRecursively();
        base.createDirectory();

        for (int level = 0; level <= depth; ++level)
        {
            const auto folder = base.getChildFile ("L" + juce::String (level));
            folder.createDirectory();
            folder.getChildFile ("p" + juce::String (level) + ".qnp").create();

            if (level < depth)
                for (auto* name : { "a", "b" })
                    ::symlink (("../L" + juce::String (level + 1)).toRawUTF8(), folder.getChildFile (name).getFullPathName().toRawUTF8());
        }

        return base.getChildFile ("L0");
    }

    int removeEntry (const char* path, const struct stat*, int, struct FTW*) { return std::remove (path); }

    /** Empties a folder without JUCE's walk, which cannot take names that are not UTF-8. */
    void removeRawTree (const juce::File& folder)
    {
        ::nftw (folder.getFullPathName().toRawUTF8(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

// Names from the disk are not trusted to be UTF-8: JUCE's own walk overflows its copy of such
// a name. They are left out, as is a folder link whose target's name (the name its sub-menu
// would bear) is such a name, and so are pipes and links leading nowhere. A file link is
// listed by its own name.
TEST (PresetBrowser, NamesThatAreNotUtf8AndFilesThatAreNotFilesAreLeftOut)
{
    const auto root = presetsFolder();
    makeTree (root, { "ok.qnp", "Good/g.qnp" });
    const auto base = root.getFullPathName().toStdString() + "/";
    const std::string badFolder = "bad\x80" "folder-whose-name-is-long-enough-to-spill-the-copy";

    makeRaw (base + "lone\x80" "continuation-bytes-make-this-name-long-enough.qnp", 'f');
    makeRaw (base + "pair\xC0\x80" "-an-overlong-zero-in-a-name-long-enough-too.qnp", 'f');
    makeRaw (base + "cut\xE2\x82" ".qnp", 'f');
    makeRaw (base + badFolder, 'd');
    makeRaw (base + badFolder + "/inner.qnp", 'f');
    makeRaw (base + "Good/sub\xFF" "folder-name-long-enough-to-overflow", 'd');
    makeRaw (base + "Link", 'l', badFolder);
    makeRaw (base + "alias.qnp", 'l', "lone\x80" "continuation-bytes-make-this-name-long-enough.qnp");
    makeRaw (base + "pipe.qnp", 'p');
    makeRaw (base + "gone.qnp", 'l', "nowhere.qnp");

    vorlan::ComboboxSubmenu box;
    box.rebuildMenu (false);

    EXPECT_EQ ("[Good: g#1] alias#2 ok#3 " + folderItem, describe (box.getPresetMenu()));
    EXPECT_EQ (3, box.getPresetPaths().size());

    box.setHideEmptyFolders (true);
    box.rebuildMenu (false);
    EXPECT_EQ ("[Good: g#1] alias#2 ok#3 " + folderItem, describe (box.getPresetMenu()));

    removeRawTree (root);
}

// Two links to one folder at every level: each folder is listed once, so the build stays as
// cheap as what lies on disk instead of doubling with every level.
TEST (PresetBrowser, FolderReachedByManyLinksIsListedOnce)
{
    constexpr int depth = 12;
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("presetdiamond", "", false);
    const auto top = makeDiamond (base, depth);

    vorlan::ComboboxSubmenu box;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    box.setCustomRootFolder (top.getFullPathName());
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    RecordProperty ("buildMs", juce::String (elapsed, 1).toStdString());
    std::printf ("menu build over a depth-%d diamond: %.1f ms\n", depth, elapsed);

    // One preset per level, the deepest first; the first link in name order stands for its
    // folder, the second is left out.
    EXPECT_EQ (depth + 2, box.getNextItemId());
    EXPECT_EQ (depth + 1, box.getPresetPaths().size());
    EXPECT_TRUE (describe (box.getPresetMenu()).startsWith ("[L1: [L2: "));
    EXPECT_EQ (top.getChildFile ("p0.qnp").getFullPathName(), box.getPresetPaths()[depth]);

    base.deleteRecursively();
}

// A fresh box on "Init" has no menu yet: the first step still lands on a listed preset, and
// the label, the tick and the path all name it.
TEST (PresetBrowser, FirstStepFromInitShowsAndTicksThePreset)
{
    const auto root = presetsFolder();
    makeTree (root, { "First.qnp", "Second.qnp" });

    for (auto forwards : { true, false })
    {
        vorlan::ComboboxSubmenu box;
        ChangeCounter changes;
        box.addChangeListener (&changes);
        box.setCurrentPreset ("Init", false, false);
        ASSERT_FALSE (box.isMenuBuilt());

        forwards ? box.nextPreset() : box.previousPreset();
        box.dispatchPendingMessages();

        const auto name = juce::String (forwards ? "First" : "Second");
        const auto id = forwards ? 1 : 2;
        EXPECT_EQ (name, box.getLabelText());
        EXPECT_EQ (root.getChildFile (name + ".qnp").getFullPathName(), box.getCurrentPresetPath());
        EXPECT_EQ (id, box.getCurrentItemId());
        EXPECT_TRUE (describe (box.getPresetMenu()).contains (name + "#" + juce::String (id) + "*"));
        EXPECT_EQ (1, changes.count);
        box.removeChangeListener (&changes);
    }

    makeTree (root, {});
}

// Names are joined to their folder as they are: one beginning with "~" is no home folder.
TEST (PresetBrowser, NamesAndLinkTargetsBeginningWithATildeStayInTheirFolder)
{
    // juce::File::getChildFile itself takes "~x" for a home folder: made from raw paths.
    const auto root = presetsFolder();
    makeTree (root, { "Mine/" });
    const auto base = root.getFullPathName().toStdString() + "/";
    makeRaw (base + "~x.qnp", 'f');
    makeRaw (base + "Mine/In", 'l', "~Tilde");

    vorlan::WalkBudget budget (1000, 60000);
    const auto files = vorlan::FolderListing::read (root, "*.qnp", budget).files;
    ASSERT_EQ (1u, files.size());
    EXPECT_EQ (root.getFullPathName() + "/~x.qnp", files[0].file.getFullPathName());

    const auto link = root.getChildFile ("Mine").getChildFile ("In");
    EXPECT_EQ (root.getFullPathName() + "/Mine/~Tilde", vorlan::FolderListing::linkTarget (link).getFullPathName());

    removeRawTree (root);
}

// A chain of folders, each holding only a link to the next one somewhere else: every folder
// is real and listed once, yet each nests inside the one before. The menu stops at a depth
// no preset tree reaches, so the build's recursion cannot exhaust the stack.
TEST (PresetBrowser, LinkChainsNestNoDeeperThanTheMenuAllows)
{
    const auto root = presetsFolder();
    const auto chain = juce::File::createTempFile ("chain");
    root.deleteRecursively();
    root.createDirectory();
    ASSERT_TRUE (chain.createDirectory());

    const int length = 3000; // 100,000 ended the test process on its stack before the limit

    for (int i = 0; i < length; ++i)
    {
        const auto folder = chain.getFullPathName() + "/" + juce::String (i);
        ASSERT_EQ (::mkdir (folder.toRawUTF8(), 0700), 0);
        const auto next = chain.getFullPathName() + "/" + juce::String (i + 1);
        ASSERT_EQ (::symlink (next.toRawUTF8(), (folder + "/n").toRawUTF8()), 0);
    }

    ASSERT_EQ (::symlink ((chain.getFullPathName() + "/0").toRawUTF8(), root.getChildFile ("n").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (chain.getChildFile (juce::String (40) + "/deep.qnp").replaceWithText ("x"));

    vorlan::ComboboxSubmenu box;
    box.rebuildMenu (false);

    int depth = 0;

    for (const auto* menu = &box.getPresetMenu();;)
    {
        juce::PopupMenu::MenuItemIterator it (*menu, false);
        const juce::PopupMenu* next = nullptr;

        while (it.next())
            if (it.getItem().subMenu != nullptr)
                next = it.getItem().subMenu.get();

        if (next == nullptr)
            break;

        ++depth;
        menu = next;
    }

    EXPECT_EQ (depth, vorlan::ComboboxSubmenu::maxFolderDepth);
    EXPECT_EQ (box.getNextItemId(), 1) << "the preset 40 levels down is beyond the menu";

    root.deleteRecursively();
    chain.deleteRecursively();
}

//==============================================================================
namespace
{
    /** Sub-folders f0, f1, ... each holding that many empty presets, made without JUCE's streams. */
    void makeWideTree (const juce::File& root, int folders, int presets)
    {
        root.deleteRecursively();
        ASSERT_TRUE (root.createDirectory().wasOk());

        for (int folder = 0; folder < folders; ++folder)
        {
            const auto sub = root.getFullPathName().toStdString() + "/f" + std::to_string (folder);
            ASSERT_EQ (0, ::mkdir (sub.c_str(), 0755));

            for (int i = 0; i < presets; ++i)
            {
                const auto fd = ::open ((sub + "/p" + std::to_string (i) + ".qnp").c_str(), O_WRONLY | O_CREAT, 0644);
                ASSERT_GE (fd, 0);
                ::close (fd);
            }
        }
    }

    /** True when the items of every menu and sub-menu stand in the order a full listing sorts them. */
    bool itemsAreSorted (const juce::PopupMenu& menu)
    {
        juce::String previous;
        juce::PopupMenu::MenuItemIterator it (menu, false);

        while (it.next())
        {
            const auto& item = it.getItem();

            if (item.subMenu != nullptr && ! itemsAreSorted (*item.subMenu))
                return false;

            if (item.subMenu != nullptr || item.isSeparator || item.itemID == vorlan::ComboboxSubmenu::openFolderItemId)
                continue;

            if (previous.isNotEmpty() && previous.compareNatural (item.text, false) > 0)
                return false;

            previous = item.text;
        }

        return true;
    }
}

// A build reads no more directory entries than its budget, however much lies below the presets
// folder. The tree itself is read before anything a link leads out to, so a stray link cannot
// crowd its presets out; a folder the budget never reached is left out, not shown empty; a
// library far larger than a real one is read in full, each folder once. Prev and Next step
// through what is listed.
TEST (PresetBrowser, BuildReadsNoMoreThanItsBudget)
{
    using Box = vorlan::ComboboxSubmenu;
    const auto root = presetsFolder();

    struct Case
    {
        const char* name;
        std::function<void()> make;
        int maxEntries, maxMilliseconds;
        bool cut;
        int entriesVisited;                 // -1: not known beforehand
        int presetsAtLeast, presetsAtMost;
        juce::StringArray mustList;         // relative to the presets folder
        juce::String menuStart;
    };

    constexpr int longEnough = 10 * 60 * 1000; // only the count may stop these walks
    const auto lots = std::numeric_limits<int>::max();

    // Outside the presets folder, more entries than a small budget holds: links lead there
    // and to "/", whose size is the machine's; between them they spend the whole budget.
    constexpr int smallBudget = 200;
    const auto elsewhere = root.getSiblingFile ("Elsewhere");
    const auto makeElsewhere = [&]
    {
        elsewhere.deleteRecursively();
        elsewhere.createDirectory();

        for (int i = 0; i < smallBudget + 50; ++i)
            ASSERT_TRUE (elsewhere.getChildFile ("p" + juce::String (i) + ".qnp").create().wasOk());
    };

    const Case cases[] = {
        { "links out of the presets folder beside the user's own presets",
          [&] { makeElsewhere();
                makeTree (root, { "All -> /", "Big -> " + elsewhere.getFullPathName(), "Pads/soft.qnp", "Pads/warm.qnp", "Mine.qnp" }); },
          smallBudget, longEnough, true, smallBudget, 3, lots,
          { "Pads/soft.qnp", "Pads/warm.qnp", "Mine.qnp" }, "[All: " }, // "/" has no name: the link's stands
        { "100,000 presets in 100 folders",
          [&] { makeWideTree (root, 100, 1000); },
          Box::maxEntriesPerBuild, longEnough, true, Box::maxEntriesPerBuild, Box::maxEntriesPerBuild * 9 / 10, Box::maxEntriesPerBuild,
          { "f0/p0.qnp", "f0/p999.qnp" }, "[f0: p0#1 p1#2 p2#3 " },
        { "10,000 presets in 100 folders: below the budget, each folder read once",
          [&] { makeWideTree (root, 100, 100); },
          Box::maxEntriesPerBuild, longEnough, false, 102 + 100 * 102, 10000, 10000,
          { "f0/p0.qnp", "f99/p99.qnp" }, "[f0: p0#1 p1#2 p2#3 " },
        { "a folder the budget does not reach is left out",
          [&] { makeTree (root, { "A/1.qnp", "A/2.qnp", "A/3.qnp", "B/4.qnp" }); },
          4 + 5, longEnough, true, 4 + 5, 3, 3,
          { "A/1.qnp" }, "[A: 1#1 2#2 3#3] " + folderItem },
        { "no time left: nothing is read",
          [&] { makeTree (root, { "A/1.qnp", "2.qnp" }); },
          Box::maxEntriesPerBuild, 0, true, 0, 0, 0,
          {}, "Open presets folder#99999" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.make();

        Box box;
        box.setWalkBudget (c.maxEntries, c.maxMilliseconds);
        box.rebuildMenu (false);

        EXPECT_LE (box.getEntriesVisited(), Box::maxEntriesPerBuild);
        EXPECT_EQ (c.cut, box.wasWalkCut());

        if (c.entriesVisited >= 0)
            EXPECT_EQ (c.entriesVisited, box.getEntriesVisited());

        const auto listed = box.getNextItemId() - 1;
        EXPECT_GE (listed, c.presetsAtLeast);
        EXPECT_LE (listed, c.presetsAtMost);
        EXPECT_EQ (listed, box.getPresetPaths().size());

        for (auto& preset : c.mustList)
            EXPECT_TRUE (box.getPresetPaths().contains (root.getChildFile (preset).getFullPathName())) << preset;

        const auto menu = describe (box.getPresetMenu());
        EXPECT_TRUE (menu.startsWith (c.menuStart)) << menu.substring (0, 200);
        EXPECT_TRUE (itemsAreSorted (box.getPresetMenu()));

        // Each step builds again and meets the same budget: it lands on a listed preset.
        if (listed > 0)
        {
            box.previousPreset();
            EXPECT_EQ (listed, box.getCurrentItemId());
            EXPECT_EQ (box.getPresetPaths()[listed - 1], box.getCurrentPresetPath());
            EXPECT_EQ (listed, box.getNextItemId() - 1);

            box.nextPreset();
            EXPECT_EQ (1, box.getCurrentItemId());
            EXPECT_EQ (box.getPresetPaths()[0], box.getCurrentPresetPath());
        }

        box.dispatchPendingMessages();
    }

    elsewhere.deleteRecursively();
    root.deleteRecursively();
    root.createDirectory();
}

// One folder read within a budget that ends inside it: what was read comes back, sorted.
TEST (PresetBrowser, FolderReadStopsWhereItsBudgetEnds)
{
    const auto root = presetsFolder();
    makeTree (root, { "e.qnp", "d.qnp", "c.qnp", "b.qnp", "a.qnp", "Sub/", "x.txt" });

    for (int budgetEntries : { 0, 1, 4, 9, 20 })
    {
        SCOPED_TRACE (budgetEntries);
        vorlan::WalkBudget budget (budgetEntries, 10 * 60 * 1000);
        const auto contents = vorlan::FolderListing::read (root, "*.qnp", budget);

        // Nine entries: ".", "..", five presets, a folder and a text file.
        EXPECT_EQ (juce::jmin (budgetEntries, 9), budget.getEntriesVisited());
        EXPECT_EQ (budgetEntries < 9, budget.wasCut());
        EXPECT_LE ((int) (contents.files.size() + contents.folders.size()), juce::jmin (budgetEntries, 7));

        for (size_t i = 1; i < contents.files.size(); ++i)
            EXPECT_LT (contents.files[i - 1].file.getFileName(), contents.files[i].file.getFileName());

        if (budgetEntries >= 9)
        {
            EXPECT_EQ (5u, contents.files.size());
            EXPECT_EQ (1u, contents.folders.size());
        }
    }

    makeTree (root, {});
}
