/*
 * Moves files into the freedesktop home trash and checks the result on disk. Each case points
 * XDG_DATA_HOME at a fresh temporary folder, so the trash is built under root/share/Trash and no
 * real trash is touched. The cases check free-name choice when names collide, the info file's
 * encoded path and local time, the 0700 folder modes, failures that must leave the file and no
 * trace behind, and the copy taken when the file is on another file system.
 */
#include <gtest/gtest.h>

#include "FreedesktopTrash.h"

#include <cstdlib>
#include <sys/stat.h>

namespace
{
/** A data home of its own for each case. */
struct TrashFixture : public ::testing::Test
{
    // The old value is saved before being replaced, and TearDown writes it back; createTempFile
    // only picks an unused name, which becomes the folder.
    void SetUp() override
    {
        oldDataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
        root = juce::File::createTempFile ("murmel-trash-test");
        ASSERT_TRUE (root.createDirectory().wasOk());
        dataHome = root.getChildFile ("share");
        setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        setenv ("XDG_DATA_HOME", oldDataHome.toRawUTF8(), 1);
        root.deleteRecursively();
    }

    juce::File trash() const { return dataHome.getChildFile ("Trash"); }

    // Lists Trash/<folder> one level deep, files and folders alike, sorted case-sensitively so
    // comparisons do not depend on listing order; a missing folder gives an empty list.
    juce::StringArray trashEntries (const char* folder) const
    {
        juce::StringArray names;

        for (auto& f : trash().getChildFile (folder).findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());

        names.sort (false);
        return names;
    }

    juce::String oldDataHome;
    juce::File root, dataHome;
};
} // namespace

