// Time of one preset-menu build (a directory walk on the message thread) for 2000 presets in
// 100 folders. Measures; gates nothing.
#include <juce_gui_basics/juce_gui_basics.h>

#include "ComboboxSubmenu.h"

#include <algorithm>
#include <cstdio>
#include <vector>

int main()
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
    return 0;
}
