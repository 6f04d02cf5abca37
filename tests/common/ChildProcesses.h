#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>

#include <cstdlib>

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
