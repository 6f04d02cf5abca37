#include <gtest/gtest.h>

#include "MessageLoopWaits.h"
#include "NewsTestServer.h"
#include "PluginNotifications.h"
#include "PluginSettings.h"
#include "PrivateDataFolder.h"
#include "ProductTestMain.h"
#include "TestProcessor.h"

#include <cstdlib>
#include <cstring>
#include <link.h>
#include <memory>

namespace
{
    constexpr const char* feedName = "MurmelNewsTest";
    const juce::String keptFeed = "<QuenlowNews latestVersion=\"5.0.0\" itemId=\"kept#new\"/>";
    const juce::String servedFeed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                    "<QuenlowNews latestVersion=\"9.0.0\" itemId=\"update-900#new\">\r\n"
                                    "</QuenlowNews>\r\n";

    juce::File cacheFile()
    {
        vorlan::PluginSettings settings ("Murmel", "Quenlow");
        return juce::File (settings.getNewsCacheFile());
    }

    /** Raw bytes, so that the tests can write what JUCE's text functions would mend. */
    void writeCache (const juce::String& text, double hoursOld)
    {
        const auto file = cacheFile();
        file.deleteFile();
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        }
        ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (hoursOld)));
    }

    juce::String cacheBytes()
    {
        juce::MemoryBlock data;
        cacheFile().loadFileAsData (data);
        return data.toString();
    }

    void setNewsSetting (bool on)
    {
        vorlan::PluginSettings settings ("Murmel", "Quenlow");
        settings.loadGlobalSettings (true);
        settings.setGlobalInt (vorlan::PluginSettings::keyNewsNotifications, on ? 1 : 0, true);
    }

    /** Waits for the download to end, reading the records and the flag all the while as a
        window would (the thread sanitizer build watches this hand-over). */
    bool waitForCheck (vorlan::PluginNotifications& news, int timeOutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeOutMs;

        while (news.isThreadRunning())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            for (auto& record : news.getRecords())
                EXPECT_TRUE (record.title.startsWith (vorlan::PluginNotifications::updateTitle));

            news.hasNewNotification();
            juce::Thread::sleep (1);
        }

        return true;
    }

    /** "2" followed by ".0" pieces up to the given length in bytes: newer than 1.1.2 as far
        as its pieces go. */
    juce::String longNewerVersion (int bytes)
    {
        juce::String version ("2");
        version.preallocateBytes ((size_t) bytes + 1);

        while (version.length() + 2 <= bytes)
            version << ".0";

        if (version.length() < bytes)
            version << "0";

        return version;
    }

    bool libcurlIsLoaded()
    {
        bool found = false;
        dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* result)
        {
            const auto* path = info->dlpi_name;
            const auto* slash = path != nullptr ? std::strrchr (path, '/') : nullptr;
            const auto* name = slash != nullptr ? slash + 1 : path;

            if (name != nullptr && std::strncmp (name, "libcurl", 7) == 0)
                *static_cast<bool*> (result) = true;
            return 0;
        }, &found);
        return found;
    }

    bool waitForRequest (const NewsTestServer& server, int count, int timeOutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeOutMs;

        while (server.requests().size() < count)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::Thread::sleep (2);
        }

        return true;
    }
}

//==============================================================================
/** Each case gets its own settings and news cache, and leaves the news address as the test
    main set it: a case that switches the news off or points processors at its server changes
    nothing for the cases after it in the same process. */
class News : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (dataFolder.isReady());
    }

    void TearDown() override
    {
        vorlan::PluginNotifications::setDefaultBaseAddress (refusedNewsAddress);

        // Transfers left behind end before the folder and its environment go away.
        for (int i = 0; i < 2000 && vorlan::PluginNotifications::getNumActiveDownloads() > 0; ++i)
            juce::Thread::sleep (5);
    }

private:
    PrivateDataFolder dataFolder { "murmel-news" };
};

TEST_F (News, VersionComparison)
{
    struct Case { const char* version; bool newer; };

    const Case cases[] = {
        { "1.1.3", true }, { "1.2", true }, { "2", true }, { "1.1.2.1", true }, { "1.10", true },
        { "1.1.2", false }, { "1.1.2.0", false }, { "1.1", false }, { "1.0.9", false },
        { "01.1.2", false }, { "1.1.2b", false }, { " 1.1.3", true }, { "+1.1.3", true },
        { "", false }, { ".", false }, { "1..2", false }, { "1.1.2.", false }, { "-1", false },
        { "abc", false }, { "99999999999999999999", true }, { "1.1.-3", false },
    };

    for (auto& c : cases)
        EXPECT_EQ (c.newer, vorlan::PluginNotifications::isNewerVersion (c.version, "1.1.2")) << c.version;
}

