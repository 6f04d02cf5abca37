#pragma once

#include "clap/host.h"
#include "clap/ext/params.h"
#include "clap/ext/thread-check.h"

#include <atomic>
#include <functional>
#include <thread>

class ClapHostEventLoop;
class ClapHostGuiWindow;

// The host side a plug-in sees: name and version, the params host extension
// (counting flush requests) and thread-check. The thread that creates the host
// is the main thread; any thread inside a process call is the audio thread.
class ClapTestHost
{
public:
    ClapTestHost();

    ClapTestHost (const ClapTestHost&) = delete;
    ClapTestHost& operator= (const ClapTestHost&) = delete;

    const clap_host_t* get() const { return &host; }

    // The one ceiling on anything a test waits for: generous, as tests share busy
    // machines and sanitizer builds; a wait ends as soon as its condition holds.
    static constexpr int waitCeilingMs = 30000;

    std::atomic<int> flushRequests { 0 };
    std::atomic<int> flushRequestsFromAudioThread { 0 };
    std::atomic<int> rescans { 0 };

    // Set before the plug-in's init: a host without thread-check leaves the
    // plug-in to tell the main thread by itself.
    bool offersThreadCheck = true;

    // Runs inside every request_flush, on the calling thread.
    std::function<void()> onRequestFlush;

    // Set by the harness around the calls it makes as the audio thread.
    static thread_local bool inAudioCall;

    // Optional GUI support (posix-fd-support and timer-support; gui and an X11
    // window). They attach themselves; the plug-in sees them from its init on.
    ClapHostEventLoop* eventLoop = nullptr;
    ClapHostGuiWindow* guiWindow = nullptr;

private:
    static ClapTestHost& self (const clap_host_t* host);
    static const void* getExtension (const clap_host_t* host, const char* id);
    static void requestRestart (const clap_host_t*) {}
    static void requestProcess (const clap_host_t*) {}
    static void requestCallback (const clap_host_t*) {}
    static void paramsRescan (const clap_host_t* host, clap_param_rescan_flags);
    static void paramsClear (const clap_host_t*, clap_id, clap_param_clear_flags) {}
    static void paramsRequestFlush (const clap_host_t* host);
    static bool isMainThread (const clap_host_t* host);
    static bool isAudioThread (const clap_host_t* host);

    clap_host_t host {};
    clap_host_params_t params {};
    clap_host_thread_check_t threadCheck {};
    std::thread::id mainThread;
};
