/*
 * Runs the settings store against a throw-away folder: where its data folder lands for each
 * environment, which folders and files its getters create, how typed values load, save and
 * round-trip, and how broken or blocked files are handled. Each test gets a fresh root under the
 * temp folder with XDG_DATA_HOME and HOME pointing into it, and ScopedEnvironmentVariable restores
 * both afterwards. The store keeps an in-memory copy of a product file and a maker-wide file.
 * Loads re-read the files from disk, while typed setters change the copy and write only when told
 * to. Tests therefore often check a second instance or the raw file.
 */
#include <gtest/gtest.h>

#include "PluginSettings.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using vorlan::PluginSettings;

namespace
{

/** Sets or unsets one environment variable and puts the old value back afterwards. */
class ScopedEnvironmentVariable
{
public:
    // Remembers the value present at construction, if any, so the destructor can tell a set
    // variable from an unset one.
    explicit ScopedEnvironmentVariable (const char* variableName) : name (variableName)
    {
        if (const char* value = std::getenv (name))
            previous = std::string (value);
    }

    // Undoes whatever set() and unset() did during the test, including removing a variable that
    // did not exist before.
    ~ScopedEnvironmentVariable()
    {
        if (previous.has_value())
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

    // setenv copies the string, so the buffer from toRawUTF8 may go away after the call.
    void set (const juce::String& value) { setenv (name, value.toRawUTF8(), 1); }
    void unset()                         { unsetenv (name); }

private:
    // Points at a string literal supplied by the fixture, which outlives this object.
    const char* name;
    std::optional<std::string> previous;
};

/** Every test gets its own root folder, with XDG_DATA_HOME and HOME pointing inside it. */
class PluginSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Named by process: test processes run in parallel, and one's TearDown must not
        // remove another's folder.
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("murmel-settings-test-" + juce::String ((int) getpid()), {}, false);
        // The store creates all its folders under this root, so TearDown can remove everything at
        // once.
        ASSERT_TRUE (root.createDirectory().wasOk());
        // Both variables are set for every test; tests that need other values call set or unset
        // again.
        xdgDataHome.set (root.getChildFile ("xdg").getFullPathName());
        home.set (root.getChildFile ("home").getFullPathName());
    }

    void TearDown() override { root.deleteRecursively(); }

    // The expected data folder while XDG_DATA_HOME is root/xdg; rows that change the variable
    // compute their own.
    juce::File dataFolder() const        { return root.getChildFile ("xdg/Quenlow"); }
    juce::File productFile() const       { return dataFolder().getChildFile ("Settings/Murmel.qns"); }
    juce::File globalFile() const        { return dataFolder().getChildFile ("Settings/Quenlow.qns"); }

    // The first argument names the product and the second the maker. Product files and subfolders
    // use the first; the maker-wide file and the data folder use the second.
    static PluginSettings makeSettings() { return PluginSettings ("Murmel", "Quenlow"); }

    static void writeFile (const juce::File& file, const juce::String& text)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        // An ASSERT inside a void helper returns from the helper only, not from the calling test.
        ASSERT_TRUE (file.replaceWithText (text));
    }

    static std::unique_ptr<juce::XmlElement> readXml (const juce::File& file)
    {
        // Returns null for a missing or malformed file, which tests check before reading
        // attributes.
        return juce::parseXML (file);
    }

    // Lists names in stored order, so comparisons also check ordering.
    static juce::StringArray attributeNames (const juce::XmlElement& element)
    {
        juce::StringArray names;

        for (int i = 0; i < element.getNumAttributes(); ++i)
            names.add (element.getAttributeName (i));

        return names;
    }

    juce::File root;
    ScopedEnvironmentVariable xdgDataHome { "XDG_DATA_HOME" };
    ScopedEnvironmentVariable home { "HOME" };
};

} // namespace

