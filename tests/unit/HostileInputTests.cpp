/*
 * Each test puts hostile content at a path the plugin reads, runs the reader, and then checks that
 * parameters, preferences, notifications and the bytes at the affected paths are unchanged. The
 * hostile content covers preset files, the Init preset, both settings files, the news cache and
 * the news server's reply. rowsFor turns the shared hostileDocuments and hostileFiles lists into
 * Rows that each write one case at a given path. The fixture resolves every path from
 * PluginSettings once its private data folder is ready. Each test ends by writing a plain file at
 * the same path and showing it does take effect, so the earlier "nothing changed" checks are not
 * passing merely because the reader ignores the path.
 */
#include <gtest/gtest.h>

#include "HostileInput.h"
#include "NewsTestServer.h"
#include "PluginNotifications.h"
#include "PluginSettings.h"
#include "PrivateDataFolder.h"
#include "ProductTestMain.h"
#include "TestProcessor.h"

#include <cstdlib>
#include <sys/time.h>

// Every door through which outside bytes reach the processor or the news checker, against
// documents that hurt JUCE's parser and against things that are not plain files: nothing
// crashes, blocks or stalls, and the parameters, preset path, locks, preferences and the
// files at the paths read are as they were. (The host's state and the clipboard have
// theirs in the CLAP and VST2 host tests and in ClipboardTests.)

namespace
{
    // The final checks of the preset tests expect Mix 0.9 from these attributes, a value different
    // from the 0.3 the preset test sets beforehand.
    constexpr const char* presetAttributes = "MidSide=\"1\" Diffusion=\"1\" Pitch=\"0\" Balance=\"0.1\" Mix=\"0.9\" Bypass=\"0\"";
    // Every PluginNotifications in these tests is built with this name.
    constexpr const char* feedName = "MurmelHostileTest";

    // For example, tag "X" with attributes a="1" gives the XML declaration line and then <X
    // a="1"/>, each followed by a newline.
    std::string validDocument (const std::string& tag, const std::string& attributes)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + tag + " " + attributes + "/>\n";
    }

    // Values come in getParameters order, so two vectors compare parameter by parameter.
    std::vector<float> valuesOf (MurmelProcessor& p)
    {
        std::vector<float> values;
        for (auto* parameter : p.getParameters())
            values.push_back (parameter->getValue());
        return values;
    }

    std::vector<float> defaultsOf (MurmelProcessor& p)
    {
        std::vector<float> values;
        for (auto* parameter : p.getParameters())
            values.push_back (parameter->getDefaultValue());
        return values;
    }

    std::string pathOf (const juce::String& path) { return path.toStdString(); }

    /** One thing to put where a file is read: a hostile document, or a hostile kind of file
        carrying a document the reader would otherwise take. */
    struct Row
    {
        std::string what;
        // Returns false when the case could not be made, and every caller asserts on that result.
        std::function<bool (const std::string& path)> make;
    };

    // Document rows clear the path and then write the text, and fail if either step fails. File
    // rows hand the valid document to the hostile kind of file, so the kind of file is the only
    // hostile part. The init-captures copy the text and the document into each lambda, so rows
    // outlive the loop variables. All callers here keep withFiles true.
    std::vector<Row> rowsFor (const std::string& tag, const std::string& attributes, bool withFiles = true)
    {
        std::vector<Row> rows;

        for (const auto& d : hostileDocuments (tag, attributes))
            rows.push_back ({ d.what, [text = d.text] (const std::string& p) { return removePath (p) && writeWhole (p, text); } });

        if (withFiles)
            for (const auto& f : hostileFiles())
                rows.push_back ({ f.what, [make = f.make, doc = validDocument (tag, attributes)] (const std::string& p) { return make (p, doc); } });

        return rows;
    }

    void makeRecent (const std::string& path)
    {
        // The link itself for links: the news check asks for its target's age.
        ::utimes (path.c_str(), nullptr);
    }

    /** The settings files hold known values: a read that took a hostile file for them, or a
        write that replaced them, shows. News off, so no check reaches the network. */
    void writeKnownSettings()
    {
        // ASSERT_TRUE in a void helper returns only from this helper; the calling test goes on,
        // with the failure recorded.
        vorlan::PluginSettings settings ("Murmel", "Quenlow");
        ASSERT_TRUE (writeWhole (pathOf (settings.getProductSettingsFile()),
                                 validDocument ("Murmel_GLOBAL_SETTINGS", "Brightness=\"0\" Contrast=\"0\" WindowSize=\"1.25\"")));
        ASSERT_TRUE (writeWhole (pathOf (settings.getGlobalSettingsFile()),
                                 validDocument ("QUENLOW_GLOBAL_SETTINGS", "QN-LHMouse=\"1\" QN-pn1=\"0\"")));
    }

    struct SettingsSnapshot
    {
        PathSnapshot product, global;

        // Both files are read at the moment of the call, so a snapshot taken after a row shows any
        // write made by the reader in between.
        static SettingsSnapshot take()
        {
            vorlan::PluginSettings settings ("Murmel", "Quenlow");
            return { PathSnapshot::of (pathOf (settings.getProductSettingsFile())),
                     PathSnapshot::of (pathOf (settings.getGlobalSettingsFile())) };
        }

        // Both files must match for the snapshots to be equal.
        bool operator== (const SettingsSnapshot& o) const { return product == o.product && global == o.global; }
    };
}

class HostileInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // dataFolder is a member and is built before SetUp runs. If it is not ready, the paths
        // below are never read and the test stops.
        ASSERT_TRUE (dataFolder.isReady());
        vorlan::PluginSettings settings ("Murmel", "Quenlow");
        presets = pathOf (settings.getPresetsFolder());
        productFile = pathOf (settings.getProductSettingsFile());
        globalFile = pathOf (settings.getGlobalSettingsFile());
        cacheFile = pathOf (settings.getNewsCacheFile());
    }

    void TearDown() override
    {
        // Steers any later news check to the refused address, then waits up to 2000 × 5 ms, about
        // 10 s, for downloads to drain. It does not fail if some remain.
        vorlan::PluginNotifications::setDefaultBaseAddress (refusedNewsAddress);

        for (int i = 0; i < 2000 && vorlan::PluginNotifications::getNumActiveDownloads() > 0; ++i)
            juce::Thread::sleep (5);
    }

    PrivateDataFolder dataFolder { "murmel-hostile" };
    std::string presets, productFile, globalFile, cacheFile;
};

//==============================================================================
TEST_F (HostileInput, PresetFilesChangeNothing)
{
    writeKnownSettings();
    auto p = makeProcessor();
    // Non-default values, so a load that reset parameters or applied the row would change the
    // comparison.
    p->mix->setValueNotifyingHost (0.3f);
    p->balance->setValueNotifyingHost (0.7f);
    p->bypass->setValueNotifyingHost (1.0f);
    p->setLockedParameters ({ "Pitch" });
    const auto before = valuesOf (*p);
    const auto settingsBefore = SettingsSnapshot::take();

    for (const auto& row : rowsFor ("Murmel_SETTINGS", presetAttributes))
    {
        SCOPED_TRACE (row.what);
        const auto path = presets + "/Hostile.qnp";
        ASSERT_TRUE (row.make (path));
        // Taken after the row is made, so the comparison catches a load that alters the file
        // itself.
        const auto fileBefore = PathSnapshot::of (path);

        p->loadPresetFile (juce::File (path));

        EXPECT_EQ (valuesOf (*p), before);
        EXPECT_EQ (p->getLockedParameters(), juce::StringArray ({ "Pitch" }));
        // A preset load takes the file's path, whatever the file holds.
        EXPECT_EQ (p->getCurrentPresetPath(), juce::String (path));
        EXPECT_TRUE (PathSnapshot::of (path) == fileBefore);
        EXPECT_TRUE (SettingsSnapshot::take() == settingsBefore);
        // The next row then starts from an empty path.
        ASSERT_TRUE (removePath (path));
    }

    // The same values in a plain file do load: the rows above could have changed them.
    const auto plain = presets + "/Plain.qnp";
    ASSERT_TRUE (writeWhole (plain, validDocument ("Murmel_SETTINGS", presetAttributes)));
    p->loadPresetFile (juce::File (plain));
    // 0.9 comes from presetAttributes and differs from the 0.3 set above.
    EXPECT_FLOAT_EQ (p->mix->getValue(), 0.9f);
}