TEST_F (News, HostileVersionTexts)
{
    constexpr auto limit = vorlan::PluginNotifications::maxVersionBytes;
    static_assert (limit == 64, "the cases below are written for 64 bytes");

    struct Case { juce::String version; bool newer; };

    const Case cases[] = {
        // Huge numbers saturate as strtol reads them, and never wrap around.
        { "-99999999999999999999", false }, { "1.1.99999999999999999999", true },
        { "1.1.2.99999999999999999999", true }, { "1.99999999999999999999.0", true },
        { "1.1.-99999999999999999999", false },
        // Empty pieces count as 0.
        { "..", false }, { ".2", false }, { "1..3", false }, { "1.1.2..1", true }, { "1.1.2...", false },
        // Non-digits: only the leading integer of a piece counts.
        { "v2", false }, { "1.x.5", false }, { "1.1.3-beta", true }, { "1.1.\t3", true },
        { "1.1.2\n", false }, { juce::String::fromUTF8 ("\xef\xbc\x92.0"), false }, // a full-width 2
        { "1.1.+3", true }, { "1.1. -3", false },
        // Up to the limit every piece is compared, the last one too.
        { longNewerVersion (limit), true },
        { "1.1.2" + juce::String::repeatedString (".", limit - 6) + "1", true },
        { "1.1.2" + juce::String::repeatedString (".", limit - 5), false },
        { juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), limit / 2), false },
        // Longer texts are refused, whatever they hold.
        { longNewerVersion (limit + 1), false },
        { juce::String::repeatedString ("9", limit + 1), false },
        { "2" + juce::String::repeatedString (".", 1000), false },
        { "1.1.2" + juce::String::repeatedString (".", limit - 5) + "1", false },
        { "2" + juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), limit / 2), false },
    };

    for (auto& c : cases)
        EXPECT_EQ (c.newer, vorlan::PluginNotifications::isNewerVersion (c.version, "1.1.2"))
            << c.version.substring (0, 80) << " (" << c.version.getNumBytesAsUTF8() << " bytes)";

    // A reference too long to compare gives no notice either.
    EXPECT_FALSE (vorlan::PluginNotifications::isNewerVersion ("2", longNewerVersion (limit + 1)));
    EXPECT_TRUE (vorlan::PluginNotifications::isNewerVersion ("3", longNewerVersion (limit)));
}

TEST_F (News, VersionOf64KilobytesInAFreshCacheIsRefused)
{
    const auto version = longNewerVersion (64 * 1024);
    ASSERT_EQ (64 * 1024, (int) version.getNumBytesAsUTF8());
    EXPECT_FALSE (vorlan::PluginNotifications::isNewerVersion (version, "1.1.2"));

    // As a construction meets it: a fresh cache, read at once, gives no record.
    writeCache ("<QuenlowNews latestVersion=\"" + version + "\" itemId=\"huge#new\"/>", 1.0);
    NewsTestServer server;
    ASSERT_TRUE (server.isRunning());
    vorlan::PluginNotifications news (feedName);
    news.setBaseAddress (server.base ("stall"));
    news.checkForNews();
    EXPECT_EQ (0, news.getNumNotifications());
    EXPECT_FALSE (news.hasNewNotification());
}

TEST_F (News, DefaultAddressIsTheMakersSite)
{
    vorlan::PluginNotifications::setDefaultBaseAddress ({}); // the test main points it elsewhere
    vorlan::PluginNotifications news (feedName);
    EXPECT_EQ (juce::String ("https://www.quenlow.example/news/") + feedName + ".qnn", news.getRequestAddress());
}