//==============================================================================
TEST_F (PluginSettingsTest, DataFolderFollowsEnvironment)
{
    struct Row
    {
        const char* label;
        std::optional<juce::String> xdg;
        std::optional<juce::String> homeValue;
        juce::String expectedBelowRoot;
    };

    // Every row builds its paths from the root, so each expected folder stays inside the test's
    // own tree.
    const auto r = root.getFullPathName();

    // An XDG value that is empty or only blanks counts as unset, and the store falls back to
    // HOME/.local/share.
    const std::vector<Row> rows {
        { "XDG set",                       r + "/x",   r + "/h", "x/Quenlow" },
        { "XDG blanks only, HOME set",     " \t ",     r + "/h", "h/.local/share/Quenlow" },
        { "XDG empty, HOME set",           "",         r + "/h", "h/.local/share/Quenlow" },
        { "XDG unset, HOME set",           std::nullopt, r + "/h", "h/.local/share/Quenlow" },
        // The check ignores surrounding blanks but the value itself is used untrimmed.
        { "XDG with trailing blank",       r + "/y ",  r + "/h", "y /Quenlow" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);

        // Each row sets both variables afresh rather than relying on the fixture's values.
        if (row.xdg) xdgDataHome.set (*row.xdg); else xdgDataHome.unset();
        if (row.homeValue) home.set (*row.homeValue); else home.unset();

        const auto expected = root.getChildFile (row.expectedBelowRoot);
        // getDataFolder also creates the folder, which the next check confirms.
        EXPECT_EQ (makeSettings().getDataFolder(), expected.getFullPathName());
        EXPECT_TRUE (expected.isDirectory());
    }
}

TEST_F (PluginSettingsTest, DataFolderWithoutEnvironmentUsesUsersHome)
{
    xdgDataHome.unset();
    home.unset();

    // With HOME unset juce::File expands "~" from the password database.
    const auto userHome = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    ASSERT_NE (userHome, juce::File());

    // This writes into the real home folder: remove afterwards what was not there before.
    const juce::File chain[] { userHome.getChildFile (".local/share/Quenlow"),
                               userHome.getChildFile (".local/share"),
                               userHome.getChildFile (".local") };
    // Records which of the three levels already existed, so cleanup removes only folders this test
    // created, and only while they are empty.
    bool existedBefore[3];

    for (int i = 0; i < 3; ++i)
        existedBefore[i] = chain[i].exists();

    const auto path = makeSettings().getDataFolder();
    // Checked before cleanup, since cleanup may remove the folder.
    const bool created = chain[0].isDirectory();

    // Goes from the deepest folder up, so an emptied child is gone before its parent is checked
    // for emptiness.
    for (int i = 0; i < 3; ++i)
        if (! existedBefore[i] && chain[i].isDirectory()
                && chain[i].findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty())
            chain[i].deleteFile();

    EXPECT_EQ (path, chain[0].getFullPathName());
    EXPECT_TRUE (created);
}

TEST_F (PluginSettingsTest, DataFolderLinkIsFollowedByEveryPath)
{
    struct Row { const char* label; juce::String linkTarget; };

    // A relative target resolves against the folder holding the link, root/xdg, so ../real is the
    // same root/real as in the absolute row.
    const std::vector<Row> rows {
        { "absolute target", root.getChildFile ("real").getFullPathName() },
        { "relative target", "../real" }, // relative to the link's folder, root/xdg
    };

    const auto target = root.getChildFile ("real");

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        // Removes the previous row's target and link so each row starts without either.
        target.deleteRecursively();
        dataFolder().deleteFile();
        ASSERT_TRUE (target.createDirectory().wasOk());
        ASSERT_TRUE (dataFolder().getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (juce::File::createSymbolicLink (dataFolder(), row.linkTarget, true));

        auto settings = makeSettings();
        // Every path is reported below the resolved target, not below the link's own path.
        EXPECT_EQ (settings.getDataFolder(), target.getFullPathName());
        EXPECT_EQ (settings.getPresetsFolder(), target.getChildFile ("Presets/Murmel").getFullPathName());
        EXPECT_EQ (settings.getNewsCacheFile(), target.getChildFile ("Temp/News/Murmel.qnn").getFullPathName());
        EXPECT_EQ (settings.getProductSettingsFile(), target.getChildFile ("Settings/Murmel.qns").getFullPathName());

        // Passing true saves at once, and the write lands inside the target.
        settings.setProductDouble (PluginSettings::keyWindowSize, 1.25, true);
        auto written = readXml (target.getChildFile ("Settings/Murmel.qns"));
        ASSERT_NE (written, nullptr);
        EXPECT_DOUBLE_EQ (written->getDoubleAttribute (PluginSettings::keyWindowSize), 1.25);
        EXPECT_TRUE (dataFolder().isSymbolicLink()) << "the link itself is left as it is";
    }
}