TEST_F (HostileInput, InitPresetSetsNoDefault)
{
    writeKnownSettings();
    // Built before any Init.qnp exists.
    const auto reference = makeProcessor(); // no Init preset: the built-in defaults
    const auto builtIn = defaultsOf (*reference);
    const auto settingsBefore = SettingsSnapshot::take();
    const auto init = presets + "/Init.qnp";

    for (const auto& row : rowsFor ("Murmel_SETTINGS", presetAttributes))
    {
        SCOPED_TRACE (row.what);
        ASSERT_TRUE (row.make (init));
        const auto fileBefore = PathSnapshot::of (init);

        // A new processor for each row, built while Init.qnp holds that row.
        const auto p = makeProcessor();

        EXPECT_EQ (defaultsOf (*p), builtIn);
        EXPECT_EQ (valuesOf (*p), builtIn);
        EXPECT_TRUE (PathSnapshot::of (init) == fileBefore);
        EXPECT_TRUE (SettingsSnapshot::take() == settingsBefore);
    }

    // Clears whatever kind of file the last row left before writing a plain one.
    ASSERT_TRUE (removePath (init));
    ASSERT_TRUE (writeWhole (init, validDocument ("Murmel_SETTINGS", presetAttributes)));
    EXPECT_FLOAT_EQ (makeProcessor()->mix->getDefaultValue(), 0.9f);
}

TEST_F (HostileInput, ProductSettingsFileSetsNoPreference)
{
    writeKnownSettings();
    const auto globalBefore = PathSnapshot::of (globalFile);
    const auto keepAlive = makeProcessor(); // holds the graphics cache between the rows

    // The row replaces the known file. The expected 1.0, 0 and 0 are therefore neither the row's
    // 1.5, 0.3 and -0.2 nor the 1.25 written by writeKnownSettings.
    for (const auto& row : rowsFor ("Murmel_GLOBAL_SETTINGS", "Brightness=\"0.3\" Contrast=\"-0.2\" WindowSize=\"1.5\""))
    {
        SCOPED_TRACE (row.what);
        ASSERT_TRUE (row.make (productFile));
        const auto fileBefore = PathSnapshot::of (productFile);

        const auto p = makeProcessor();

        EXPECT_EQ (p->uiScale, 1.0);
        EXPECT_EQ (p->brightness, 0.0f);
        EXPECT_EQ (p->contrast, 0.0f);
        EXPECT_TRUE (PathSnapshot::of (productFile) == fileBefore);
        EXPECT_TRUE (PathSnapshot::of (globalFile) == globalBefore);
    }

    ASSERT_TRUE (removePath (productFile));
    ASSERT_TRUE (writeWhole (productFile, validDocument ("Murmel_GLOBAL_SETTINGS", "WindowSize=\"1.5\"")));
    // The plain file carries only WindowSize, and 1.5 shows it was read.
    EXPECT_EQ (makeProcessor()->uiScale, 1.5);
}

TEST_F (HostileInput, GlobalSettingsFileSetsNoPreference)
{
    writeKnownSettings();
    const auto productBefore = PathSnapshot::of (productFile);
    const auto keepAlive = makeProcessor();

    // The row asks for LHMouse and AccelerateGUI on, and the checks expect both off.
    for (const auto& row : rowsFor ("QUENLOW_GLOBAL_SETTINGS", "QN-LHMouse=\"1\" QN-AccelerateGUI=\"1\" QN-pn1=\"0\""))
    {
        SCOPED_TRACE (row.what);
        ASSERT_TRUE (row.make (globalFile));
        const auto fileBefore = PathSnapshot::of (globalFile);

        const auto p = makeProcessor();

        EXPECT_FALSE (p->leftHandedMouse);
        EXPECT_FALSE (p->accelerateGui);
        EXPECT_TRUE (PathSnapshot::of (globalFile) == fileBefore);
        EXPECT_TRUE (PathSnapshot::of (productFile) == productBefore);
    }

    ASSERT_TRUE (removePath (globalFile));
    ASSERT_TRUE (writeWhole (globalFile, validDocument ("QUENLOW_GLOBAL_SETTINGS", "QN-LHMouse=\"1\" QN-pn1=\"0\"")));
    // The plain file turns the left-handed mouse on, which every row failed to do.
    EXPECT_TRUE (makeProcessor()->leftHandedMouse);
}

//==============================================================================
namespace
{
    constexpr const char* feedAttributes = "latestVersion=\"9.0.0\" itemId=\"update-900#new\"";

    // Polls up to 3000 × 5 ms, about 15 s, and reports whether the thread stopped. A stuck check
    // then fails the test instead of hanging it.
    bool finishes (vorlan::PluginNotifications& news)
    {
        for (int i = 0; i < 3000 && news.isThreadRunning(); ++i)
            juce::Thread::sleep (5);

        return ! news.isThreadRunning();
    }
}

