#pragma once

#include <dirent.h>

// The entries of a folder, "." and ".." aside: a process's threads (/proc/self/task) or open
// descriptors (/proc/self/fd, the listing's own among them).
inline int countDirectoryEntries (const char* path)
{
    int count = 0;

    if (auto* dir = opendir (path))
    {
        while (auto* entry = readdir (dir))
            if (entry->d_name[0] != '.')
                ++count;

        closedir (dir);
    }

    return count;
}
