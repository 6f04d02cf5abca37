/*
 * Runs JUCE's Linux message loop from host callbacks on the main thread. JUCE's listener callback
 * tells the loop when its fd set changes, refreshFds mirrors that set into the fd-owning host's
 * registrations, and handleFd and dispatchRounds both drain a deferred change before running
 * messages and then flush the X event backlog. Clients are kept in attach order, and the first
 * with fd support owns every registration.
 */
#include "ClapJuceEventLoop.h"
#include "XEventBacklog.h"

#include <algorithm>

namespace juce
{
// JUCE's Linux message dispatch (juce_linux_Messaging.cpp); the plug-in clients
// of JUCE declare it the same way.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// The loop reaches into JUCE's internal Linux event loop, so the build stops on any other JUCE
// version.
static_assert (JUCE_VERSION == 0x70005,
               "The event loop drives JUCE 7.0.5's internal Linux event loop and message dispatch: "
               "check both against the new JUCE");

ClapJuceEventLoop::ClapJuceEventLoop()
{
    // From here on JUCE calls fdCallbacksChanged whenever it adds or removes an fd.
    juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
}

ClapJuceEventLoop::~ClapJuceEventLoop()
{
    juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
    // Fds are returned to their owning host when the last holder releases the loop.
    unregisterAllFds();
}

void ClapJuceEventLoop::makeCurrentThreadTheMessageThread()
{
    // Nothing is created: without a MessageManager there is no message thread to set.
    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
        if (! messageManager->isThisTheMessageThread())
            messageManager->setCurrentThreadAsMessageThread();
}

void ClapJuceEventLoop::attach (const clap_host_t* host, const clap_host_posix_fd_support_t* fdSupport)
{
    makeCurrentThreadTheMessageThread();
    // Not deduplicated; detach removes only the first entry for a host.
    clients.push_back ({ host, fdSupport });
    refreshFds();
}

void ClapJuceEventLoop::detach (const clap_host_t* host)
{
    auto it = std::find_if (clients.begin(), clients.end(), [host] (const Client& c) { return c.host == host; });

    if (it != clients.end())
        clients.erase (it);

    refreshFds();
}

void ClapJuceEventLoop::handleFd (int fd)
{
    makeCurrentThreadTheMessageThread();

    // exchange clears the flag and reads it in one step, so a change flagged from another thread
    // meanwhile is not lost.
    if (fdsChanged.exchange (false))
        refreshFds();

    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
    XEventBacklog::dispatch();
}

void ClapJuceEventLoop::dispatchPending()
{
    dispatchRounds (1);
}

void ClapJuceEventLoop::dispatchUntilQuiet()
{
    dispatchRounds (maxRoundsUntilQuiet);
}

void ClapJuceEventLoop::dispatchRounds (int maxRounds)
{
    makeCurrentThreadTheMessageThread();

    if (fdsChanged.exchange (false))
        refreshFds();

    for (int round = 0; round < maxRounds; ++round)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            break;

    XEventBacklog::dispatch();
}

void ClapJuceEventLoop::fdCallbacksChanged()
{
    // JUCE registers its fds on the message thread; anything else waits for the
    // next call from the host's main thread.
    if (juce::MessageManager::existsAndIsCurrentThread())
        refreshFds();
    else
        fdsChanged = true;
}

// The first client in attach order that has fd support, so ownership only moves when that client
// detaches.
const ClapJuceEventLoop::Client* ClapJuceEventLoop::chooseFdOwner() const noexcept
{
    for (auto& client : clients)
        if (client.fdSupport != nullptr)
            return &client;

    return nullptr;
}

void ClapJuceEventLoop::unregisterAllFds()
{
    if (fdOwner.fdSupport != nullptr)
        for (auto fd : registeredFds)
            fdOwner.fdSupport->unregister_fd (fdOwner.host, fd);

    registeredFds.clear();
    fdOwner = {};
}

void ClapJuceEventLoop::refreshFds()
{
    const auto* owner = chooseFdOwner();

    // A new owner, or none, means every fd is moved: all are unregistered from the old host before
    // any is registered with the new one.
    if (owner == nullptr || owner->host != fdOwner.host || owner->fdSupport != fdOwner.fdSupport)
    {
        unregisterAllFds();

        if (owner == nullptr)
            return;

        fdOwner = *owner;
    }

    auto wanted = juce::LinuxEventLoopInternal::getRegisteredFds();
    std::sort (wanted.begin(), wanted.end());

    // Example: registered {5, 7} and wanted {7, 9}: 5 is unregistered here and 9 registered below,
    // leaving {7, 9}.
    for (auto it = registeredFds.begin(); it != registeredFds.end();)
    {
        if (std::binary_search (wanted.begin(), wanted.end(), *it))
        {
            ++it;
            continue;
        }

        fdOwner.fdSupport->unregister_fd (fdOwner.host, *it);
        it = registeredFds.erase (it);
    }

    for (auto fd : wanted)
    {
        if (std::find (registeredFds.begin(), registeredFds.end(), fd) != registeredFds.end())
            continue;

        // A refused fd is still served by the timer's polling.
        if (fdOwner.fdSupport->register_fd (fdOwner.host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
            registeredFds.push_back (fd);
    }
}