TEST_F (PluginSettingsTest, PathsBelowDataFolderAndWhichAreCreated)
{
    struct Row
    {
        const char* label;
        // get calls one path getter, and belowData is where that path should sit under the data
        // folder. createsIt and createsParent say whether the call should leave that path, or its
        // parent, as a folder.
        std::function<juce::String (PluginSettings&)> get;
        const char* belowData;
        bool createsIt;
        bool createsParent;
    };

    // The default samples folder is only named, never created. The getters for files create the
    // parent folder but never the file.
    const std::vector<Row> rows {
        { "presets",          [] (PluginSettings& s) { return s.getPresetsFolder(); },          "Presets/Murmel",      true,  true },
        { "default samples",  [] (PluginSettings& s) { return s.getDefaultSamplesFolder(); },   "Samples/Murmel",      false, false },
        { "samples",          [] (PluginSettings& s) { return s.getSamplesFolder(); },          "Samples/Murmel",      true,  true },
        { "settings",         [] (PluginSettings& s) { return s.getSettingsFolder(); },         "Settings",            true,  true },
        { "shared languages", [] (PluginSettings& s) { return s.getLanguagesFolder (true); },   "Languages",           true,  true },
        { "languages",        [] (PluginSettings& s) { return s.getLanguagesFolder (false); },  "Languages/Murmel",    true,  true },
        { "temp",             [] (PluginSettings& s) { return s.getTempFolder(); },             "Temp",                true,  true },
        { "news",             [] (PluginSettings& s) { return s.getNewsFolder(); },             "Temp/News",           true,  true },
        { "product settings", [] (PluginSettings& s) { return s.getProductSettingsFile(); },    "Settings/Murmel.qns", false, true },
        { "global settings",  [] (PluginSettings& s) { return s.getGlobalSettingsFile(); },     "Settings/Quenlow.qns", false, true },
        { "news cache",       [] (PluginSettings& s) { return s.getNewsCacheFile(); },          "Temp/News/Murmel.qnn", false, true },
    };

    int rowIndex = 0;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);

        // A fresh data folder per row, so one row's folders don't hide another's.
        const auto data = root.getChildFile ("row" + juce::String (rowIndex++)).getChildFile ("Quenlow");
        // XDG_DATA_HOME is set to the parent of data, and the store appends the maker name to
        // reach data itself.
        xdgDataHome.set (data.getParentDirectory().getFullPathName());

        auto settings = makeSettings();
        const auto expected = data.getChildFile (row.belowData);

        EXPECT_EQ (row.get (settings), expected.getFullPathName());
        EXPECT_EQ (expected.isDirectory(), row.createsIt);
        EXPECT_FALSE (expected.existsAsFile());
        EXPECT_EQ (expected.getParentDirectory().isDirectory(), row.createsParent);
        // Every getter creates the data folder, even when its own path is not created.
        EXPECT_TRUE (data.isDirectory());
    }
}

