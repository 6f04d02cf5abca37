/* Preloaded (LD_PRELOAD) into a test process to stand for a machine without libcurl: every
   dlopen of a library whose file name begins with "libcurl" fails, as JUCE's open of it
   would there. Everything else is opened as usual. Exported by name: the project builds
   with hidden visibility. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <string.h>

__attribute__ ((visibility ("default"))) void* dlopen (const char* file, int mode)
{
    static void* (*next) (const char*, int) = NULL;

    if (file != NULL)
    {
        const char* slash = strrchr (file, '/');
        const char* name = slash != NULL ? slash + 1 : file;

        if (strncmp (name, "libcurl", 7) == 0)
            return NULL;
    }

    if (next == NULL)
        next = (void* (*) (const char*, int)) dlsym (RTLD_NEXT, "dlopen");

    return next (file, mode);
}
