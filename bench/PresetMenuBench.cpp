// Time of one preset-menu build (a directory walk on the message thread) for 2000 presets in
// 100 folders, and over "diamonds" of folder links (two links from each folder to the next).
// Measures; gates nothing.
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
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("murmel-preset-bench", "", false);
    root.createDirectory();

    for (int folder = 0; folder < 100; ++folder)
    {
        const auto sub = root.getChildFile ("Folder " + juce::String (folder));
        sub.createDirectory();

        for (int i = 0; i < 20; ++i)
            juce::FileOutputStream (sub.getChildFile ("Preset " + juce::String (i) + ".qnp"));
    }

    std::vector<double> times;

    {
        vorlan::ComboboxSubmenu box;
        box.setCustomRootFolder (root.getFullPathName()); // warms the file system's caches

        for (int run = 0; run < 30; ++run)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            box.rebuildMenu (false);
            times.push_back (juce::Time::getMillisecondCounterHiRes() - start);
        }

        std::printf ("presets listed: %d\n", box.getNextItemId() - 1);
    }

    std::sort (times.begin(), times.end());
    std::printf ("menu build, 2000 presets in 100 folders: median %.2f ms, min %.2f ms, max %.2f ms\n",
                 times[times.size() / 2], times.front(), times.back());

    root.deleteRecursively();

    // Where every path through the links is walked, a nested diamond of depth 12 takes
    // seconds per build and one of 14 minutes: deeper ones only when asked for.
    const auto deepest = argc > 1 ? juce::jlimit (1, 20, std::atoi (argv[1])) : 12;

    for (auto nested : { false, true })
        for (int depth = 8; depth <= deepest; depth += 2)
            timeDiamond (depth, nested, depth >= 12 ? 3 : 5);

    return 0;
}
