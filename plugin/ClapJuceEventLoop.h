#pragma once

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "clap/host.h"
#include "clap/ext/posix-fd-support.h"

#include <atomic>
#include <cstddef>
#include <vector>

// Runs JUCE's Linux message loop on the host's main thread while any editor of
// this library is open (hosts give plug-ins no thread of their own for it).
// JUCE's file descriptors (its message queue, the X display) are handed to the
// posix-fd-support of the first attached host that offers it; the host then
// calls handleFd when one is ready. Each attached host's timer calls
// dispatchPending, which also serves hosts without fd support and X events
// already read off the socket. Shared by every instance; all calls come from
// the host's main thread, which becomes JUCE's message thread.
class ClapJuceEventLoop final : private juce::LinuxEventLoopInternal::Listener
{
public:
    ClapJuceEventLoop();
    ~ClapJuceEventLoop() override;

    // fdSupport may be null: that host only drives the loop through its timer.
    void attach (const clap_host_t* host, const clap_host_posix_fd_support_t* fdSupport);
    void detach (const clap_host_t* host);

    // The editors attached now (of every instance of this library).
    std::size_t numClients() const noexcept { return clients.size(); }

    void handleFd (int fd);

    // A timer tick: every fd that is ready gets its callback once (JUCE's message
    // queue runs the messages waiting now), so a message that keeps posting others
    // cannot hold the host's main thread: what they post runs in the next call.
    void dispatchPending();

    // Runs messages until none is waiting, at most maxRoundsUntilQuiet rounds: for
    // the last editor's close, after which nobody runs them.
    void dispatchUntilQuiet();

    static void makeCurrentThreadTheMessageThread();

    static constexpr int maxRoundsUntilQuiet = 64;

private:
    struct Client
    {
        const clap_host_t* host = nullptr;
        const clap_host_posix_fd_support_t* fdSupport = nullptr;
    };

    void dispatchRounds (int maxRounds);
    void fdCallbacksChanged() override;
    void refreshFds();
    void unregisterAllFds();
    const Client* chooseFdOwner() const noexcept;

    std::vector<Client> clients;
    Client fdOwner;
    std::vector<int> registeredFds;

    // Set when JUCE's fd set changed on a thread that may not call the host.
    std::atomic<bool> fdsChanged { false };

    JUCE_DECLARE_NON_COPYABLE (ClapJuceEventLoop)
};