//==============================================================================
TEST_F (PluginSettingsTest, MissingFilesAreCreatedEmptyAndSaveOnlySetKeys)
{
    auto settings = makeSettings();

    // Loading a missing file creates it with zero bytes and returns an empty element with the
    // product's root name.
    auto* product = settings.loadProductSettings (true);
    ASSERT_NE (product, nullptr);
    EXPECT_EQ (product->getTagName(), "Murmel_GLOBAL_SETTINGS");
    EXPECT_EQ (product->getNumAttributes(), 0);
    EXPECT_TRUE (productFile().existsAsFile());
    EXPECT_EQ (productFile().getSize(), 0);

    // Typed getters return the given default for absent keys and add nothing to the copy.
    EXPECT_DOUBLE_EQ (settings.getProductDouble (PluginSettings::keyWindowSize, 1.0), 1.0);
    EXPECT_EQ (settings.getProductString (PluginSettings::keyCustomSamplesPath, {}), juce::String());
    EXPECT_TRUE (settings.getGlobalBool (PluginSettings::keyNewsNotifications, true));
    EXPECT_FALSE (settings.getGlobalBool (PluginSettings::keyLeftHandedMouse, false));
    // The first typed global access loads the maker-wide file, which creates it just as the
    // product load did.
    EXPECT_TRUE (globalFile().existsAsFile()) << "the first typed access loads the file";

    // false keeps the change in memory only.
    settings.setProductDouble (PluginSettings::keyWindowSize, 1.5, false);
    EXPECT_EQ (productFile().getSize(), 0) << "nothing is written without saveNow";

    // The save returns true when the write succeeds, and the file starts with the XML declaration.
    EXPECT_TRUE (settings.saveProductSettings());
    EXPECT_TRUE (productFile().loadFileAsString().startsWith ("<?xml"));

    auto writtenProduct = readXml (productFile());
    ASSERT_NE (writtenProduct, nullptr);
    EXPECT_EQ (writtenProduct->getTagName(), "Murmel_GLOBAL_SETTINGS");
    // Only the key set since loading is written.
    EXPECT_EQ (attributeNames (*writtenProduct), juce::StringArray ("WindowSize"));
    EXPECT_DOUBLE_EQ (writtenProduct->getDoubleAttribute ("WindowSize"), 1.5);

    // Booleans go through the int setter as 0 / 1.
    settings.setGlobalInt (PluginSettings::keyLeftHandedMouse, 1, true);

    auto writtenGlobal = readXml (globalFile());
    ASSERT_NE (writtenGlobal, nullptr);
    // The maker-wide root name is in upper case, unlike the product root.
    EXPECT_EQ (writtenGlobal->getTagName(), "QUENLOW_GLOBAL_SETTINGS");
    EXPECT_EQ (attributeNames (*writtenGlobal), juce::StringArray ("QN-LHMouse"));
    EXPECT_EQ (writtenGlobal->getStringAttribute ("QN-LHMouse"), "1");

    // A new store reads both files from disk and sees the saved values.
    auto other = makeSettings();
    EXPECT_TRUE (other.getGlobalBool (PluginSettings::keyLeftHandedMouse, false));
    EXPECT_DOUBLE_EQ (other.getProductDouble (PluginSettings::keyWindowSize, 1.0), 1.5);
}

TEST_F (PluginSettingsTest, TypedAccessRoundTrips)
{
    {
        auto writer = makeSettings();
        // Quotes and angle brackets must survive XML escaping and reading back.
        writer.setProductString ("Name", "a \"quoted\" <text>", false);
        writer.setProductInt ("Count", -7, false);
        writer.setProductInt ("Flag", 1, false);
        writer.setProductDouble ("Ratio", 0.125, false);
        EXPECT_TRUE (writer.saveProductSettings());

        writer.setGlobalString ("Name", "global", false);
        writer.setGlobalInt ("Count", 42, false);
        writer.setGlobalDouble ("Ratio", -0.5, false);
        // This call's result is not checked; the reader below shows the values were written.
        writer.saveGlobalSettings();
    }

    auto reader = makeSettings();
    EXPECT_EQ (reader.getProductString ("Name", {}), "a \"quoted\" <text>");
    EXPECT_EQ (reader.getProductInt ("Count", 0), -7);
    EXPECT_DOUBLE_EQ (reader.getProductDouble ("Ratio", 0.0), 0.125);
    // 1 reads as true and -7 as false, so this is not a plain nonzero test. A missing key returns
    // the default.
    EXPECT_TRUE (reader.getProductBool ("Flag", false));
    EXPECT_FALSE (reader.getProductBool ("Count", true));
    EXPECT_TRUE (reader.getProductBool ("Missing", true));
    EXPECT_EQ (reader.getGlobalString ("Name", {}), "global");
    EXPECT_EQ (reader.getGlobalInt ("Count", 0), 42);
    EXPECT_DOUBLE_EQ (reader.getGlobalDouble ("Ratio", 0.0), -0.5);
    EXPECT_EQ (reader.getGlobalInt ("Missing", 3), 3);
}

