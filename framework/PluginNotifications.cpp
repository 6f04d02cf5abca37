#include "PluginNotifications.h"

#include "StringScrambler.h"
#include "RegularFileReader.h"
#include "XmlReader.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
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

    /** Helpers still running, abandoned ones included. */
    std::atomic<int> activeDownloads { 0 };
    std::mutex downloadsMutex;
    std::condition_variable downloadsEnded;
    std::once_flag exitWaitRegistered;

    void downloadEnded()
    {
        // Notified under the lock: the exit wait may destroy the condition once it returns.
        const std::lock_guard<std::mutex> lock (downloadsMutex);
        --activeDownloads;
        downloadsEnded.notify_all();
    }

    /** A transfer left behind may still be inside JUCE's curl code when the host process exits,
        and that code's lock is a static destroyed at exit. Abandoned transfers are cancelled and
        end within about a second: wait for them (bounded) before the statics go. */
    void waitForDownloadsAtExit()
    {
        std::unique_lock<std::mutex> lock (downloadsMutex);
        downloadsEnded.wait_for (lock, std::chrono::seconds (3), [] { return activeDownloads.load() == 0; });
    }

    juce::CriticalSection defaultBaseLock;
    juce::String defaultBaseAddress;
    constexpr int exitPollMs = 5;

    std::vector<juce::String> splitVersion (const juce::String& version)
    {
        std::vector<juce::String> pieces;

        if (version.isEmpty())
            return pieces;

        int start = 0;

        for (;;)
        {
            const auto dot = version.indexOfChar (start, '.');

            if (dot < 0)
            {
                pieces.push_back (version.substring (start));
                return pieces;
            }

            pieces.push_back (version.substring (start, dot));
            start = dot + 1;
        }
    }

    long leadingInteger (const juce::String& piece)
    {
        // strtol saturates on overflow, so an absurdly long number cannot wrap around.
        return std::strtol (piece.toRawUTF8(), nullptr, 10);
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
        a second) instead of after the transfer's time-outs. */
    void abandon()
    {
        const std::lock_guard<std::mutex> lock (streamMutex);
        abandoned.store (true);

        if (activeStream != nullptr)
            activeStream->cancel();
    }

    // Written by the helper before `finished` is signalled, read after it.
    bool succeeded = false;
    juce::MemoryBlock reply;

    static bool start (const std::shared_ptr<Download>& download, const juce::String& address, int timeOutMs)
    {
        ++activeDownloads;

        try
        {
            std::thread ([download, address, timeOutMs]
            {
                download->perform (address, timeOutMs);
                download->finished.signal();
                downloadEnded();
            }).detach();
            return true;
        }
        catch (const std::system_error&)
        {
            downloadEnded();
            return false;
        }
    }

    void perform (const juce::String& address, int timeOutMs)
    {
        // The stream (and with it curl and its TLS libraries) is made under the lock that
        // abandon() takes, and only while the checker still wants it: once the checker has
        // walked away (a processor going, perhaps the whole process exiting), a helper that
        // had not started yet never touches curl, and one that had has registered the exit
        // wait below, which then covers it.
        std::unique_ptr<juce::WebInputStream> stream;

        {
            const std::lock_guard<std::mutex> lock (streamMutex);

            if (abandoned.load())
                return;

            // A POST without parameters, as JUCE's URL input stream sends it.
            stream = std::make_unique<juce::WebInputStream> (juce::URL (address), true);

            // Registered once curl's statics exist (the stream made them), so it runs before
            // they are destroyed at exit.
            std::call_once (exitWaitRegistered, [] { std::atexit (waitForDownloadsAtExit); });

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
    // run() looks for the exit request every few milliseconds, also while the network
    // stalls, so this wait is short.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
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
    return activeDownloads.load();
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
    else if (cacheFile != juce::File())
    {
        cacheFile.create();
    }

    startThread();
}

void PluginNotifications::run()
{
    auto download = std::make_shared<Download>();

    if (! Download::start (download, getRequestAddress(), timeOutMs))
        return;

    while (! download->finished.wait (exitPollMs))
    {
        if (threadShouldExit())
        {
            download->abandon();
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
    parseNewsCache();
}

std::unique_ptr<juce::XmlElement> PluginNotifications::parseFeed (const void* data, size_t numBytes)
{
    // Refuses text that is not valid UTF-8, on which JUCE's parser reads past its buffer.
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
    auto a = splitVersion (version);
    auto b = splitVersion (reference);

    while (a.size() < b.size()) a.push_back ("0");
    while (b.size() < a.size()) b.push_back ("0");

    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto x = leadingInteger (a[i]);
        const auto y = leadingInteger (b[i]);

        if (x != y)
            return x > y;
    }

    return false;
}

} // namespace vorlan
