#pragma once

#include <juce_core/juce_core.h>

#include "PluginSettings.h"

#include <atomic>

namespace vorlan
{

/** One row of the news panel. */
struct NotificationRecord
{
    juce::String title;
    juce::String text;
    juce::String link;
    juce::String id;
};

/** The news and update checker: downloads the maker's news feed into a cache file on a
    thread of its own and, when the feed names a newer product version, keeps one
    notification record and may raise the new-item flag.

    checkForNews (message thread, once) reads a cache at most 36 hours old at once and
    starts the download. The download cannot hang its owner: the transfer has connection
    and low-speed time-outs, and the blocking network calls run on a helper that the
    checker abandons when it is asked to exit, so the destructor returns within a few
    milliseconds whatever the server does. A reply replaces the cache only when it is a
    successful, small, valid feed. libcurl is opened at run time, and set up by the first
    checkForNews, on the thread that makes the processor; without it there is no download,
    and nothing else changes.

    At exit, helpers still running are waited for, at most processExitWaitMs; a process whose
    download is stuck in a name lookup ends after that wait, and normally.

    The records and the flag cross threads: records are copied under a lock, the flag is
    atomic. */
class PluginNotifications : public juce::Thread
{
public:
    // Feed format: <QuenlowNews latestVersion="1.2.0" itemId="update-120#new"/>
    static constexpr const char* feedTag = "QuenlowNews";
    static constexpr const char* versionAttribute = "latestVersion";
    static constexpr const char* idAttribute = "itemId";
    /** An id holding this raises the new-item flag. */
    static constexpr const char* newItemMarker = "#new";
    static constexpr const char* accountPage = "https://www.quenlow.example/account/?source=pni";
    static constexpr const char* updateTitle = "New Version Available: v.";
    static constexpr const char* updateText = "Log in to your account to download the new version.";

    static constexpr double maxCacheAgeHours = 36.0;
    /** The longest version text compared, in bytes of UTF-8; a longer one is not newer.
        Versions are a few bytes ("1.10.2"); this leaves room for any sane scheme. */
    static constexpr int maxVersionBytes = 64;
    /** A feed is a few hundred bytes; anything larger is not one. */
    static constexpr int maxReplyBytes = 64 * 1024;
    /** The cache holds a reply with its line ends doubled at most. */
    static constexpr size_t maxCacheBytes = 2 * (size_t) maxReplyBytes;
    static constexpr int connectionTimeOutMs = 5000;
    static constexpr int overallTimeOutMs = 20000;
    /** How long the destructor waits for the checker's thread before it says so; see there. */
    static constexpr int exitWaitLimitMs = 2000;
    /** How long the process's exit waits for download helpers still running (cancelled ones
        end within about a second; only a stalled name lookup takes longer). */
    static constexpr int processExitWaitMs = 3000;

    explicit PluginNotifications (const juce::String& feedName);
    ~PluginNotifications() override;

    /** Reads a fresh cache and starts the download, when "QN-pn1" is on. Once per checker. */
    void checkForNews();
    void run() override;
    /** Reads the cache file into the records. */
    void parseNewsCache();

    int getNumNotifications() const;
    /** A copy of the records, safe while a download replaces them. */
    juce::Array<NotificationRecord> getRecords() const;
    bool hasNewNotification() const noexcept { return newItemFlag.load(); }
    void clearNewNotification() noexcept     { newItemFlag.store (false); }

    /** True when the dotted version text is newer than the reference: pieces compared
        left to right by their leading integers, the shorter list padded with zeros. A text
        longer than maxVersionBytes (either of them) is refused: not newer. */
    static bool isNewerVersion (const juce::String& version, const juce::String& reference);

    /** Fetches the feed from another base address (the feed name and ".qnn" follow);
        used by the tests' local server. Call before checkForNews. */
    void setBaseAddress (const juce::String& plainAddress);
    /** Every checker constructed afterwards fetches from this base address instead of the
        maker's site (empty: the built-in address again). For tests. */
    static void setDefaultBaseAddress (const juce::String& plainAddress);

    /** Transfers still running in this process, those of destroyed checkers included (they
        end within the time-outs). JUCE's network code uses process-wide locks, so a process
        should not end while one runs; tests wait for this to reach 0 before they exit. */
    static int getNumActiveDownloads() noexcept;

    /** The transfer's connection and low-speed time-out; call before checkForNews. */
    void setConnectionTimeOutMs (int milliseconds);

    /** The address the download requests. */
    juce::String getRequestAddress() const;
    juce::File getCacheFile() const;

private:
    struct Download;

    void handleReply (const juce::MemoryBlock& reply);
    static std::unique_ptr<juce::XmlElement> parseFeed (const void* data, size_t numBytes);

    juce::String feedName;
    PluginSettings settings;
    juce::File cacheFile;
    juce::String baseAddressOverride;
    int timeOutMs = connectionTimeOutMs;
    bool checkStarted = false;

    mutable juce::CriticalSection recordsLock;
    juce::Array<NotificationRecord> records;
    std::atomic<bool> newItemFlag { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginNotifications)
};

} // namespace vorlan