TEST_F (PluginSettingsTest, SortedLoadOrdersAttributesIgnoringCaseAndDropsChildren)
{
    writeFile (productFile(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<Murmel_GLOBAL_SETTINGS b=\"2\" A=\"1\" c=\"3\" Ba=\"4\"><child x=\"1\"/></Murmel_GLOBAL_SETTINGS>\n");

    auto settings = makeSettings();

    // false loads the file as it is, with attributes in file order.
    auto* unsorted = settings.loadProductSettings (false);
    EXPECT_EQ (attributeNames (*unsorted), juce::StringArray ("b", "A", "c", "Ba"));

    // true re-reads the file, sorts attributes by name ignoring case, and drops child elements.
    auto* sorted = settings.loadProductSettings (true);
    // Ignoring case puts "b" before "Ba"; a plain comparison would not.
    EXPECT_EQ (attributeNames (*sorted), juce::StringArray ("A", "b", "Ba", "c"));
    EXPECT_EQ (sorted->getStringAttribute ("b"), "2");
    EXPECT_EQ (sorted->getNumChildElements(), 0);

    // The sorted copy is what gets saved, so the written text lists the attributes in the same
    // order.
    ASSERT_TRUE (settings.saveProductSettings());

    const auto text = productFile().loadFileAsString();
    // Each search includes the leading space and the opening quote, so " b=" does not match inside
    // Ba.
    const auto a = text.indexOf (" A=\""), b = text.indexOf (" b=\""), ba = text.indexOf (" Ba=\""),
               c = text.indexOf (" c=\"");
    EXPECT_GE (a, 0);
    EXPECT_LT (a, b);
    EXPECT_LT (b, ba);
    EXPECT_LT (ba, c);
    EXPECT_FALSE (text.contains ("child"));
}

TEST_F (PluginSettingsTest, ForeignRootNameIsKept)
{
    // A root named other than the product's root name is read like any other.
    writeFile (productFile(), "<?xml version=\"1.0\"?>\n<Other WindowSize=\"1.5\"/>\n");

    auto settings = makeSettings();
    EXPECT_DOUBLE_EQ (settings.getProductDouble (PluginSettings::keyWindowSize, 1.0), 1.5);

    // The save keeps the file's own root name and its existing attributes beside the new one.
    settings.setProductDouble (PluginSettings::keyBrightness, 0.25, true);

    auto written = readXml (productFile());
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getTagName(), "Other");
    EXPECT_DOUBLE_EQ (written->getDoubleAttribute ("WindowSize"), 1.5);
    EXPECT_DOUBLE_EQ (written->getDoubleAttribute ("Brightness"), 0.25);
}

//==============================================================================
TEST_F (PluginSettingsTest, CustomSamplesPathIsCutAtDoubleBarAndSavedBack)
{
    const auto custom = root.getChildFile ("mine");
    // Everything from the first || on is dropped; the part before it is kept.
    writeFile (productFile(), "<Murmel_GLOBAL_SETTINGS WindowSize=\"1.5\" CustomSamplesPath=\""
                                  + custom.getFullPathName() + "||legacy||more\"/>");

    auto settings = makeSettings();
    // Reading the value cuts it at the double bar and writes the cut value back to the file at
    // once, keeping the other attributes.
    EXPECT_EQ (settings.getCustomSamplesPath(), custom.getFullPathName());

    auto written = readXml (productFile());
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getStringAttribute ("CustomSamplesPath"), custom.getFullPathName());
    EXPECT_DOUBLE_EQ (written->getDoubleAttribute ("WindowSize"), 1.5);

    // A custom folder is handed out as it is, never created.
    EXPECT_EQ (settings.getSamplesFolder(), custom.getFullPathName());
    // The folder is neither created nor checked for existence.
    EXPECT_FALSE (custom.exists());
    EXPECT_FALSE (dataFolder().getChildFile ("Samples").exists());
}

TEST_F (PluginSettingsTest, CustomSamplesPathIsReadFromDiskAndLinkFollowed)
{
    auto holder = makeSettings();
    // Asked while the file holds no such key, so holder keeps an in-memory copy without it.
    EXPECT_EQ (holder.getCustomSamplesPath(), juce::String());

    const auto real = root.getChildFile ("real-samples");
    const auto link = root.getChildFile ("samples-link");
    ASSERT_TRUE (real.createDirectory().wasOk());
    ASSERT_TRUE (juce::File::createSymbolicLink (link, real.getFullPathName(), true));

    // Written by another instance while holder keeps its older copy.
    makeSettings().setProductString (PluginSettings::keyCustomSamplesPath, link.getFullPathName(), true);
    // Time and text of the file after the other instance's save, to show that holder writes
    // nothing below.
    const auto before = productFile().getLastModificationTime();
    const auto textBefore = productFile().loadFileAsString();

    // holder returns the newer value, so this getter reads the file from disk rather than its held
    // copy.
    EXPECT_EQ (holder.getCustomSamplesPath(), link.getFullPathName());
    // The samples folder follows the link to the real folder.
    EXPECT_EQ (holder.getSamplesFolder(), real.getFullPathName());
    EXPECT_EQ (productFile().loadFileAsString(), textBefore) << "a clean value is not written back";
    // Any rewrite would change the modification time, even with the same text.
    EXPECT_EQ (productFile().getLastModificationTime(), before);
}

