/* Preloaded (LD_PRELOAD) into a test process to stand for network set-ups that the build
   machine does not have:
   - with MURMEL_HIDE_LIBCURL=1, a machine without libcurl: every dlopen of a library whose
     file name begins with "libcurl" fails, as JUCE's open of it would there;
   - a name server that answers slowly: looking up "slow-lookup.invalid" takes 3 s and then
     finds nothing;
   - with MURMEL_SLOW_LOOKUP_MS=n, a name server that takes n ms for the names the news
     checks of the tests ask for (under ".example" and ".invalid") and then finds nothing,
     without asking the system; other names (the X server's, for one) go to it as usual;
   - with MURMEL_SLOW_TLS_MS=n, a news server at hand and a TLS library whose set-up is slow
     on a helper: the names the news checks ask for resolve to a loopback port where this
     library listens (the connection is taken by the system and never answered), so that the
     download starts TLS on its own thread; and the first TLS set-up a thread other than the
     process's first begins there takes n ms more, after its real work. A TLS set-up is the
     call with which a transfer's TLS begins in either of the TLS libraries that libcurl comes
     with here: OPENSSL_init_ssl (from SSL_CTX_new) or gnutls_certificate_allocate_credentials;
     libcurl.so (the development link, which is opened first) may be either build;
   - with MURMEL_HOLD_EXIT=1, an exit that does not finish while one of these slowed calls is
     still under way: after every other exit handler and library destructor it waits for
     them to return, and a second more, so that what they do next runs into a process whose
     clean-up is over instead of being cut off by its end.
   murmel_network_faults_lookups_begun() counts the lookups of those names begun, and
   murmel_network_faults_tls_set_ups_begun() the slowed TLS set-ups begun, for a test that
   must destroy its plug-in while its kind of slowed call is under way.
   Everything else goes to the C library as usual. Exported by name: the project builds with
   hidden visibility. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define EXPORTED __attribute__ ((visibility ("default")))

static int lookupsBegun = 0;
static int tlsSetUpsBegun = 0;
static int slowedCallsRunning = 0;
static int tlsSetUpSlowed = 0;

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

EXPORTED int murmel_network_faults_lookups_begun (void)
{
    return __atomic_load_n (&lookupsBegun, __ATOMIC_SEQ_CST);
}

EXPORTED int murmel_network_faults_tls_set_ups_begun (void)
{
    return __atomic_load_n (&tlsSetUpsBegun, __ATOMIC_SEQ_CST);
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

/* The news server of the slow-TLS set-up: a socket listening on a loopback port, made on the
   first lookup that needs it and left open until the process ends. Nothing accepts on it:
   the system completes a connection into its backlog, which is all a client needs to start
   TLS, and what the client sends stays in the socket's buffer unanswered, so the client
   gives up within its own time-outs or when it is cancelled. 0 when none could be made. */
static pthread_once_t listenerOnce = PTHREAD_ONCE_INIT;
static in_port_t listenerPort = 0;

