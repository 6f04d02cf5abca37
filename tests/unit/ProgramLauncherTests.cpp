#include <gtest/gtest.h>

#include "BrowserLauncher.h"
#include "ComboboxSubmenu.h"
#include "ChildProcesses.h"
#include "ProgramLauncher.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <stdlib.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace
{
using ForkFunction = pid_t (*)();

// The C library's fork (or a sanitizer's, which calls it), looked up before any test runs.
const auto realFork = reinterpret_cast<ForkFunction> (::dlsym (RTLD_NEXT, "fork"));

// Run once, by the next fork of this process, just before it forks: the window in which a
// child that another thread forks inherits whatever the forking code holds open.
std::atomic<std::function<void()>*> beforeNextFork { nullptr };
} // namespace

// Every fork of this test binary, the launcher's among them, comes through here.
extern "C" pid_t fork()
{
    if (auto* hook = beforeNextFork.exchange (nullptr))
        (*hook)();

    return realFork();
}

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

// A program the plug-in starts holds none of the host's descriptors: a host's sockets, devices
// and files left without close-on-exec (a JACK client's, an audio file's) would stay open in a
// browser for hours, after the host has quit. It gets /dev/null as its standard files.
TEST (ProgramLauncher, LaunchedProgramHoldsOnlyDevNullAsItsStandardFiles)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("fds", "", false);
    ASSERT_TRUE (folder.createDirectory());
    const auto record = folder.getChildFile ("record");

    // A file, a socket pair, and a copy far above them: all inheritable.
    const int file = ::open (folder.getChildFile ("held").getFullPathName().toRawUTF8(), O_CREAT | O_RDWR, 0600);
    int sockets[2] = { -1, -1 };
    ASSERT_GE (file, 0);
    ASSERT_EQ (::socketpair (AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    const int high = ::dup2 (sockets[0], 900);
    ASSERT_EQ (high, 900);

    EXPECT_TRUE (vorlan::ProgramLauncher::launch (MURMEL_LIST_DESCRIPTORS, { record.getFullPathName() }));
    ASSERT_TRUE (waitUntil ([&] { return record.existsAsFile(); })) << "the program never wrote its descriptors";

    juce::StringArray lines;
    lines.addLines (record.loadFileAsString().trimEnd());
    EXPECT_EQ (lines.joinIntoString ("|"), "0 /dev/null|1 /dev/null|2 /dev/null");

    for (const int fd : { file, sockets[0], sockets[1], high })
        ::close (fd);

    folder.deleteRecursively();
}

// Another of the host's threads may fork a child of its own while a launch runs, and that
// child may take its time before it execs or exits. The launch must not wait for it: it waits
// only on processes it started itself. Forced here: the other thread forks a child that
// sleeps without exec right before the launch's own fork.
TEST (ProgramLauncher, LaunchDoesNotWaitForAChildAnotherThreadForked)
{
    std::mutex lock;
    std::condition_variable changed;
    bool asked = false;
    pid_t stranger = 0;

    std::thread other ([&]
    {
        std::unique_lock<std::mutex> l (lock);

        if (! changed.wait_for (l, std::chrono::seconds (30), [&] { return asked; }))
            return;

        stranger = ::fork();

        if (stranger == 0)
        {
            // Twenty seconds asleep, with nothing but async-signal-safe calls.
            for (int i = 0; i < 400; ++i)
            {
                const timespec pause { 0, 50 * 1000 * 1000 };
                ::nanosleep (&pause, nullptr);
            }

            ::_exit (0);
        }

        changed.notify_all();
    });

    std::function<void()> forkElsewhereFirst = [&]
    {
        std::unique_lock<std::mutex> l (lock);
        asked = true;
        changed.notify_all();
        changed.wait_for (l, std::chrono::seconds (30), [&] { return stranger != 0; });
    };

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("stranger", "", false);
    ASSERT_TRUE (folder.createDirectory());
    const auto record = folder.getChildFile ("record");

    beforeNextFork = &forkElsewhereFirst;
    const bool started = vorlan::ProgramLauncher::launch (MURMEL_LIST_DESCRIPTORS, { record.getFullPathName() });
    beforeNextFork = nullptr;
    other.join();

    ASSERT_GT (stranger, 0) << "the other thread did not fork";
    EXPECT_FALSE (hasEnded (stranger)) << "the launch waited until the other thread's child had ended";
    EXPECT_TRUE (started);
    EXPECT_TRUE (waitUntil ([&] { return record.existsAsFile(); })) << "the program never ran";

    ::kill (stranger, SIGKILL);
    ::waitpid (stranger, nullptr, 0);
    folder.deleteRecursively();
}
