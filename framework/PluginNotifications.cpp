#include "PluginNotifications.h"

#include "StringScrambler.h"
#include "RegularFileReader.h"
#include "XmlReader.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vorlan
{

namespace
{
    // The base address of the feed ("https://www.quenlow.example/news/"), scrambled.
    constexpr const char* scrambledBaseAddress = "nH9Lrdgu8TxlUzxTon1uW7cy1+sZ0rjlwqMu2iVlRjfT371";
    constexpr const char* scramblerKey = "Qn7pVx2";

    constexpr int maxRedirects = 5;

    /** Helpers still running, abandoned ones included, what their end is announced with, and
        their threads. Helpers may still be announcing their end while the process exits, so
        this is made once and never destroyed: a static would be torn down at exit under a
        helper's feet (and holds threads that may never be joined). */
    struct DownloadCount
    {
        struct Helper
        {
            std::thread thread;
            std::shared_ptr<std::atomic<bool>> done;
        };

        std::atomic<int> active { 0 };
        /** Checker threads from their start until their run() returns: a host that exits
            without destroying its plug-in leaves them running, and a thread still starting
            while exit destroys JUCE's statics races with that (JUCE keeps its per-thread
            record in one). The exit wait waits for them too. */
        std::atomic<int> checkers { 0 };
        /** Raised when the exit wait begins: no transfer starts any more, and checkers still
            running (a host that exits without destroying its plug-in) walk away from theirs. */
        std::atomic<bool> exiting { false };
        std::mutex mutex;
        std::condition_variable ended;
        std::vector<Helper> helpers; // under mutex
        bool exitWaitOver = false;   // under mutex: no helper may start after it
    };

    DownloadCount& downloads()
    {
        static auto* const count = new DownloadCount();
        return *count;
    }

    void downloadEnded()
    {
        auto& d = downloads();
        const std::lock_guard<std::mutex> lock (d.mutex);
        --d.active;
        d.ended.notify_all();
    }

    /** A checker thread counted (before it starts); false once the exit wait is over. */
    bool checkerStarting()
    {
        auto& d = downloads();
        const std::lock_guard<std::mutex> lock (d.mutex);

        if (d.exitWaitOver)
            return false;

        ++d.checkers;
        return true;
    }

    void checkerEnded()
    {
        auto& d = downloads();
        const std::lock_guard<std::mutex> lock (d.mutex);
        --d.checkers;
        d.ended.notify_all();
    }

    /** Runs the work on a helper thread, counted and listed from the moment it is made (under
        the lock the exit wait takes, so that wait never misses one). Helpers are kept joinable
        so that the exit wait can see them gone for good: a thread's per-thread data (OpenSSL's,
        for one) is freed after its function returns, and freed once more by the library's own
        clean-up at exit if that thread is still ending then. Helpers that ended are joined
        when the next one starts. False when no thread could be made, or the exit wait is over. */
    bool launchHelper (std::function<void()> work)
    {
        auto& d = downloads();
        auto done = std::make_shared<std::atomic<bool>> (false);
        std::vector<std::thread> ended;
        bool launched = false;

        {
            const std::lock_guard<std::mutex> lock (d.mutex);

            for (auto it = d.helpers.begin(); it != d.helpers.end();)
            {
                if (it->done->load())
                {
                    ended.push_back (std::move (it->thread));
                    it = d.helpers.erase (it);
                }
                else
                {
                    ++it;
                }
            }

            if (! d.exitWaitOver)
            {
                try
                {
                    d.helpers.reserve (d.helpers.size() + 1); // the push below cannot fail then

                    // Its last step takes this lock, so it cannot end before it is listed.
                    std::thread thread ([work = std::move (work), done]
                    {
                        work();
                        downloadEnded();
                        done->store (true);
                    });

                    d.helpers.push_back ({ std::move (thread), done });
                    ++d.active;
                    launched = true;
                }
                catch (const std::exception&)
                {
                }
            }
        }

        // Outside the lock, which their last step takes.
        for (auto& t : ended)
            t.join();

        return launched;
    }

    /** Runs at exit before the statics of JUCE's curl code and the TLS libraries' clean-up,
        which were all made before it was registered (see openLibcurl). Checkers still running
        walk away from their transfers, and abandoned transfers are cancelled and end within
        about a second: they are waited for, and once all have ended, their threads too.

        The wait is bounded: a cancel has to wait for a name lookup in progress (curl joins its
        resolver thread), and the system resolver may take 5 s and more. After the wait the
        process ends without them. Such a transfer never got past its lookup, so what its
        threads do when the lookup returns touches only the C library and memory that exit
        does not free: curl's resolver thread hands over its result (curl, which nothing
        cleans up, is never torn down), the cancel frees a handle that never connected (no TLS
        call), and the helper, blocked on that handle's lock meanwhile, finds its stream
        cancelled and ends. A curl that resolves on the transfer's own thread would carry it
        on into TLS instead: openLibcurl refuses such a curl. */
    void waitForDownloadsAtExit()
    {
        auto& d = downloads();
        std::vector<std::thread> threads;
        d.exiting.store (true);

        {
            std::unique_lock<std::mutex> lock (d.mutex);
            const bool allEnded = d.ended.wait_for (lock, std::chrono::milliseconds (PluginNotifications::processExitWaitMs),
                                                    [&d] { return d.active.load() == 0 && d.checkers.load() == 0; });
            d.exitWaitOver = true;

            if (! allEnded)
                return;

            for (auto& helper : d.helpers)
                threads.push_back (std::move (helper.thread));

            d.helpers.clear();
        }

        for (auto& t : threads)
            t.join();
    }

    /** JUCE opens libcurl itself when its first stream is made, under these names in this
        order, and takes these functions from it (juce_curl_Network.cpp). When it finds no
        library, or one without all of them, this version of JUCE does not fail the stream: it
        calls through a null table. So a download starts only when that open would succeed.
        The list is JUCE's: a JUCE update has to be checked against it. */
    static_assert (JUCE_VERSION == 0x070005, "the libcurl names and functions below are JUCE 7.0.5's; check them against this JUCE");
    constexpr const char* libcurlNames[] = { "libcurl.so", "libcurl.so.4", "libcurl.so.3" };
    constexpr const char* juceCurlFunctions[] = {
        "curl_easy_init", "curl_easy_setopt", "curl_easy_cleanup", "curl_easy_getinfo",
        "curl_multi_add_handle", "curl_multi_cleanup", "curl_multi_fdset", "curl_multi_info_read",
        "curl_multi_init", "curl_multi_perform", "curl_multi_remove_handle", "curl_multi_timeout",
        "curl_slist_append", "curl_slist_free_all", "curl_version_info"
    };

    /** Opens libcurl and makes it ready, once, on the thread that calls it first: the thread
        that makes a processor. Nothing of the news download starts without it; without
        libcurl the news check is simply off.

        - curl's global set-up runs here, and so do the set-ups of its TLS libraries (which
          register their own clean-up at exit). A helper never runs it: curl makes a handle
          without it once it has run, and nothing here cleans it up. Run by a helper, it
          could still be under way when the process exits and the TLS libraries' clean-up
          runs on the exiting thread.
        - JUCE keeps its curl lock and its handle on the library in statics that its first
          stream makes: a stream made (not connected) here makes them on this thread.
        - Then the exit wait is registered. Exit runs its handlers in the reverse order of
          their registration, so the wait runs before all of the above is torn down, and it
          covers every helper, which all start later.

        The library stays open (JUCE's own open then finds it). */
    bool openLibcurl()
    {
        static const bool ready = []
        {
            void* library = nullptr;

            for (auto name : libcurlNames)
                if ((library = ::dlopen (name, RTLD_LOCAL | RTLD_NOW)) != nullptr)
                    break;

            if (library == nullptr)
                return false;

            for (auto function : juceCurlFunctions)
                if (::dlsym (library, function) == nullptr)
                    return false;

            using VersionInfo = curl_version_info_data* (*) (CURLversion);
            using GlobalInit = CURLcode (*) (long);
            const auto versionInfo = reinterpret_cast<VersionInfo> (::dlsym (library, "curl_version_info"));
            const auto globalInit = reinterpret_cast<GlobalInit> (::dlsym (library, "curl_global_init"));

            // A lookup must run beside the transfer (curl's resolver thread, or c-ares), so
            // that a stalled one can be walked away from; see waitForDownloadsAtExit.
            const auto* info = versionInfo (CURLVERSION_NOW);

            if (info == nullptr || (info->features & CURL_VERSION_ASYNCHDNS) == 0)
                return false;

            if (globalInit == nullptr || globalInit (CURL_GLOBAL_DEFAULT) != CURLE_OK)
                return false;

            {
                const juce::WebInputStream statics (juce::URL ("http://127.0.0.1/"), false);
            }

            // JUCE's record of its threads is a static made on first use, by whichever thread
            // asks first: made here, it is torn down after the exit wait, not during it.
            (void) juce::Thread::getCurrentThread();

            return std::atexit (waitForDownloadsAtExit) == 0;
        }();

        return ready;
    }

    juce::CriticalSection defaultBaseLock;
    juce::String defaultBaseAddress;
    constexpr int exitPollMs = 5;

    /** The pieces of a dotted version as integers, read in one pass: each piece's leading
        integer as strtol reads it (blanks and a sign allowed, 0 without digits; a piece is
        never read past its dot, which strtol cannot take as part of a number). False, and
        no pieces, for a text longer than any version. */
    bool parseVersion (const juce::String& version, std::vector<long>& pieces)
    {
        pieces.clear();
        const char* const text = version.toRawUTF8();
        const auto length = ::strnlen (text, (size_t) PluginNotifications::maxVersionBytes + 1);

        if (length > (size_t) PluginNotifications::maxVersionBytes)
            return false;

        if (length == 0)
            return true;

        const char* const end = text + length;

        for (const char* piece = text;;)
        {
            // strtol saturates on overflow, so an absurdly long number cannot wrap around.
            pieces.push_back (std::strtol (piece, nullptr, 10));

            const auto* dot = static_cast<const char*> (std::memchr (piece, '.', (size_t) (end - piece)));

            if (dot == nullptr)
                return true;

            piece = dot + 1;
        }
    }
}

//==============================================================================
/** One transfer, shared by the checker's thread and the helper thread that blocks in the
    network calls. The checker may walk away (it was asked to exit); the helper then ends
    on its own within the transfer's time-outs and touches nothing but this. */
struct PluginNotifications::Download
{
    juce::WaitableEvent finished { true };
    std::atomic<bool> abandoned { false };

    /** Called by the checker when it walks away: JUCE's stream can be cancelled from
        another thread, which ends the helper's transfer at curl's next step (within about
        a second) instead of after the transfer's time-outs. The cancel itself can block for
        as long as a name lookup in progress takes (curl waits for its resolver thread), so
        it runs on a thread of its own, which keeps the transfer alive and is counted with
        the helpers; the checker only raises the flag. */
    static void abandon (const std::shared_ptr<Download>& download)
    {
        download->abandoned.store (true);

        // Without a thread the transfer ends within its own time-outs.
        launchHelper ([download] { download->cancelStream(); });
    }

    // Written by the helper before `finished` is signalled, read after it.
    bool succeeded = false;
    juce::MemoryBlock reply;

    static bool start (const std::shared_ptr<Download>& download, const juce::String& address, int timeOutMs)
    {
        return launchHelper ([download, address, timeOutMs]
        {
            download->perform (address, timeOutMs);
            download->finished.signal();
        });
    }

    void perform (const juce::String& address, int timeOutMs)
    {
        // The stream is made under the lock that the cancel takes, and only while the checker
        // still wants it and the process is not exiting: a helper that had not made its
        // stream yet then never touches curl, and one that had is cancelled.
        // (checkForNews started the checker only when libcurl was ready.)
        std::unique_ptr<juce::WebInputStream> stream;

        {
            const std::lock_guard<std::mutex> lock (streamMutex);

            if (abandoned.load() || downloads().exiting.load())
                return;

            // A POST without parameters, as JUCE's URL input stream sends it.
            stream = std::make_unique<juce::WebInputStream> (juce::URL (address), true);
            stream->withConnectionTimeout (timeOutMs);
            stream->withNumRedirectsToFollow (maxRedirects);
            activeStream = stream.get();
        }

        // The stream is gone when this returns: no later cancel may reach it.
        struct StreamRegistration
        {
            Download& download;
            ~StreamRegistration()
            {
                const std::lock_guard<std::mutex> lock (download.streamMutex);
                download.activeStream = nullptr;
            }
        };
        const StreamRegistration registration { *this };

        if (! stream->connect (nullptr) || stream->isError() || abandoned.load())
            return;

        // An error page is not a feed, whatever its body says.
        const auto status = stream->getStatusCode();

        if (status < 200 || status > 299)
            return;

        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) overallTimeOutMs;
        char buffer[4096];

        while (! abandoned.load())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return;

            const auto numRead = stream->read (buffer, (int) sizeof (buffer));

            if (numRead <= 0)
                break;

            reply.append (buffer, (size_t) numRead);

            if (reply.getSize() > (size_t) maxReplyBytes)
                return;
        }

        // A transfer cut short by a time-out or a dropped connection is not a reply.
        succeeded = ! abandoned.load() && ! stream->isError();
    }

