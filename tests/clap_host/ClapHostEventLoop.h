#pragma once

#include "ClapTestHost.h"

#include "clap/plugin.h"
#include "clap/ext/posix-fd-support.h"
#include "clap/ext/timer-support.h"

#include <chrono>
#include <functional>
#include <map>
#include <thread>

// A host's main-thread run loop for one plug-in: offers posix-fd-support and
// timer-support (either may be withheld), keeps what the plug-in registers and,
// while pumping, polls the fds and fires the timers on the calling thread, the
// way a host's GUI loop would. Attaches itself to the host; create it before the
// plug-in's init and on the host's main thread.
class ClapHostEventLoop
{
public:
    ClapHostEventLoop (ClapTestHost& host, bool offerFdSupport = true, bool offerTimerSupport = true);
    ~ClapHostEventLoop();

    ClapHostEventLoop (const ClapHostEventLoop&) = delete;
    ClapHostEventLoop& operator= (const ClapHostEventLoop&) = delete;

    const void* getExtension (const char* id) const;

    // Runs the plug-in's fds and timers until done() holds or the time is up;
    // returns done().
    bool pumpUntil (const clap_plugin_t* plugin, const std::function<bool()>& done,
                    int timeoutMs = ClapTestHost::waitCeilingMs);
    void pumpFor (const clap_plugin_t* plugin, int milliseconds);

    // Runs them until the plug-in's timers have fired `ticks` more times. A tick
    // serves whatever the plug-in had waiting when it came, so once it has come,
    // what was queued before it has had its turn; false if the ticks never came.
    bool pumpTicks (const clap_plugin_t* plugin, int ticks, int timeoutMs = ClapTestHost::waitCeilingMs);

    // What the plug-in has registered now.
    std::map<int, clap_posix_fd_flags_t> fds;
    std::map<clap_id, std::uint32_t> timers;

    int fdCallbacks = 0;
    int timerCallbacks = 0;

    // Calls that break the extensions' rules: off the main thread, an fd
    // registered twice, unregistering what is not registered.
    int badCalls = 0;

private:
    using Clock = std::chrono::steady_clock;

    static ClapHostEventLoop* self (const clap_host_t* host);
    bool onMainThread();

    static bool registerFd (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    static bool modifyFd (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    static bool unregisterFd (const clap_host_t* host, int fd);
    static bool registerTimer (const clap_host_t* host, std::uint32_t periodMs, clap_id* timerId);
    static bool unregisterTimer (const clap_host_t* host, clap_id timerId);

    ClapTestHost& host;
    const bool offerFds, offerTimers;
    const std::thread::id mainThread;
    clap_host_posix_fd_support_t fdSupport {};
    clap_host_timer_support_t timerSupport {};
    clap_id nextTimerId = 1;
    std::map<clap_id, Clock::time_point> timersDue;
};
