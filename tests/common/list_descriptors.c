/* A stand-in for a desktop program that the product launches: writes the descriptors it
   started with, one "number target" line each, into the file its first argument names. */

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;

    char lines[16384] = "";
    size_t used = 0;
    DIR* dir = opendir ("/proc/self/fd");

    if (dir == NULL)
        return 3;

    /* Everything is read before the record is opened: its own descriptor is not one it was given. */
    const int own = dirfd (dir);
    struct dirent* entry;

    while ((entry = readdir (dir)) != NULL)
    {
        if (entry->d_name[0] == '.' || atoi (entry->d_name) == own)
            continue;

        char path[64], target[512];
        snprintf (path, sizeof path, "/proc/self/fd/%s", entry->d_name);
        const ssize_t length = readlink (path, target, sizeof target - 1);
        target[length < 0 ? 0 : length] = '\0';

        const int wrote = snprintf (lines + used, sizeof lines - used, "%s %s\n", entry->d_name, target);

        if (wrote < 0 || (size_t) wrote >= sizeof lines - used)
            break;

        used += (size_t) wrote;
    }

    closedir (dir);

    char partial[4096];
    snprintf (partial, sizeof partial, "%s.tmp", argv[1]);
    FILE* record = fopen (partial, "w");

    if (record == NULL)
        return 4;

    fputs (lines, record);
    fclose (record);
    return rename (partial, argv[1]) == 0 ? 0 : 5;
}
