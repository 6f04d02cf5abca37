#pragma once

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <thread>

/** The kind of network call that tests/common/network_faults_preload.c slows in this run, as
    the run's environment asks it to: a TLS set-up on a helper thread (MURMEL_SLOW_TLS_MS), or
    a name lookup (MURMEL_SLOW_LOOKUP_MS). */
inline bool environmentAsksFor (const char* name)
{
    const char* text = std::getenv (name);
    return text != nullptr && std::strtol (text, nullptr, 10) > 0;
}

inline bool networkFaultsSlowTls()      { return environmentAsksFor ("MURMEL_SLOW_TLS_MS"); }
inline bool networkFaultsSlowLookups()  { return environmentAsksFor ("MURMEL_SLOW_LOOKUP_MS"); }

inline const char* slowedNetworkCallName()
{
    return networkFaultsSlowTls() ? "TLS set-up on a helper thread" : "name lookup";
}

/** When the run's environment asks tests/common/network_faults_preload.c to slow a kind of
    network call, waits (at most the given time) until the plug-in's news download has begun
    one of that kind, so that a test can destroy the plug-in while it is under way. False when
    none began in time (a call of another kind does not count), or the preload is not in the
    process to count them. True at once when nothing is to be slowed. Plain C++: the CLAP test
    host links no JUCE. */
inline bool waitForSlowedNetworkCallIfPreloaded (std::chrono::milliseconds timeOut = std::chrono::seconds (10))
{
    if (! networkFaultsSlowTls() && ! networkFaultsSlowLookups())
        return true;

    using CallsBegun = int (*)();
    const auto callsBegun = reinterpret_cast<CallsBegun> (dlsym (RTLD_DEFAULT, networkFaultsSlowTls() ? "murmel_network_faults_tls_set_ups_begun"
                                                                                                     : "murmel_network_faults_lookups_begun"));

    if (callsBegun == nullptr)
        return false;

    const auto end = std::chrono::steady_clock::now() + timeOut;

    while (callsBegun() == 0)
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}