TEST_F (PluginSettingsTest, ReloadBeforeWritingCarriesOtherInstancesKeys)
{
    auto window = makeSettings();
    auto processor = makeSettings();

    // Both start with a copy of the (empty) file.
    EXPECT_DOUBLE_EQ (window.getProductDouble (PluginSettings::keyWindowSize, 1.0), 1.0);
    EXPECT_DOUBLE_EQ (processor.getProductDouble (PluginSettings::keyWindowSize, 1.0), 1.0);

    // Reloading before the change makes the held copy match the file, so the save keeps keys saved
    // by others.
    processor.loadProductSettings (true);
    processor.setProductDouble (PluginSettings::keyBrightness, 0.25, false);
    ASSERT_TRUE (processor.saveProductSettings());

    window.loadProductSettings (true);
    window.setProductDouble (PluginSettings::keyWindowSize, 1.5, false);
    // window's reload picked up Brightness from processor's save, so both keys end up in the file.
    ASSERT_TRUE (window.saveProductSettings());

    {
        auto written = readXml (productFile());
        ASSERT_NE (written, nullptr);
        EXPECT_DOUBLE_EQ (written->getDoubleAttribute ("Brightness"), 0.25);
        EXPECT_DOUBLE_EQ (written->getDoubleAttribute ("WindowSize"), 1.5);
    }

    // Without the reload the held copy wins and the other key is lost.
    processor.setProductDouble (PluginSettings::keyContrast, -0.25, true);

    // processor's copy dates from before window's save, so saving it removes WindowSize from the
    // file.
    auto written = readXml (productFile());
    ASSERT_NE (written, nullptr);
    EXPECT_FALSE (written->hasAttribute ("WindowSize"));
    EXPECT_DOUBLE_EQ (written->getDoubleAttribute ("Contrast"), -0.25);
}

//==============================================================================
TEST_F (PluginSettingsTest, MalformedFileReadsAsEmptyElement)
{
    struct Row { const char* label; const char* text; };

    // Each row breaks the file differently: cut off inside a quoted value, a declaration only, no
    // XML at all, an unclosed child, or bytes that are not text.
    const std::vector<Row> rows {
        { "open quote",     "<?xml version=\"1.0\"?>\n<Murmel_GLOBAL_SETTINGS WindowSize=\"1.5" },
        { "declaration only", "<?xml version=\"1.0\"?>\n" },
        { "not xml",        "WindowSize=1.5\n" },
        { "unclosed child", "<Murmel_GLOBAL_SETTINGS WindowSize=\"1.5\"><a></Murmel_GLOBAL_SETTINGS>" },
        { "binary",         "\x01\x02\xff\xfe<" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);

        // Each row runs against the product file and then the maker-wide file, each time with a
        // fresh store.
        for (const bool global : { false, true })
        {
            const auto file = global ? globalFile() : productFile();
            const juce::String rootName (global ? "QUENLOW_GLOBAL_SETTINGS" : "Murmel_GLOBAL_SETTINGS");
            writeFile (file, row.text);
            // The exact bytes before loading, to compare with the copy kept later.
            juce::MemoryBlock original;
            ASSERT_TRUE (file.loadFileAsData (original));

            auto settings = makeSettings();
            // Whatever the file held, the load returns an empty element with the expected root
            // name, never null.
            auto* element = global ? settings.loadGlobalSettings (true) : settings.loadProductSettings (true);
            ASSERT_NE (element, nullptr);
            EXPECT_EQ (element->getTagName(), rootName);
            EXPECT_EQ (element->getNumAttributes(), 0);

            if (global)
            {
                // No key from the broken file is read, so the default comes out.
                EXPECT_EQ (settings.getGlobalInt ("WindowSize", 7), 7);
                settings.setGlobalInt (PluginSettings::keyAccelerateGui, 1, true);
            }
            else
            {
                EXPECT_DOUBLE_EQ (settings.getProductDouble ("WindowSize", 1.0), 1.0);
                settings.setProductDouble (PluginSettings::keyContrast, 0.25, true);
            }

            // The next save replaces the broken contents with a valid file, and keeps them
            // beside it as they were.
            auto written = readXml (file);
            ASSERT_NE (written, nullptr);
            EXPECT_EQ (written->getTagName(), rootName);
            EXPECT_EQ (written->getNumAttributes(), 1);

            juce::MemoryBlock kept;
            // The kept copy's name is the file's full path with unreadableFileSuffix appended.
            ASSERT_TRUE (juce::File (file.getFullPathName() + PluginSettings::unreadableFileSuffix).loadFileAsData (kept));
            EXPECT_TRUE (kept == original) << "the refused file is kept unchanged";
        }
    }
}

