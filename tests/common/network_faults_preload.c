/* Preloaded (LD_PRELOAD) into a test process to stand for network set-ups that the build
   machine does not have:
   - with MURMEL_HIDE_LIBCURL=1, a machine without libcurl: every dlopen of a library whose
     file name begins with "libcurl" fails, as JUCE's open of it would there;
   - a name server that answers slowly: looking up "slow-lookup.invalid" takes 3 s and then
     finds nothing.
   Everything else goes to the C library as usual. Exported by name: the project builds with
   hidden visibility. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define EXPORTED __attribute__ ((visibility ("default")))

EXPORTED void* dlopen (const char* file, int mode)
{
    static void* (*next) (const char*, int) = NULL;
    const char* hide = getenv ("MURMEL_HIDE_LIBCURL");

    if (file != NULL && hide != NULL && strcmp (hide, "1") == 0)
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

EXPORTED int getaddrinfo (const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** result)
{
    static int (*next) (const char*, const char*, const struct addrinfo*, struct addrinfo**) = NULL;

    if (node != NULL && strcmp (node, "slow-lookup.invalid") == 0)
    {
        sleep (3);
        return EAI_NONAME;
    }

    if (next == NULL)
        next = (int (*) (const char*, const char*, const struct addrinfo*, struct addrinfo**)) dlsym (RTLD_NEXT, "getaddrinfo");

    return next (node, service, hints, result);
}