TEST_F (News, RepliesReplaceTheCacheOnlyWhenTheyAreFeeds)
{
    NewsTestServer server;
    ASSERT_TRUE (server.isRunning());

    const juce::String oldFeed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                 "<QuenlowNews latestVersion=\"1.1.2\" itemId=\"update-112#new\"/>\r\n";

    struct Case { const char* route; juce::String cacheAfter; bool record; };

    const Case cases[] = {
        { "feed", servedFeed, true },
        { "redirect", servedFeed, true },
        { "old", oldFeed, false },         // a feed of the current version: cached, no record
        { "notfound", keptFeed, false },    // 404 whose body is a feed
        { "servererror", keptFeed, false }, // 500 whose body is a feed
        { "huge", keptFeed, false },        // 10 MB
        { "notxml", keptFeed, false },
        { "badutf8", keptFeed, false },     // cut off inside a UTF-8 sequence
        { "errorword", keptFeed, false },   // a feed holding "Error"
        { "missing", keptFeed, false },     // 404 "not here"
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.route);
        writeCache (keptFeed, 40.0); // too old to be read at start: records come from the download

        vorlan::PluginNotifications news (feedName);
        news.setBaseAddress (server.base (c.route));
        news.checkForNews();
        EXPECT_EQ (0, news.getNumNotifications());
        ASSERT_TRUE (waitForCheck (news, 20000));

        EXPECT_EQ (c.cacheAfter, cacheBytes());

        const auto records = news.getRecords();

        if (c.record)
        {
            ASSERT_EQ (1, records.size());
            EXPECT_EQ (juce::String ("New Version Available: v.9.0.0"), records[0].title);
            EXPECT_EQ (juce::String ("Log in to your account to download the new version."), records[0].text);
            EXPECT_EQ (juce::String ("https://www.quenlow.example/account/?source=pni"), records[0].link);
            EXPECT_EQ (juce::String ("update-900#new"), records[0].id);
            EXPECT_TRUE (news.hasNewNotification());
        }
        else
        {
            EXPECT_EQ (0, records.size());
            EXPECT_FALSE (news.hasNewNotification());
        }
    }

    // One POST per check, with the feed name and ".qnn" after the base address.
    const auto requests = server.requests();
    EXPECT_TRUE (requests.contains (juce::String ("POST /feed/") + feedName + ".qnn")) << requests.joinIntoString (", ");
    EXPECT_TRUE (requests.contains (juce::String ("POST /redirect/") + feedName + ".qnn"));
    EXPECT_TRUE (requests.contains (juce::String ("GET /feed/") + feedName + ".qnn")); // after the 302
}

TEST_F (News, CacheAgeDecidesTheReadAtStart)
{
    NewsTestServer server;
    ASSERT_TRUE (server.isRunning());

    struct Case { double hoursOld; int recordsAtStart; };

    for (auto c : { Case { 35.0, 1 }, Case { 37.0, 0 } })
    {
        SCOPED_TRACE (c.hoursOld);
        writeCache (keptFeed, c.hoursOld);

        // The stalling server keeps the download from ending during the test.
        vorlan::PluginNotifications news (feedName);
        news.setBaseAddress (server.base ("stall"));
        news.checkForNews();

        EXPECT_EQ (c.recordsAtStart, news.getNumNotifications());
        EXPECT_EQ (c.recordsAtStart == 1, news.hasNewNotification());
        EXPECT_TRUE (news.isThreadRunning()); // a fresh cache does not spare the download
    }

    // No cache: created empty, the download still starts.
    cacheFile().deleteFile();
    vorlan::PluginNotifications news (feedName);
    news.setBaseAddress (server.base ("stall"));
    news.checkForNews();
    EXPECT_TRUE (cacheFile().existsAsFile());
    EXPECT_EQ (0, cacheFile().getSize());
    EXPECT_EQ (0, news.getNumNotifications());
    EXPECT_TRUE (news.isThreadRunning());
}

TEST_F (News, SettingOffStartsNoThreadAndReadsNothing)
{
    NewsTestServer server;
    ASSERT_TRUE (server.isRunning());
    setNewsSetting (false);
    cacheFile().deleteFile();

    vorlan::PluginNotifications news (feedName);
    news.setBaseAddress (server.base ("stall"));
    news.checkForNews();

    EXPECT_FALSE (news.isThreadRunning()); // a started check would stall here
    EXPECT_FALSE (cacheFile().exists());
    EXPECT_EQ (0, news.getNumNotifications());

    // A fresh cache with a newer version is not read either.
    writeCache (keptFeed, 1.0);
    vorlan::PluginNotifications second (feedName);
    second.checkForNews();
    EXPECT_EQ (0, second.getNumNotifications());
    EXPECT_FALSE (second.hasNewNotification());
    EXPECT_FALSE (second.isThreadRunning());
}

