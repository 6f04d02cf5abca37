/* Preloaded (LD_PRELOAD) into a test process to stand for network set-ups that the build
   machine does not have:
   - with MURMEL_HIDE_LIBCURL=1, a machine without libcurl: every dlopen of a library whose
     file name begins with "libcurl" fails, as JUCE's open of it would there;
   - a name server that answers slowly: looking up "slow-lookup.invalid" takes 3 s and then
     finds nothing;
   - with MURMEL_SLOW_LOOKUP_MS=n, a name server that takes n ms for the names the news
     checks of the tests ask for (under ".example" and ".invalid") and then finds nothing,
     without asking the system; other names (the X server's, for one) go to it as usual;
   - with MURMEL_SLOW_TLS_MS=n, a TLS library whose set-up (OPENSSL_init_crypto) takes n ms
     more, after its real work, whenever a thread other than the process's first runs it;
   - with MURMEL_HOLD_EXIT=1, an exit that does not finish while one of these slowed calls is
     still under way: after every other exit handler and library destructor it waits for
     them to return, and a second more, so that what they do next runs into a process whose
     clean-up is over instead of being cut off by its end.
   murmel_network_faults_calls_begun() counts the lookups of those names and the slowed
   set-ups begun, for a test that must destroy its plug-in while one is under way.
   Everything else goes to the C library as usual. Exported by name: the project builds with
   hidden visibility. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define EXPORTED __attribute__ ((visibility ("default")))

static int callsBegun = 0;
static int slowedCallsRunning = 0;

static long environmentNumber (const char* name)
{
    const char* text = getenv (name);
    return text != NULL ? strtol (text, NULL, 10) : 0;
}

static void sleepMs (long milliseconds)
{
    struct timespec delay = { milliseconds / 1000, (milliseconds % 1000) * 1000000L };

    while (nanosleep (&delay, &delay) != 0)
        ;
}

static int endsWith (const char* text, const char* end)
{
    const size_t length = strlen (text), endLength = strlen (end);
    return length >= endLength && strcmp (text + length - endLength, end) == 0;
}

EXPORTED int murmel_network_faults_calls_begun (void)
{
    return __atomic_load_n (&callsBegun, __ATOMIC_SEQ_CST);
}

static void holdExit (void)
{
    int waitedMs = 0;

    if (__atomic_load_n (&slowedCallsRunning, __ATOMIC_SEQ_CST) == 0)
        return;

    while (__atomic_load_n (&slowedCallsRunning, __ATOMIC_SEQ_CST) > 0 && waitedMs < 60000)
    {
        sleepMs (10);
        waitedMs += 10;
    }

    fprintf (stderr, "network_faults: exit held %d ms until the slowed calls returned\n", waitedMs);
    sleepMs (1000);
}

__attribute__ ((constructor)) static void registerExitHold (void)
{
    /* Registered before anything else the process registers, so it runs after all of it. */
    if (environmentNumber ("MURMEL_HOLD_EXIT") == 1)
        atexit (holdExit);
}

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
    const long slowMs = environmentNumber ("MURMEL_SLOW_LOOKUP_MS");

    if (node != NULL && strcmp (node, "slow-lookup.invalid") == 0)
    {
        sleep (3);
        return EAI_NONAME;
    }

    if (node != NULL && (endsWith (node, ".example") || endsWith (node, ".invalid")))
    {
        __atomic_add_fetch (&callsBegun, 1, __ATOMIC_SEQ_CST);

        if (slowMs > 0)
        {
            __atomic_add_fetch (&slowedCallsRunning, 1, __ATOMIC_SEQ_CST);
            sleepMs (slowMs);
            __atomic_sub_fetch (&slowedCallsRunning, 1, __ATOMIC_SEQ_CST);
            return EAI_NONAME;
        }
    }

    if (next == NULL)
        next = (int (*) (const char*, const char*, const struct addrinfo*, struct addrinfo**)) dlsym (RTLD_NEXT, "getaddrinfo");

    return next (node, service, hints, result);
}

EXPORTED int OPENSSL_init_crypto (uint64_t options, const void* settings)
{
    static int (*next) (uint64_t, const void*) = NULL;
    const long slowMs = environmentNumber ("MURMEL_SLOW_TLS_MS");
    int result;

    if (next == NULL)
    {
        /* The TLS libraries come in with libcurl, opened at run time without RTLD_GLOBAL,
           so they are not among the libraries after this one: asked for by name. */
        void* library = dlopen ("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
        next = (int (*) (uint64_t, const void*)) dlsym (library != NULL ? library : RTLD_NEXT, "OPENSSL_init_crypto");
    }

    if (next == NULL)
        return 0;

    if (slowMs <= 0 || syscall (SYS_gettid) == getpid())
        return next (options, settings);

    __atomic_add_fetch (&callsBegun, 1, __ATOMIC_SEQ_CST);
    __atomic_add_fetch (&slowedCallsRunning, 1, __ATOMIC_SEQ_CST);
    result = next (options, settings);
    sleepMs (slowMs);
    __atomic_sub_fetch (&slowedCallsRunning, 1, __ATOMIC_SEQ_CST);
    return result;
}