TEST_F (HostileInput, NewsCacheRaisesNothing)
{
    for (const auto& row : rowsFor ("QuenlowNews", feedAttributes))
    {
        SCOPED_TRACE (row.what);
        ASSERT_TRUE (row.make (cacheFile));
        // Gives the row's cache a current modification time before the check reads it.
        makeRecent (cacheFile);
        const auto fileBefore = PathSnapshot::of (cacheFile);
        // A sibling path that a dangling-link row can point at, snapshotted while it does not yet
        // exist.
        const auto danglingTarget = PathSnapshot::of (cacheFile + ".missing-target");

        {
            vorlan::PluginNotifications news (feedName);
            news.setBaseAddress (refusedNewsAddress);
            news.checkForNews();
            EXPECT_TRUE (finishes (news));
            EXPECT_EQ (news.getNumNotifications(), 0);
            EXPECT_FALSE (news.hasNewNotification());
        }

        EXPECT_TRUE (PathSnapshot::of (cacheFile) == fileBefore);
        // Nothing is made through a dangling link.
        EXPECT_TRUE (PathSnapshot::of (cacheFile + ".missing-target") == danglingTarget);
    }

    ASSERT_TRUE (removePath (cacheFile));
    ASSERT_TRUE (writeWhole (cacheFile, validDocument ("QuenlowNews", feedAttributes)));
    vorlan::PluginNotifications news (feedName);
    news.setBaseAddress (refusedNewsAddress);
    news.checkForNews();
    // One notification, from the plain cache's single item.
    EXPECT_EQ (news.getNumNotifications(), 1);
}

TEST_F (HostileInput, NewsReplyReplacesNothing)
{
    const auto body = juce::File::createTempFile ("hostile-reply");
    ::setenv ("MURMEL_NEWS_TEST_BODY", body.getFullPathName().toRawUTF8(), 1);
    NewsTestServer server;
    ASSERT_TRUE (server.isRunning());

    // Version 5.0.0, distinct from every feed written to the body file, so a kept cache can be
    // told apart by its title.
    const auto oldFeed = validDocument ("QuenlowNews", "latestVersion=\"5.0.0\" itemId=\"kept#new\"");

    // Only what fits the reply's limit reaches the parser at all.
    for (const auto& doc : hostileDocuments ("QuenlowNews", feedAttributes, vorlan::PluginNotifications::maxReplyBytes))
    {
        SCOPED_TRACE (doc.what);
        ASSERT_TRUE (writeWhole (body.getFullPathName().toStdString(), doc.text));
        // Rewritten each row, so every row starts from the same old feed.
        ASSERT_TRUE (writeWhole (cacheFile, oldFeed));
        const auto cacheBefore = PathSnapshot::of (cacheFile);

        vorlan::PluginNotifications news (feedName);
        news.setBaseAddress (server.base ("bodyfile"));
        news.checkForNews();
        ASSERT_TRUE (finishes (news));

        EXPECT_TRUE (PathSnapshot::of (cacheFile) == cacheBefore);
        ASSERT_EQ (news.getNumNotifications(), 1);
        // The one record still comes from the old cache, not from the row.
        EXPECT_TRUE (news.getRecords()[0].title.endsWith ("5.0.0"));
    }

    // A plain feed from the same route does replace the cache, and so does one that begins
    // with a UTF-8 byte-order mark.
    const std::pair<std::string, const char*> plainFeeds[] = {
        { validDocument ("QuenlowNews", feedAttributes), "9.0.0" },
        { "\xef\xbb\xbf" + validDocument ("QuenlowNews", "latestVersion=\"9.1.0\" itemId=\"update-910#new\""), "9.1.0" },
    };

    for (const auto& [feed, version] : plainFeeds)
    {
        SCOPED_TRACE (version);
        ASSERT_TRUE (writeWhole (body.getFullPathName().toStdString(), feed));
        vorlan::PluginNotifications news (feedName);
        news.setBaseAddress (server.base ("bodyfile"));
        news.checkForNews();
        ASSERT_TRUE (finishes (news));
        ASSERT_EQ (news.getNumNotifications(), 1);
        EXPECT_TRUE (news.getRecords()[0].title.endsWith (version));
    }

    // Only the temporary body file is deleted; the server stops when server goes out of scope.
    body.deleteFile();
}
