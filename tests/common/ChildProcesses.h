#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

// The processes whose parent is this one, read from /proc: a child that was never waited for
// stays there as a zombie (state 'Z') until this process ends.

/** The state letter of a process from /proc/<pid>/stat ('R', 'S', 'Z', ...), its parent and
    its name; state 0 when there is no such process. */
struct ProcessState
{
    char state = 0;
    pid_t parent = 0;
    std::string name;
};

inline ProcessState readProcessState (pid_t pid)
{
    ProcessState result;
    const auto path = "/proc/" + std::to_string (pid) + "/stat";
    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return result;

    char text[512] = {};
    const auto got = ::read (fd, text, sizeof (text) - 1);
    ::close (fd);

    if (got <= 0)
        return result;

    // "pid (name) state parent ...": the name may itself hold ") ", so the last one counts.
    const std::string line (text, (size_t) got);
    const auto nameStart = line.find ('(');
    const auto nameEnd = line.rfind (')');

    if (nameStart == std::string::npos || nameEnd == std::string::npos || nameEnd < nameStart || nameEnd + 4 >= line.size())
        return result;

    result.name = line.substr (nameStart + 1, nameEnd - nameStart - 1);

    result.state = line[nameEnd + 2];
    result.parent = (pid_t) std::atoi (line.c_str() + nameEnd + 4);
    return result;
}

/** This process's children. */
inline std::map<pid_t, ProcessState> childrenOfThisProcess()
{
    std::map<pid_t, ProcessState> children;
    const auto self = ::getpid();

    if (auto* proc = ::opendir ("/proc"))
    {
        while (auto* entry = ::readdir (proc))
        {
            char* end = nullptr;
            const auto pid = (pid_t) std::strtol (entry->d_name, &end, 10);

            if (pid <= 0 || *end != 0)
                continue;

            const auto info = readProcessState (pid);

            if (info.state != 0 && info.parent == self)
                children[pid] = info;
        }

        ::closedir (proc);
    }

    return children;
}

namespace childprocesses
{
// Calls back with the id, the state letter and "pid (name)" of each child of this process.
template <typename Visit>
void forEachChild (Visit&& visit)
{
    const auto self = (long) getpid();

    if (auto* proc = opendir ("/proc"))
    {
        while (auto* entry = readdir (proc))
        {
            if (! std::isdigit ((unsigned char) entry->d_name[0]))
                continue;

            const auto path = std::string ("/proc/") + entry->d_name + "/stat";

            if (auto* file = std::fopen (path.c_str(), "r"))
            {
                char line[1024] = {};
                const auto length = std::fread (line, 1, sizeof (line) - 1, file);
                std::fclose (file);
                line[length] = '\0';

                // "pid (name) state ppid ...": the name may hold anything, up to the last ')'.
                char state = 0;
                long parent = 0;
                const auto* end = std::strrchr (line, ')');

                if (end != nullptr && std::sscanf (end + 1, " %c %ld", &state, &parent) == 2 && parent == self)
                    visit (std::atol (entry->d_name), state, std::string (line, (size_t) (end + 1 - line)));
            }
        }

        closedir (proc);
    }
}
} // namespace childprocesses

// The children of this process, read from /proc: every one that has not yet been waited for
// (ended ones included), or only those still running. A test that started programs knows by
// this when they have all ended, and that none is left to act later. (JUCE leaves the
// "gsettings" it asks for the desktop's settings unwaited for.)
inline int countChildProcesses (bool runningOnly = false)
{
    int count = 0;
    childprocesses::forEachChild ([&] (long, char state, const std::string&)
    {
        if (! runningOnly || (state != 'Z' && state != 'X'))
            ++count;
    });
    return count;
}

inline int countRunningChildProcesses()
{
    return countChildProcesses (true);
}

// True while the process is a child of this one that has not been waited for: a program this
// process started is reaped (waited for) by whoever started it, in its own time.
inline bool isUnreapedChildProcess (long pid)
{
    bool found = false;
    childprocesses::forEachChild ([&] (long child, char, const std::string&) { found = found || child == pid; });
    return found;
}

// "pid (name) state" of each child, for a failure's message.
inline std::string describeChildProcesses()
{
    std::string text;
    childprocesses::forEachChild ([&] (long, char state, const std::string& idAndName)
    {
        text += idAndName + " " + state + "\n";
    });
    return text;
}

// The product starts a desktop program through a child that exits at once, so the program
// itself runs on as the child of init, out of this process's sight. A test that has to know
// when the programs it caused have ended makes this process their reaper first: they then
// become its children when their starter exits, and the counts above see them.
inline bool adoptOrphanedDescendants()
{
    return ::prctl (PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
}

// Polls until the condition holds or the ceiling (milliseconds) has passed; the condition's
// last answer. For what another process does, where no message loop has anything to pump.
inline bool waitUntil (const std::function<bool()>& condition, int ceilingMs = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ceilingMs);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= end)
            return condition();

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return true;
}