TEST_F (PluginSettingsTest, RefusedFileIsKeptOnceBesideTheFirstSaveThatReplacesIt)
{
    const auto file = productFile();
    const juce::File kept (file.getFullPathName() + PluginSettings::unreadableFileSuffix);
    // Builds a file that fails to parse only because of the trailing &.
    const auto broken = [] (const char* value)
    {
        // One stray byte, as a hand edit leaves it.
        return juce::String ("<Murmel_GLOBAL_SETTINGS Brightness=\"") + value + "\" WindowSize=\"1.5\"/>&";
    };

    writeFile (file, broken ("0.25"));
    auto settings = makeSettings();
    // The whole file is refused, so WindowSize=1.5 inside it is not read.
    EXPECT_DOUBLE_EQ (settings.getProductDouble (PluginSettings::keyWindowSize, 1.0), 1.0);
    EXPECT_TRUE (settings.isProductFileUnreadable());

    // The first save keeps the file; later saves leave that copy alone.
    settings.setProductDouble (PluginSettings::keyContrast, 0.5, true);
    EXPECT_EQ (kept.loadFileAsString(), broken ("0.25"));
    // The flag clears once the save has kept the refused file and written a valid one.
    EXPECT_FALSE (settings.isProductFileUnreadable());
    settings.setProductDouble (PluginSettings::keyContrast, 0.75, true);
    // This save finds a readable file and leaves the kept copy alone.
    EXPECT_EQ (kept.loadFileAsString(), broken ("0.25"));
    EXPECT_DOUBLE_EQ (makeSettings().getProductDouble (PluginSettings::keyContrast, 0.0), 0.75);

    // A file broken again later takes that one place: one copy, never one per save.
    writeFile (file, broken ("0.5"));
    // Reloading meets the newly broken file and sets the flag again.
    settings.loadProductSettings (true);
    settings.setProductDouble (PluginSettings::keyContrast, 0.25, true);
    EXPECT_EQ (kept.loadFileAsString(), broken ("0.5"));
    // Counts files in the settings folder that match the suffix pattern; one means the new copy
    // replaced the old one.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, juce::String ("*") + PluginSettings::unreadableFileSuffix + "*"), 1);

    // A file that reads well, or is missing, is never copied.
    kept.deleteFile();
    // The file reads well now, so this save must not make a copy.
    settings.setProductDouble (PluginSettings::keyContrast, 0.5, true);
    file.deleteFile();
    auto fresh = makeSettings();
    // With the file deleted, a fresh store starts from nothing and saves without making a copy.
    fresh.setProductDouble (PluginSettings::keyContrast, 0.5, true);
    EXPECT_FALSE (kept.exists());
}

TEST_F (PluginSettingsTest, FolderInPlaceOfSettingsFileIsTreatedAsUnreadable)
{
    struct Row { const char* label; bool withContent; };

    for (const auto& row : { Row { "folder with a file", true }, Row { "empty folder", false } })
    {
        SCOPED_TRACE (row.label);
        // Removes the previous row's folders, contents included, before this row makes its own.
        productFile().deleteRecursively();
        globalFile().deleteRecursively();
        ASSERT_TRUE (productFile().createDirectory().wasOk());
        ASSERT_TRUE (globalFile().createDirectory().wasOk());

        if (row.withContent)
        {
            ASSERT_TRUE (productFile().getChildFile ("keep.txt").replaceWithText ("x"));
            ASSERT_TRUE (globalFile().getChildFile ("keep.txt").replaceWithText ("x"));
        }

        auto settings = makeSettings();

        auto* product = settings.loadProductSettings (true);
        ASSERT_NE (product, nullptr);
        EXPECT_EQ (product->getTagName(), "Murmel_GLOBAL_SETTINGS");
        EXPECT_EQ (product->getNumAttributes(), 0);
        // A folder in place of the maker-wide file reads as empty, so the default comes out.
        EXPECT_TRUE (settings.getGlobalBool (PluginSettings::keyNewsNotifications, true));

        settings.setProductDouble (PluginSettings::keyWindowSize, 1.5, false);
        const bool saved = settings.saveProductSettings();
        // No result is returned here; the checks below show whether the write landed.
        settings.setGlobalInt (PluginSettings::keyNewsNotifications, 0, true);

        if (row.withContent)
        {
            // A folder with contents is never removed: the save fails and the folder stays.
            EXPECT_FALSE (saved);
            EXPECT_TRUE (productFile().getChildFile ("keep.txt").existsAsFile());
            EXPECT_TRUE (globalFile().getChildFile ("keep.txt").existsAsFile());
            EXPECT_EQ (productFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 0)
                << "failed writes leave no temporary files behind";
        }
        else
        {
            // juce::File removes an empty folder that is in the way of a write.
            EXPECT_TRUE (saved);
            auto written = readXml (productFile());
            ASSERT_NE (written, nullptr);
            EXPECT_DOUBLE_EQ (written->getDoubleAttribute ("WindowSize"), 1.5);
            EXPECT_FALSE (makeSettings().getGlobalBool (PluginSettings::keyNewsNotifications, true));
        }
    }
}