TEST_F (TrashFixture, MovesIntoAFreeNameWithItsInformation)
{
    const auto folder = root.getChildFile ("presets");
    folder.createDirectory();
    ASSERT_EQ (trash().getFullPathName(), vorlan::FreedesktopTrash::getHomeTrashFolder().getFullPathName());

    // A name the trash already holds (file and info), and a file left without its info.
    for (int i = 0; i < 3; ++i)
    {
        const auto file = folder.getChildFile ("Bright.qnp");
        file.replaceWithText ("content " + juce::String (i));

        if (i == 2)
            trash().getChildFile ("files/Bright.3.qnp").replaceWithText ("orphan");

        juce::File trashed;
        const auto result = vorlan::FreedesktopTrash::moveToTrash (file, &trashed);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (trashed.loadFileAsString(), "content " + juce::String (i));
        EXPECT_TRUE (trash().getChildFile ("info").getChildFile (trashed.getFileName() + ".trashinfo").existsAsFile());
    }

    EXPECT_EQ (trashEntries ("files"), juce::StringArray ({ "Bright.2.qnp", "Bright.3.qnp", "Bright.4.qnp", "Bright.qnp" }));
    // Only the three moved files have info files; the orphan gets none and keeps its content.
    EXPECT_EQ (trashEntries ("info"), juce::StringArray ({ "Bright.2.qnp.trashinfo", "Bright.4.qnp.trashinfo", "Bright.qnp.trashinfo" }));
    EXPECT_EQ (trash().getChildFile ("files/Bright.3.qnp").loadFileAsString(), "orphan");

    for (auto folderName : { "", "/files", "/info" })
    {
        struct stat info {};
        // Masking with 0777 drops the file-type bits, leaving the permission bits, which must be
        // 0700 for the trash and both subfolders.
        ASSERT_EQ (stat ((trash().getFullPathName() + folderName).toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, 0700u) << folderName;
    }
}

TEST_F (TrashFixture, InformationFileNamesTheEncodedPathAndTheLocalTime)
{
    struct Case { const char* raw; const char* encoded; };
    // Letters, digits, '-', '_', '.', '~' and '/' stay as they are; a space becomes %20, '%'
    // becomes %25, '#' %23, '?' %3F, and each byte of a multibyte UTF-8 character becomes its own
    // uppercase %XX.
    const Case cases[] = {
        { "/p/Plain-name_1.~x.qnp", "/p/Plain-name_1.~x.qnp" },
        { "/p/With space/a%b#c?.qnp", "/p/With%20space/a%25b%23c%3F.qnp" },
        { "/p/\xc3\xbc\xe2\x82\xac.qnp", "/p/%C3%BC%E2%82%AC.qnp" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (vorlan::FreedesktopTrash::encodePath (juce::String::fromUTF8 (c.raw)), c.encoded) << c.raw;

    std::tm local {};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 2;
    local.tm_hour = 3;
    local.tm_min = 4;
    local.tm_sec = 5;
    // tm_isdst -1 lets mktime work out daylight saving itself, so the fixed local fields come back
    // unchanged in the text, which has no zone.
    local.tm_isdst = -1;
    EXPECT_EQ (vorlan::FreedesktopTrash::formatDeletionDate (std::mktime (&local)), "2026-01-02T03:04:05");

    const auto file = root.getChildFile (juce::String::fromUTF8 ("a b\xc3\xbc.qnp"));
    file.replaceWithText ("x");
    // The deletion time is taken during the call, so the stored date must match the time just
    // before or just after it, even if a second boundary falls between.
    const auto before = std::time (nullptr);
    ASSERT_TRUE (vorlan::FreedesktopTrash::moveToTrash (file).wasOk());
    const auto after = std::time (nullptr);

    juce::StringArray lines;
    lines.addLines (trash().getChildFile ("info").getChildFile (file.getFileName() + ".trashinfo").loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[0], "[Trash Info]");
    EXPECT_EQ (lines[1], "Path=" + root.getFullPathName() + "/a%20b%C3%BC.qnp");
    EXPECT_TRUE (lines[2] == "DeletionDate=" + vorlan::FreedesktopTrash::formatDeletionDate (before)
                 || lines[2] == "DeletionDate=" + vorlan::FreedesktopTrash::formatDeletionDate (after)) << lines[2];
}

TEST_F (TrashFixture, FailureLeavesTheFileAndNoTraceInTheTrash)
{
    const auto file = root.getChildFile ("Keep.qnp");
    file.replaceWithText ("keep");

    // No file at all.
    EXPECT_TRUE (vorlan::FreedesktopTrash::moveToTrash (root.getChildFile ("missing.qnp")).failed());

    // The trash cannot be made.
    dataHome.createDirectory();
    // A plain file where the trash folder should be means the trash cannot be created, and the
    // file must stay as it was.
    trash().replaceWithText ("in the way");
    EXPECT_TRUE (vorlan::FreedesktopTrash::moveToTrash (file).failed());
    EXPECT_EQ (file.loadFileAsString(), "keep");
    trash().deleteFile();

    // The file cannot be moved (its folder may not change): no info file stays behind.
    // Root may change any folder; the case then proves nothing and is left out.
    if (geteuid() != 0)
    {
        // A read-only folder forbids taking the file out of it; write access comes back before the
        // checks, so the file can be read and TearDown can delete the folder.
        chmod (root.getFullPathName().toRawUTF8(), 0555);
        EXPECT_TRUE (vorlan::FreedesktopTrash::moveToTrash (file).failed());
        chmod (root.getFullPathName().toRawUTF8(), 0755);
        EXPECT_EQ (file.loadFileAsString(), "keep");
        // No info file may remain, so a failed move leaves both trash folders empty.
        EXPECT_TRUE (trashEntries ("info").isEmpty());
        EXPECT_TRUE (trashEntries ("files").isEmpty());
    }
}

TEST_F (TrashFixture, AcrossFileSystemsTheOriginalGoesOnlyAfterAVerifiedCopy)
{
    // /dev/shm is a memory file system on Linux; the data home is not on it.
    const auto other = juce::File ("/dev/shm").getNonexistentChildFile ("murmel-trash", "");
    struct stat a {}, b {};

    // Skipped when /dev/shm cannot be used or lies on the same device as the temporary folder,
    // since the cross-device path would then never run.
    if (! other.createDirectory().wasOk() || stat (other.getFullPathName().toRawUTF8(), &a) != 0
        || stat (root.getFullPathName().toRawUTF8(), &b) != 0 || a.st_dev == b.st_dev)
    {
        other.deleteRecursively();
        GTEST_SKIP() << "no second file system for the test";
    }

    const auto file = other.getChildFile ("Far.qnp");
    juce::MemoryBlock data (200000);

    // A non-repeating byte pattern of 200000 bytes, so a copy that is cut short or shifted
    // compares unequal.
    for (size_t i = 0; i < data.getSize(); ++i)
        data[i] = (char) (i * 7);

    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
    juce::File trashed;
    const auto result = vorlan::FreedesktopTrash::moveToTrash (file, &trashed);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_FALSE (file.exists());
    juce::MemoryBlock copy;
    ASSERT_TRUE (trashed.loadFileAsData (copy));
    EXPECT_EQ (copy, data);
    // The path has no characters that need encoding, so the info line holds the plain full path.
    EXPECT_TRUE (trash().getChildFile ("info/Far.qnp.trashinfo").loadFileAsString().contains ("Path=" + file.getFullPathName()));

    // A folder is not copied across: it stays, and the trash keeps nothing of it.
    const auto folder = other.getChildFile ("Folder");
    folder.getChildFile ("inner.qnp").create();
    // A folder on the other file system is refused, stays with its content, and adds no entry
    // beside Far.qnp.
    EXPECT_TRUE (vorlan::FreedesktopTrash::moveToTrash (folder).failed());
    EXPECT_TRUE (folder.getChildFile ("inner.qnp").existsAsFile());
    EXPECT_EQ (trashEntries ("info"), juce::StringArray ({ "Far.qnp.trashinfo" }));
    EXPECT_EQ (trashEntries ("files"), juce::StringArray ({ "Far.qnp" }));

    other.deleteRecursively();
}