static void makeListener (void)
{
    struct sockaddr_in address;
    socklen_t length = sizeof (address);
    const int fd = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (fd < 0)
        return;

    memset (&address, 0, sizeof (address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    if (bind (fd, (const struct sockaddr*) &address, sizeof (address)) != 0 || listen (fd, 16) != 0
        || getsockname (fd, (struct sockaddr*) &address, &length) != 0)
    {
        close (fd);
        return;
    }

    listenerPort = ntohs (address.sin_port);
}

typedef int (*GetAddrInfo) (const char*, const char*, const struct addrinfo*, struct addrinfo**);

/* The listener's address, as the C library makes it (the caller frees it with freeaddrinfo),
   whatever port was asked for. Numeric: the system's name service is not asked. */
static int answerWithListener (GetAddrInfo next, const struct addrinfo* hints, struct addrinfo** result)
{
    struct addrinfo numeric;
    char port[16];

    pthread_once (&listenerOnce, makeListener);

    if (listenerPort == 0 || (hints != NULL && hints->ai_family != AF_UNSPEC && hints->ai_family != AF_INET))
        return EAI_NONAME;

    memset (&numeric, 0, sizeof (numeric));

    if (hints != NULL)
        numeric = *hints;

    numeric.ai_flags = (numeric.ai_flags & ~(AI_ADDRCONFIG | AI_CANONNAME)) | AI_NUMERICHOST | AI_NUMERICSERV;
    snprintf (port, sizeof (port), "%u", (unsigned) listenerPort);
    return next ("127.0.0.1", port, &numeric, result);
}

EXPORTED int getaddrinfo (const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** result)
{
    static GetAddrInfo next = NULL;
    const long slowMs = environmentNumber ("MURMEL_SLOW_LOOKUP_MS");

    if (next == NULL)
        next = (GetAddrInfo) dlsym (RTLD_NEXT, "getaddrinfo");

    if (node != NULL && strcmp (node, "slow-lookup.invalid") == 0)
    {
        sleep (3);
        return EAI_NONAME;
    }

    if (node != NULL && (endsWith (node, ".example") || endsWith (node, ".invalid")))
    {
        __atomic_add_fetch (&lookupsBegun, 1, __ATOMIC_SEQ_CST);

        if (slowMs > 0)
        {
            __atomic_add_fetch (&slowedCallsRunning, 1, __ATOMIC_SEQ_CST);
            sleepMs (slowMs);
            __atomic_sub_fetch (&slowedCallsRunning, 1, __ATOMIC_SEQ_CST);
            return EAI_NONAME;
        }

        if (environmentNumber ("MURMEL_SLOW_TLS_MS") > 0)
            return answerWithListener (next, hints, result);
    }

    return next (node, service, hints, result);
}

/* The TLS libraries come in with libcurl, opened at run time without RTLD_GLOBAL, so they
   are not among the libraries after this one: a function of theirs is asked for by name. */
static void* tlsFunction (const char* library, const char* name)
{
    void* handle = dlopen (library, RTLD_NOW | RTLD_NOLOAD);
    return dlsym (handle != NULL ? handle : RTLD_NEXT, name);
}

/* Slows this TLS set-up when it is the first one begun on a thread other than the process's
   first (later ones go at their usual pace: a transfer makes one, and a second would only
   lengthen the run). Called after the set-up's real work. */
static void slowTlsSetUpOnAHelper (void)
{
    const long slowMs = environmentNumber ("MURMEL_SLOW_TLS_MS");

    if (slowMs <= 0 || syscall (SYS_gettid) == getpid()
        || __atomic_exchange_n (&tlsSetUpSlowed, 1, __ATOMIC_SEQ_CST) != 0)
        return;

    __atomic_add_fetch (&slowedCallsRunning, 1, __ATOMIC_SEQ_CST);
    __atomic_add_fetch (&tlsSetUpsBegun, 1, __ATOMIC_SEQ_CST);
    sleepMs (slowMs);
    __atomic_sub_fetch (&slowedCallsRunning, 1, __ATOMIC_SEQ_CST);
}

/* OpenSSL: SSL_CTX_new begins with it (it sets up the TLS library and, through
   OPENSSL_init_crypto, the crypto library). */
EXPORTED int OPENSSL_init_ssl (uint64_t options, const void* settings)
{
    static int (*next) (uint64_t, const void*) = NULL;
    int result;

    if (next == NULL)
        next = (int (*) (uint64_t, const void*)) tlsFunction ("libssl.so.3", "OPENSSL_init_ssl");

    if (next == NULL)
        return 0;

    result = next (options, settings);
    slowTlsSetUpOnAHelper();
    return result;
}

/* GnuTLS: a transfer's TLS begins with its credentials. */
EXPORTED int gnutls_certificate_allocate_credentials (void** credentials)
{
    static int (*next) (void**) = NULL;
    int result;

    if (next == NULL)
        next = (int (*) (void**)) tlsFunction ("libgnutls.so.30", "gnutls_certificate_allocate_credentials");

    if (next == NULL)
        return -25; /* GNUTLS_E_MEMORY_ERROR */

    result = next (credentials);
    slowTlsSetUpOnAHelper();
    return result;
}