TEST_F (PluginSettingsTest, UnreadableFileReadsAsEmptyElement)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "file permissions do not stop root from reading";

    writeFile (productFile(), "<Murmel_GLOBAL_SETTINGS WindowSize=\"1.5\"/>");
    // Mode 0 removes every permission, so the store cannot open the file.
    ASSERT_EQ (chmod (productFile().getFullPathName().toRawUTF8(), 0), 0);

    auto settings = makeSettings();
    auto* product = settings.loadProductSettings (true);
    ASSERT_NE (product, nullptr);
    EXPECT_EQ (product->getTagName(), "Murmel_GLOBAL_SETTINGS");
    EXPECT_DOUBLE_EQ (settings.getProductDouble (PluginSettings::keyWindowSize, 1.0), 1.0);

    // Restores read and write permission once the checks are done.
    chmod (productFile().getFullPathName().toRawUTF8(), 0644);
}

TEST_F (PluginSettingsTest, SavingGoesOnWhenTheRefusedFileCannotBeKeptAside)
{
    // The name the refused file would move to is taken by a folder with contents: the
    // refused file cannot be kept, and the user's choices are stored all the same.
    struct Row { const char* label; bool global; };

    for (const auto& row : { Row { "product", false }, Row { "maker-wide", true } })
    {
        SCOPED_TRACE (row.label);
        const auto file = row.global ? globalFile() : productFile();
        const juce::File aside (file.getFullPathName() + PluginSettings::unreadableFileSuffix);
        // The trailing & makes the file unreadable, whichever of the two files it is written to.
        writeFile (file, "<Murmel_GLOBAL_SETTINGS WindowSize=\"1.5\"/>&");
        ASSERT_TRUE (aside.createDirectory().wasOk());
        ASSERT_TRUE (aside.getChildFile ("inside.txt").replaceWithText ("kept"));

        auto settings = makeSettings();

        // Two rounds: 1 while the file is refused and no copy can be made, then 0 after the first
        // save has replaced it with a readable file.
        for (const int value : { 1, 0 })
        {
            if (row.global)
            {
                settings.loadGlobalSettings (true);
                EXPECT_EQ (settings.isGlobalFileUnreadable(), value == 1);
                settings.setGlobalInt (PluginSettings::keyLeftHandedMouse, value, false);
                settings.saveGlobalSettings();
                // A fresh store's default is the opposite of the value set, so only a saved value
                // passes.
                EXPECT_EQ (makeSettings().getGlobalBool (PluginSettings::keyLeftHandedMouse, value == 0), value == 1);
            }
            else
            {
                settings.loadProductSettings (true);
                EXPECT_EQ (settings.isProductFileUnreadable(), value == 1);
                settings.setProductDouble (PluginSettings::keyContrast, 0.25 * value, false);
                EXPECT_TRUE (settings.saveProductSettings());
                // The default of -1 differs from both values set, so only a saved value passes.
                EXPECT_DOUBLE_EQ (makeSettings().getProductDouble (PluginSettings::keyContrast, -1.0), 0.25 * value);
            }
        }

        // The folder in the way still holds its one file, unchanged.
        EXPECT_TRUE (aside.isDirectory());
        EXPECT_EQ (aside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
        EXPECT_EQ (aside.getChildFile ("inside.txt").loadFileAsString(), "kept");
        aside.deleteRecursively();
    }
}
