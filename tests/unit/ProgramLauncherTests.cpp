#include <gtest/gtest.h>

#include "BrowserLauncher.h"
#include "ComboboxSubmenu.h"
#include "ChildProcesses.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace
{
/** Children that were not there before, as "pid:name:state" words. */
juce::String newChildren (const std::map<pid_t, ProcessState>& before)
{
    juce::StringArray found;

    for (const auto& [pid, info] : childrenOfThisProcess())
        if (before.count (pid) == 0)
            found.add (juce::String (pid) + ":" + juce::String (info.name) + ":" + juce::String::charToString (info.state));

    return found.joinIntoString (" ");
}

enum class Opener { none, exitsAtOnce, keepsRunning };

const char* describe (Opener kind)
{
    return kind == Opener::none ? "no xdg-open" : kind == Opener::exitsAtOnce ? "one that exits at once" : "one that keeps running";
}

/** A folder first on PATH, with or without an "xdg-open" that records its process id, its
    argument count and its arguments, one per line. One that keeps running waits for a "go"
    file (or half a minute) before it ends. */
struct OpenerStub
{
    explicit OpenerStub (Opener kind)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("opener", "", false)),
          oldPath (juce::SystemStats::getEnvironmentVariable ("PATH", ""))
    {
        folder.createDirectory();
        const juce::String d = folder.getFullPathName();

        if (kind != Opener::none)
        {
            juce::String script = "#!/bin/sh\nd='" + d + "'\n"
                                  "{ printf '%s\\n' \"$$\" \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$d/record.tmp\"\n"
                                  "mv \"$d/record.tmp\" \"$d/record\"\n";

            if (kind == Opener::keepsRunning)
                script << "i=0\nwhile [ ! -e \"$d/go\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n";

            folder.getChildFile ("xdg-open").replaceWithText (script, false, false, "\n");
            folder.getChildFile ("xdg-open").setExecutePermission (true);
        }

        // Without an opener, PATH holds only the empty folder: no xdg-open anywhere on it.
        const auto path = kind == Opener::none ? d : d + ":" + oldPath;
        ::setenv ("PATH", path.toRawUTF8(), 1);
    }

    ~OpenerStub()
    {
        letGo();
        ::setenv ("PATH", oldPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::File record() const { return folder.getChildFile ("record"); }
    void letGo() const { folder.getChildFile ("go").create(); }

    juce::File folder;
    juce::String oldPath;
};

bool hasEnded (pid_t pid)
{
    const auto state = readProcessState (pid).state;
    return state == 0 || state == 'Z';
}
} // namespace

TEST (ProgramLauncher, LaunchesLeaveNoChildBehind)
{
    const juce::String link ("https://a.example/?q=$(touch x)&b=`id` \"c d\"");

    // Each opens through xdg-open with one argument and reports whether it started.
    struct Launch
    {
        const char* name;
        bool answers; // whether the launch tells if the opener started
        std::function<bool (const juce::File& folder, juce::String& argument)> run;
    };

    const Launch launches[] = {
        { "browser", true, [&] (const juce::File&, juce::String& argument)
          {
              argument = link;
              vorlan::BrowserLauncher launcher;
              return launcher.open (link);
          } },
        { "presets folder", false, [] (const juce::File& folder, juce::String& argument)
          {
              const auto root = folder.getChildFile ("My Presets $(x) 'y'");
              root.createDirectory();
              root.getChildFile ("p.qnp").create();
              argument = root.getFullPathName();

              vorlan::ComboboxSubmenu box;
              box.setCustomRootFolder (root.getFullPathName());
              box.handleMenuResult (vorlan::ComboboxSubmenu::openFolderItemId);
              return true;
          } },
    };

    // The desktop asks gsettings for the display scale and the theme when it is made, and lets
    // go of an answer that is slow to come: made here, those children are there before any
    // launch is looked at.
    juce::Desktop::getInstance();

    for (const auto& launch : launches)
    {
        for (const auto kind : { Opener::none, Opener::exitsAtOnce, Opener::keepsRunning })
        {
            SCOPED_TRACE (juce::String (launch.name) + ", " + describe (kind));
            const auto before = childrenOfThisProcess();
            OpenerStub stub (kind);
            juce::String argument;
            const bool started = launch.run (stub.folder, argument);

            if (launch.answers)
                EXPECT_EQ (started, kind != Opener::none);

            // Whatever the opener does, nothing of it remains this process's child, running
            // or not: the process in between has been waited for, the opener is not ours.
            EXPECT_EQ (newChildren (before), juce::String());

            if (kind == Opener::none)
                continue;

            ASSERT_TRUE (waitUntil ([&] { return stub.record().existsAsFile(); }));
            juce::StringArray lines;
            lines.addLines (stub.record().loadFileAsString().trimEnd());
            ASSERT_EQ (lines.size(), 3) << lines.joinIntoString ("|");
            EXPECT_EQ (lines[1], "1");
            EXPECT_EQ (lines[2], argument);
            const auto opener = (pid_t) lines[0].getIntValue();

            if (kind == Opener::keepsRunning)
            {
                EXPECT_FALSE (hasEnded (opener)); // the launch did not wait for it
                EXPECT_EQ (newChildren (before), juce::String());
                stub.letGo();
            }

            // Once it has ended, it left no zombie here.
            ASSERT_TRUE (waitUntil ([&] { return hasEnded (opener); }));
            EXPECT_EQ (newChildren (before), juce::String());
        }
    }
}