TEST_F (News, UnreachableServerKeepsCacheAndRecords)
{
    writeCache (keptFeed, 1.0);

    vorlan::PluginNotifications news (feedName);
    news.setBaseAddress ("http://127.0.0.1:1/"); // refused at once
    news.checkForNews();
    ASSERT_TRUE (waitForCheck (news, 10000));

    EXPECT_EQ (keptFeed, cacheBytes());
    ASSERT_EQ (1, news.getNumNotifications());
    EXPECT_EQ (juce::String ("New Version Available: v.5.0.0"), news.getRecords()[0].title);
}

TEST_F (News, StallingServerTimesOutOnItsOwn)
{
    NewsTestServer server;
    ASSERT_TRUE (server.isRunning());

    for (auto route : { "stall", "trickle" })
    {
        SCOPED_TRACE (route);
        writeCache (keptFeed, 40.0);

        vorlan::PluginNotifications news (feedName);
        news.setBaseAddress (server.base (route));
        news.setConnectionTimeOutMs (1000);
        news.checkForNews();

        // Low-speed limit: under 100 bytes a second for a second ends the transfer.
        EXPECT_TRUE (waitForCheck (news, waitCeilingMs));
        EXPECT_EQ (keptFeed, cacheBytes());
        EXPECT_EQ (0, news.getNumNotifications());
    }
}

TEST_F (News, DestroyingTheCheckerMidDownloadIsPrompt)
{
    NewsTestServer server;
    ASSERT_TRUE (server.isRunning());

    for (auto route : { "stall", "trickle" })
    {
        SCOPED_TRACE (route);
        const auto before = server.requests().size();
        auto news = std::make_unique<vorlan::PluginNotifications> (feedName);
        news->setBaseAddress (server.base (route));
        news->checkForNews();
        ASSERT_TRUE (waitForRequest (server, before + 1, waitCeilingMs));
        juce::Thread::sleep (50); // well inside the transfer

        const auto start = juce::Time::getMillisecondCounterHiRes();
        news.reset();
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

        // Prompt against what it would be otherwise (the transfer's time-outs, 5 s and more),
        // with room for a busy machine.
        EXPECT_LT (elapsed, 2000.0);

        // The transfer left behind is cancelled, not run to its time-outs (5 s and more):
        // nothing of it may still run when a host exits soon after.
        const auto cancelStart = juce::Time::getMillisecondCounterHiRes();
        while (vorlan::PluginNotifications::getNumActiveDownloads() > 0
               && juce::Time::getMillisecondCounterHiRes() - cancelStart < 10000.0)
            juce::Thread::sleep (5);
        EXPECT_EQ (vorlan::PluginNotifications::getNumActiveDownloads(), 0);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - cancelStart, 3000.0);
    }
}

TEST_F (News, FlagIsRaisedByEveryMarkedParseAndLoweredOnlyByTheWindow)
{
    writeCache (keptFeed, 1.0);
    vorlan::PluginNotifications news (feedName);

    news.parseNewsCache();
    EXPECT_TRUE (news.hasNewNotification());
    news.clearNewNotification();
    EXPECT_FALSE (news.hasNewNotification());
    news.parseNewsCache();
    EXPECT_TRUE (news.hasNewNotification());

    // A parse that finds nothing leaves the flag alone.
    writeCache ("<QuenlowNews latestVersion=\"1.0\" itemId=\"x#new\"/>", 1.0);
    news.parseNewsCache();
    EXPECT_EQ (0, news.getNumNotifications());
    EXPECT_TRUE (news.hasNewNotification());

    // Newer without the marker: a record, no flag.
    news.clearNewNotification();
    writeCache ("<QuenlowNews latestVersion=\"1.1.3\" itemId=\"plain\"/>", 1.0);
    news.parseNewsCache();
    EXPECT_EQ (1, news.getNumNotifications());
    EXPECT_FALSE (news.hasNewNotification());

    // Bad cache contents give no record.
    for (auto text : { "", "not xml", "<Other latestVersion=\"9\"/>", "<QuenlowNews latestVersion=\"9\" itemId=\"\xec" })
    {
        cacheFile().replaceWithData (text, std::strlen (text));
        news.parseNewsCache();
        EXPECT_EQ (0, news.getNumNotifications()) << text;
    }
}

