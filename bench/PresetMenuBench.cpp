// Time of one preset-menu build (a directory walk on the message thread) for 2000, 10,000 and
// 100,000 presets in 100 folders, for a presets folder holding a link to "/", and over
// "diamonds" of folder links (two links from each folder to the next). Measures; gates nothing.
#include <juce_gui_basics/juce_gui_basics.h>

#include "ComboboxSubmenu.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <cstdio>
#include <vector>

namespace
{
    /** Folders L0 ... Ldepth, each with one preset and two links to the next: side by side, or
        nested (the next folder inside, beside its two links). */
    juce::File makeDiamond (const juce::File& base, int depth, bool nested)
    {
        base.createDirectory();
        auto folder = base.getChildFile ("L0");

        for (int level = 0; level <= depth; ++level)
        {
            folder.createDirectory();
            juce::FileOutputStream (folder.getChildFile ("p.qnp"));
            const auto next = nested ? folder.getChildFile ("L" + juce::String (level + 1))
                                     : base.getChildFile ("L" + juce::String (level + 1));

            if (level < depth)
                for (auto* name : { "a", "b" })
                    (void) ::symlink ((nested ? next.getFileName() : "../" + next.getFileName()).toRawUTF8(),
                                      folder.getChildFile (name).getFullPathName().toRawUTF8());

            folder = next;
        }

        return base.getChildFile ("L0");
    }

    void timeDiamond (int depth, bool nested, int runs)
    {
        const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("murmel-diamond-bench", "", false);
        const auto top = makeDiamond (base, depth, nested);
        std::vector<double> times;
        int listed = 0;

        {
            vorlan::ComboboxSubmenu box;
            box.setCustomRootFolder (top.getFullPathName());

            for (int run = 0; run < runs; ++run)
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();
                box.rebuildMenu (false);
                times.push_back (juce::Time::getMillisecondCounterHiRes() - start);
            }

            listed = box.getNextItemId() - 1;
        }

        std::sort (times.begin(), times.end());
        std::printf ("menu build, %s link diamond of depth %d (%d presets on disk, %d listed): median %.2f ms, min %.2f ms, max %.2f ms\n",
                     nested ? "nested" : "side-by-side", depth, depth + 1, listed, times[times.size() / 2], times.front(), times.back());
        base.deleteRecursively();
    }

    /** Builds the menu of the folder `runs` times (after one build that warms the file
        system's caches) and prints the median, fastest and slowest build. */
    void timeBuilds (const juce::String& what, const juce::File& root, int runs)
    {
        std::vector<double> times;
        int listed = 0, visited = 0;
        bool cut = false;

        {
            vorlan::ComboboxSubmenu box;
            box.setCustomRootFolder (root.getFullPathName());

            for (int run = 0; run < runs; ++run)
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();
                box.rebuildMenu (false);
                times.push_back (juce::Time::getMillisecondCounterHiRes() - start);
            }

            listed = box.getNextItemId() - 1;
            visited = box.getEntriesVisited();
            cut = box.wasWalkCut();
        }

        std::sort (times.begin(), times.end());
        std::printf ("menu build, %s (%d listed, %d entries read%s): median %.2f ms, min %.2f ms, max %.2f ms\n",
                     what.toRawUTF8(), listed, visited, cut ? ", cut at the budget" : "",
                     times[times.size() / 2], times.front(), times.back());
    }

    void timeFolders (int folders, int presetsPerFolder, int runs)
    {
        const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("murmel-preset-bench", "", false);
        root.createDirectory();

        for (int folder = 0; folder < folders; ++folder)
        {
            const auto sub = root.getChildFile ("Folder " + juce::String (folder));
            sub.createDirectory();

            for (int i = 0; i < presetsPerFolder; ++i)
                juce::FileOutputStream (sub.getChildFile ("Preset " + juce::String (i) + ".qnp"));
        }

        timeBuilds (juce::String (folders * presetsPerFolder) + " presets in " + juce::String (folders) + " folders", root, runs);
        root.deleteRecursively();
    }

    /** A few presets beside a link to the file system's root, as a user's stray link would be. */
    void timeLinkToRoot (int runs)
    {
        const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("murmel-preset-bench", "", false);
        root.getChildFile ("Pads").createDirectory();

        for (int i = 0; i < 20; ++i)
            juce::FileOutputStream (root.getChildFile ("Pads").getChildFile ("Preset " + juce::String (i) + ".qnp"));

        (void) ::symlink ("/", root.getChildFile ("All").getFullPathName().toRawUTF8());
        timeBuilds ("20 presets beside a link to \"/\"", root, runs);
        root.deleteRecursively();
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    timeFolders (100, 20, 30);
    timeFolders (100, 100, 10);
    timeFolders (100, 1000, 3);
    timeLinkToRoot (5);

    // Where every path through the links is walked, a nested diamond of depth 12 takes
    // seconds per build and one of 14 minutes: deeper ones only when asked for.
    const auto deepest = argc > 1 ? juce::jlimit (1, 20, std::atoi (argv[1])) : 12;

    for (auto nested : { false, true })
        for (int depth = 8; depth <= deepest; depth += 2)
            timeDiamond (depth, nested, depth >= 12 ? 3 : 5);

    return 0;
}
