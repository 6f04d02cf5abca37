/*
 * Fills in the clap_host_t and its params and thread-check tables with static functions that find
 * this object again through host_data, so every call a plug-in makes back into the host lands on
 * one ClapTestHost and its counters. getExtension answers params, and thread-check when offered,
 * itself. Any other id goes to an attached event loop first and then to a GUI window. Thread roles
 * come from two things: the thread that built the object, and the thread_local inAudioCall flag
 * the harness sets around its audio calls.
 */
#include "ClapTestHost.h"
#include "ClapHostEventLoop.h"
#include "ClapHostGuiWindow.h"

#include <cstring>

// Per thread and false on every new thread, so only a thread that sets it itself counts as the
// audio thread.
thread_local bool ClapTestHost::inAudioCall = false;

ClapTestHost::ClapTestHost()
    : mainThread (std::this_thread::get_id())
{
    host.clap_version = CLAP_VERSION;
    // The back-pointer self() casts from; the object must stay at this address while the plug-in
    // holds the host, which the deleted copy operations help keep.
    host.host_data = this;
    host.name = "Murmel CLAP test host";
    host.vendor = "Quenlow";
    host.url = "";
    host.version = "1.0";
    host.get_extension = getExtension;
    host.request_restart = requestRestart;
    host.request_process = requestProcess;
    host.request_callback = requestCallback;

    params.rescan = paramsRescan;
    params.clear = paramsClear;
    params.request_flush = paramsRequestFlush;

    threadCheck.is_main_thread = isMainThread;
    threadCheck.is_audio_thread = isAudioThread;
}

ClapTestHost& ClapTestHost::self (const clap_host_t* host)
{
    return *static_cast<ClapTestHost*> (host->host_data);
}

const void* ClapTestHost::getExtension (const clap_host_t* host, const char* id)
{
    if (id == nullptr)
        return nullptr;

    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &self (host).params;

    // With thread-check withheld, the id still falls through to the event loop and window.
    if (std::strcmp (id, CLAP_EXT_THREAD_CHECK) == 0 && self (host).offersThreadCheck)
        return &self (host).threadCheck;

    if (auto* loop = self (host).eventLoop)
        if (auto* extension = loop->getExtension (id))
            return extension;

    if (auto* window = self (host).guiWindow)
        if (auto* extension = window->getExtension (id))
            return extension;

    return nullptr;
}

void ClapTestHost::paramsRescan (const clap_host_t* host, clap_param_rescan_flags)
{
    ++self (host).rescans;
}

void ClapTestHost::paramsRequestFlush (const clap_host_t* host)
{
    ++self (host).flushRequests;

    // Counted apart, so a test can tell flush requests made from inside a process call.
    if (inAudioCall)
        ++self (host).flushRequestsFromAudioThread;

    if (self (host).onRequestFlush)
        self (host).onRequestFlush();
}

bool ClapTestHost::isMainThread (const clap_host_t* host)
{
    // The creating thread stops being main while it is flagged as audio, so a harness may run
    // process calls on it and the two answers never both say true.
    return std::this_thread::get_id() == self (host).mainThread && ! inAudioCall;
}

bool ClapTestHost::isAudioThread (const clap_host_t*)
{
    return inAudioCall;
}