TEST_F (News, ProcessorChecksAtTheEndOfConstruction)
{
    NewsTestServer server;
    ASSERT_TRUE (server.isRunning());
    vorlan::PluginNotifications::setDefaultBaseAddress (server.base ("feed"));

    auto processor = makeProcessor();
    ASSERT_NE (processor, nullptr);
    ASSERT_TRUE (waitForCheck (*processor->notifications, 20000));

    EXPECT_EQ (1, processor->notifications->getNumNotifications());
    EXPECT_TRUE (processor->notifications->hasNewNotification());
    EXPECT_TRUE (server.requests().contains ("POST /feed/murmel-news.qnn"));
}

TEST_F (News, DestroyingTheProcessorMidDownloadIsPrompt)
{
    NewsTestServer server;
    ASSERT_TRUE (server.isRunning());
    vorlan::PluginNotifications::setDefaultBaseAddress (server.base ("stall"));

    // A second processor keeps the shared graphics cache alive, so that the time measured is
    // the processor's own teardown and not the release of the process-wide images.
    auto keeper = makeProcessor();
    auto processor = makeProcessor();
    ASSERT_NE (processor, nullptr);
    ASSERT_TRUE (waitForRequest (server, 2, waitCeilingMs));
    EXPECT_TRUE (processor->notifications->isThreadRunning());

    const auto start = juce::Time::getMillisecondCounterHiRes();
    processor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0); // the server stalls for an hour
}

//==============================================================================
/** Run by ctest with libcurl hidden from the process (tests/common/network_faults_preload.c),
    as on a machine without it; skipped elsewhere. */
class NewsWithoutLibcurl : public News
{
protected:
    void SetUp() override
    {
        News::SetUp();

        if (std::getenv ("MURMEL_EXPECT_NO_LIBCURL") == nullptr)
            GTEST_SKIP() << "runs with libcurl hidden (ctest: NewsWithoutLibcurl.*)";
    }
};

TEST_F (NewsWithoutLibcurl, CheckIsOffAndTheProcessorWorks)
{
    // libcurl is opened on demand only: nothing loaded it with the program.
    ASSERT_FALSE (libcurlIsLoaded());

    NewsTestServer server;
    ASSERT_TRUE (server.isRunning());
    writeCache (keptFeed, 40.0);

    {
        vorlan::PluginNotifications news (feedName);
        news.setBaseAddress (server.base ("feed"));
        news.checkForNews();
        ASSERT_TRUE (waitForCheck (news, 10000));
        EXPECT_EQ (0, news.getNumNotifications());
        EXPECT_FALSE (news.hasNewNotification());
    }

    // A processor is made, runs and goes as usual; its check is off too.
    vorlan::PluginNotifications::setDefaultBaseAddress (server.base ("feed"));
    auto processor = makeProcessor();
    ASSERT_NE (processor, nullptr);
    ASSERT_TRUE (waitForCheck (*processor->notifications, 10000));
    EXPECT_EQ (0, processor->notifications->getNumNotifications());
    processor.reset();

    EXPECT_EQ (0, server.requests().size()) << server.requests().joinIntoString (", ");
    EXPECT_EQ (keptFeed, cacheBytes());
    EXPECT_FALSE (libcurlIsLoaded());
}

/** Run by ctest with a name server that takes 3 s to look up "slow-lookup.invalid"
    (tests/common/network_faults_preload.c); skipped elsewhere. */
class NewsWithSlowLookup : public News
{
protected:
    void SetUp() override
    {
        News::SetUp();

        if (std::getenv ("MURMEL_EXPECT_SLOW_LOOKUP") == nullptr)
            GTEST_SKIP() << "runs with a slow name lookup (ctest: NewsWithSlowLookup.*)";
    }
};

TEST_F (NewsWithSlowLookup, DestroyingTheCheckerWhileItsAddressResolvesIsPrompt)
{
    // curl waits for a lookup in progress when its transfer is cancelled: that wait must
    // not fall on the thread that destroys the checker.
    auto news = std::make_unique<vorlan::PluginNotifications> (feedName);
    news->setBaseAddress ("http://slow-lookup.invalid/");
    news->checkForNews();
    juce::Thread::sleep (300); // well inside the lookup
    ASSERT_TRUE (news->isThreadRunning());

    const auto start = juce::Time::getMillisecondCounterHiRes();
    news.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1500.0); // the lookup has 2.7 s to go
}
