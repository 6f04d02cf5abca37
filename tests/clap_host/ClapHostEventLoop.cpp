/*
 * The host side of one plug-in's main-thread run loop. The constructor fills the posix-fd-support
 * and timer-support tables with static callbacks and attaches the loop to the host, so self() can
 * reach it through host_data. Those callbacks check the calling thread, record what the plug-in
 * registers in fds, timers and timersDue, and count each rule-breaking call in badCalls. pumpUntil
 * polls the recorded fds and fires due timers on the calling thread until done() holds or the time
 * runs out; pumpFor and pumpTicks are thin wrappers around it.
 */
#include "ClapHostEventLoop.h"

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <vector>

// The thread that constructs the loop becomes the main thread that every extension callback is
// checked against.
ClapHostEventLoop::ClapHostEventLoop (ClapTestHost& hostToUse, bool offerFdSupport, bool offerTimerSupport)
    : host (hostToUse),
      offerFds (offerFdSupport),
      offerTimers (offerTimerSupport),
      mainThread (std::this_thread::get_id())
{
    fdSupport.register_fd = registerFd;
    fdSupport.modify_fd = modifyFd;
    fdSupport.unregister_fd = unregisterFd;
    timerSupport.register_timer = registerTimer;
    timerSupport.unregister_timer = unregisterTimer;
    host.eventLoop = this;
}

ClapHostEventLoop::~ClapHostEventLoop()
{
    // Detach only if the host still points here, so a newer loop attached to the same host stays
    // attached.
    if (host.eventLoop == this)
        host.eventLoop = nullptr;
}