private:
    void cancelStream()
    {
        const std::lock_guard<std::mutex> lock (streamMutex);

        if (activeStream != nullptr)
            activeStream->cancel();
    }

    std::mutex streamMutex;
    juce::WebInputStream* activeStream = nullptr;
};

//==============================================================================
PluginNotifications::PluginNotifications (const juce::String& feedNameToUse)
    : juce::Thread ("QuenlowPN"),
      feedName (feedNameToUse),
      settings (juce::String (JucePlugin_Name).removeCharacters (" "),
                juce::String (JucePlugin_Manufacturer).removeCharacters (" "))
{
    const juce::ScopedLock sl (defaultBaseLock);
    baseAddressOverride = defaultBaseAddress;
}

PluginNotifications::~PluginNotifications()
{
    // run() looks for the exit request every few milliseconds while the network works on
    // the helper thread; after a download it handles at most maxReplyBytes. So this wait
    // is short.
    signalThreadShouldExit();

    if (! waitForThreadToExit (exitWaitLimitMs))
    {
        // Only a stalled file system can keep it this long (the cache is being written or
        // read): the network calls and their cancel run on threads of their own. The thread
        // still runs on this object, and killing it could leave a lock held: it has to be
        // waited for.
        juce::Logger::writeToLog ("QuenlowPN: the news check is still busy with its cache file; waiting for it");
        waitForThreadToExit (-1);
    }
}

