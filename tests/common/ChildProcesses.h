#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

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