const void* ClapHostEventLoop::getExtension (const char* id) const
{
    // A withheld extension returns nullptr, so the plug-in sees a host without it.
    if (offerFds && std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
        return &fdSupport;

    if (offerTimers && std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &timerSupport;

    return nullptr;
}

ClapHostEventLoop* ClapHostEventLoop::self (const clap_host_t* host)
{
    return static_cast<ClapTestHost*> (host->host_data)->eventLoop;
}

bool ClapHostEventLoop::onMainThread()
{
    // Calls made during an audio call are refused even on the main thread, and each refusal counts
    // as a bad call. A missing loop in the callers returns false without counting.
    if (std::this_thread::get_id() == mainThread && ! ClapTestHost::inAudioCall)
        return true;

    ++badCalls;
    return false;
}

bool ClapHostEventLoop::registerFd (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags)
{
    auto* loop = self (host);

    if (loop == nullptr || ! loop->onMainThread())
        return false;

    // A negative fd, or one already registered, is refused and keeps its old flags.
    if (fd < 0 || loop->fds.count (fd) != 0)
    {
        ++loop->badCalls;
        return false;
    }

    loop->fds[fd] = flags;
    return true;
}

bool ClapHostEventLoop::modifyFd (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags)
{
    auto* loop = self (host);

    if (loop == nullptr || ! loop->onMainThread())
        return false;

    auto it = loop->fds.find (fd);

    if (it == loop->fds.end())
    {
        ++loop->badCalls;
        return false;
    }

    it->second = flags;
    return true;
}

bool ClapHostEventLoop::unregisterFd (const clap_host_t* host, int fd)
{
    auto* loop = self (host);

    if (loop == nullptr || ! loop->onMainThread())
        return false;

    if (loop->fds.erase (fd) == 0)
    {
        ++loop->badCalls;
        return false;
    }

    return true;
}

bool ClapHostEventLoop::registerTimer (const clap_host_t* host, std::uint32_t periodMs, clap_id* timerId)
{
    auto* loop = self (host);

    if (loop == nullptr || ! loop->onMainThread())
        return false;

    if (timerId == nullptr)
    {
        ++loop->badCalls;
        return false;
    }

    // Hosts may raise short periods; this one keeps 1 ms at least.
    const auto period = std::max<std::uint32_t> (1, periodMs);
    // Ids start at 1 and are never reused by one loop.
    const auto id = loop->nextTimerId++;
    loop->timers[id] = period;
    // The first tick is due one full period after registration.
    loop->timersDue[id] = Clock::now() + std::chrono::milliseconds (period);
    *timerId = id;
    return true;
}

bool ClapHostEventLoop::unregisterTimer (const clap_host_t* host, clap_id timerId)
{
    auto* loop = self (host);

    if (loop == nullptr || ! loop->onMainThread())
        return false;

    // The due time is dropped whether or not the id was known; only the timers map decides whether
    // the call was bad.
    loop->timersDue.erase (timerId);

    if (loop->timers.erase (timerId) == 0)
    {
        ++loop->badCalls;
        return false;
    }

    return true;
}

void ClapHostEventLoop::pumpFor (const clap_plugin_t* plugin, int milliseconds)
{
    pumpUntil (plugin, [] { return false; }, milliseconds);
}

bool ClapHostEventLoop::pumpTicks (const clap_plugin_t* plugin, int ticks, int timeoutMs)
{
    const int target = timerCallbacks + ticks;
    return pumpUntil (plugin, [&] { return timerCallbacks >= target; }, timeoutMs);
}

bool ClapHostEventLoop::pumpUntil (const clap_plugin_t* plugin, const std::function<bool()>& done, int timeoutMs)
{
    const auto* pluginFds = static_cast<const clap_plugin_posix_fd_support_t*> (
        plugin->get_extension (plugin, CLAP_EXT_POSIX_FD_SUPPORT));
    const auto* pluginTimers = static_cast<const clap_plugin_timer_support_t*> (
        plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT));

    const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        // done() is checked before the deadline, so a condition that already holds returns true
        // even with a timeout of 0.
        if (done())
            return true;

        const auto now = Clock::now();

        if (now >= end)
            return false;

        // Waking at least every 50 ms keeps done() rechecked when nothing is registered. Example:
        // 1000 ms left and a timer due in 20 ms gives a 20 ms wait.
        auto wakeUp = std::min (end, now + std::chrono::milliseconds (50));

        for (auto& [id, due] : timersDue)
            wakeUp = std::min (wakeUp, due);

        std::vector<pollfd> polled;

        for (auto& [fd, flags] : fds)
        {
            short events = 0;

            if ((flags & CLAP_POSIX_FD_READ) != 0)   events |= POLLIN;
            if ((flags & CLAP_POSIX_FD_WRITE) != 0)  events |= POLLOUT;

            polled.push_back ({ fd, events, 0 });
        }

        // Overdue timers clamp the wait to 0, so poll does not block.
        const auto waitMs = (int) std::max<long long> (0, std::chrono::duration_cast<std::chrono::milliseconds> (wakeUp - now).count());
        const int ready = poll (polled.data(), (nfds_t) polled.size(), waitMs);

        // On a poll timeout or error, or when the plug-in has no on_fd, ready fds are not
        // reported.
        if (ready > 0 && pluginFds != nullptr && pluginFds->on_fd != nullptr)
        {
            for (auto& p : polled)
            {
                // A callback may have unregistered a later fd.
                if (p.revents == 0 || fds.count (p.fd) == 0)
                    continue;

                clap_posix_fd_flags_t flags = 0;

                if ((p.revents & POLLIN) != 0)                          flags |= CLAP_POSIX_FD_READ;
                if ((p.revents & POLLOUT) != 0)                         flags |= CLAP_POSIX_FD_WRITE;
                // Error and hang-up are reported as CLAP_POSIX_FD_ERROR even though only read or
                // write was asked for.
                if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)  flags |= CLAP_POSIX_FD_ERROR;

                ++fdCallbacks;
                pluginFds->on_fd (plugin, p.fd, flags);
            }
        }

        const auto afterPoll = Clock::now();
        // Ids are gathered first because on_timer may register or unregister timers while this
        // runs.
        std::vector<clap_id> dueNow;

        for (auto& [id, due] : timersDue)
            if (due <= afterPoll)
                dueNow.push_back (id);

        for (auto id : dueNow)
        {
            auto it = timersDue.find (id);

            // An earlier callback in this pass may have unregistered this timer.
            if (it == timersDue.end())
                continue;

            // The next due time counts from afterPoll, not from the missed due time, so a late
            // loop fires one tick rather than a burst. Example: a 10 ms timer checked 35 ms late
            // fires once and is next due 10 ms after afterPoll.
            it->second = afterPoll + std::chrono::milliseconds (timers[id]);

            if (pluginTimers != nullptr && pluginTimers->on_timer != nullptr)
            {
                ++timerCallbacks;
                pluginTimers->on_timer (plugin, id);
            }
        }
    }
}