void PluginNotifications::setBaseAddress (const juce::String& plainAddress)
{
    baseAddressOverride = plainAddress;
}

void PluginNotifications::setDefaultBaseAddress (const juce::String& plainAddress)
{
    const juce::ScopedLock sl (defaultBaseLock);
    defaultBaseAddress = plainAddress;
}

int PluginNotifications::getNumActiveDownloads() noexcept
{
    return downloads().active.load();
}

void PluginNotifications::setConnectionTimeOutMs (int milliseconds)
{
    timeOutMs = juce::jmax (1, milliseconds);
}

juce::String PluginNotifications::getRequestAddress() const
{
    auto base = baseAddressOverride;

    if (base.isEmpty())
        base = StringScrambler (scramblerKey).process (scrambledBaseAddress, 1);

    return base + feedName + ".qnn";
}

juce::File PluginNotifications::getCacheFile() const
{
    if (cacheFile != juce::File())
        return cacheFile;

    const auto path = settings.getNewsCacheFile();
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

//==============================================================================
void PluginNotifications::checkForNews()
{
    {
        const juce::ScopedLock sl (recordsLock);
        records.clearQuick();
    }

    if (checkStarted)
        return;

    settings.loadGlobalSettings (true);
    settings.loadProductSettings (true);

    if (! settings.getGlobalBool (PluginSettings::keyNewsNotifications, true))
        return;

    checkStarted = true;
    cacheFile = getCacheFile();

    if (cacheFile.existsAsFile())
    {
        const auto age = juce::Time::getCurrentTime() - cacheFile.getLastModificationTime();

        if (age.inHours() <= maxCacheAgeHours)
            parseNewsCache();
    }
    else if (cacheFile != juce::File() && ! cacheFile.exists() && ! cacheFile.isSymbolicLink())
    {
        // Made only where nothing stands: a dangling link would make its target.
        cacheFile.create();
    }

    // libcurl (with its TLS libraries) is opened and set up here, on the thread that makes
    // the processor, never on a download helper; see openLibcurl. Without it there is
    // nothing to start.
    if (! openLibcurl() || ! checkerStarting())
        return;

    if (! startThread())
        checkerEnded();
}

void PluginNotifications::run()
{
    struct Counted
    {
        ~Counted() { checkerEnded(); }
    } counted;

    auto download = std::make_shared<Download>();

    if (! Download::start (download, getRequestAddress(), timeOutMs))
        return;

    while (! download->finished.wait (exitPollMs))
    {
        if (threadShouldExit() || downloads().exiting.load())
        {
            Download::abandon (download);
            return;
        }
    }

    if (threadShouldExit() || ! download->succeeded)
        return;

    handleReply (download->reply);
}

void PluginNotifications::handleReply (const juce::MemoryBlock& reply)
{
    // The reply is read as text up to its first zero byte.
    const auto* data = static_cast<const char*> (reply.getData());
    const auto length = reply.isEmpty() ? size_t (0) : ::strnlen (data, reply.getSize());

    auto feed = parseFeed (data, length);

    if (feed == nullptr || ! feed->hasTagName (feedTag))
        return; // not a feed: the last good one stays in the cache

    const auto text = juce::String::fromUTF8 (data, (int) length);

    if (text.containsIgnoreCase ("error"))
        return;

    if (threadShouldExit())
        return;

    cacheFile.replaceWithText (text, false, false, "\r\n");

    // A checker on its way out has no reader for the records.
    if (threadShouldExit())
        return;

    parseNewsCache();
}

std::unique_ptr<juce::XmlElement> PluginNotifications::parseFeed (const void* data, size_t numBytes)
{
    // Outside bytes: the reader's checks and limits apply (a byte-order mark is fine).
    return XmlReader::parseUtf8 (data, numBytes);
}

void PluginNotifications::parseNewsCache()
{
    juce::Array<NotificationRecord> parsed;
    bool raiseFlag = false;

    juce::MemoryBlock content;
    const auto file = getCacheFile();

    // Only a regular file of a feed's size is read: the cache's path may hold anything.
    if (RegularFileReader::readWhole (file, maxCacheBytes, content) && ! content.isEmpty())
    {
        const auto* data = static_cast<const char*> (content.getData());
        const auto feed = parseFeed (data, ::strnlen (data, content.getSize()));

        if (feed != nullptr && feed->hasTagName (feedTag))
        {
            const auto version = feed->getStringAttribute (versionAttribute);
            const auto id = feed->getStringAttribute (idAttribute);

            if (isNewerVersion (version, JucePlugin_VersionString))
            {
                parsed.add ({ updateTitle + version, updateText, accountPage, id });
                raiseFlag = id.contains (newItemMarker);
            }
        }
    }

    {
        const juce::ScopedLock sl (recordsLock);
        records.swapWith (parsed);
    }

    // Raised after the records are in place, so a window that sees the flag finds them.
    if (raiseFlag)
        newItemFlag.store (true);
}

int PluginNotifications::getNumNotifications() const
{
    const juce::ScopedLock sl (recordsLock);
    return records.size();
}

juce::Array<NotificationRecord> PluginNotifications::getRecords() const
{
    const juce::ScopedLock sl (recordsLock);
    return records;
}

bool PluginNotifications::isNewerVersion (const juce::String& version, const juce::String& reference)
{
    std::vector<long> a, b;

    // A text too long to be a version is no newer one.
    if (! parseVersion (version, a) || ! parseVersion (reference, b))
        return false;

    // The shorter list counts as padded with zeros.
    const auto count = std::max (a.size(), b.size());

    for (size_t i = 0; i < count; ++i)
    {
        const auto x = i < a.size() ? a[i] : 0L;
        const auto y = i < b.size() ? b[i] : 0L;

        if (x != y)
            return x > y;
    }

    return false;
}

} // namespace vorlan
