#pragma once

#include <chrono>
#include <dlfcn.h>
#include <thread>

/** With tests/common/network_faults_preload.c in the process, waits (at most the given time)
    until the plug-in's news download has begun a name lookup or a slowed TLS set-up, so that a
    test can destroy the plug-in while that is under way. True at once without the preload;
    false when nothing began in time. Plain C++: the CLAP test host links no JUCE. */
inline bool waitForNetworkCallIfPreloaded (std::chrono::milliseconds timeOut = std::chrono::seconds (10))
{
    using CallsBegun = int (*)();
    const auto callsBegun = reinterpret_cast<CallsBegun> (dlsym (RTLD_DEFAULT, "murmel_network_faults_calls_begun"));

    if (callsBegun == nullptr)
        return true;

    const auto end = std::chrono::steady_clock::now() + timeOut;

    while (callsBegun() == 0)
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}
