#include "FolderListing.h"

#include "Utf8Text.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlan
{

namespace
{
    constexpr size_t linkBufferSize = 8192;

    struct FolderCloser
    {
        void operator() (DIR* dir) const noexcept { ::closedir (dir); }
    };

    /** What an entry turns out to be, when it is anything that may be listed. */
    struct Found
    {
        bool isFolder = false, isLink = false;
        FolderListing::Identity identity;
    };

    /** Follows the entry's links: a folder, or a regular file, or nothing to list. */
    bool examine (int dirFd, const dirent& entry, bool nameMatches, Found& found)
    {
        const auto* name = entry.d_name;

        // The kind the folder records spares a regular file any system call; a folder is asked
        // for its identity (it may be a mount point), a link for what it leads to.
        switch (entry.d_type)
        {
            case DT_REG:
                return nameMatches;

            case DT_DIR:
            case DT_LNK:
            case DT_UNKNOWN:
                break;

            default:
                return false; // a pipe, socket or device, whatever its name
        }

        struct stat target {};

        if (::fstatat (dirFd, name, &target, 0) != 0)
            return false; // a link that leads nowhere, or a name gone meanwhile

        found.isFolder = S_ISDIR (target.st_mode);

        if (! found.isFolder && ! (S_ISREG (target.st_mode) && nameMatches))
            return false;

        if (entry.d_type == DT_UNKNOWN)
        {
            struct stat itself {};
            found.isLink = ::fstatat (dirFd, name, &itself, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK (itself.st_mode);
        }
        else
        {
            found.isLink = entry.d_type == DT_LNK;
        }

        found.identity = { (juce::uint64) target.st_dev, (juce::uint64) target.st_ino };
        return true;
    }

    /** Sorts by name, each name made once rather than at every comparison. */
    void sortByName (std::vector<FolderListing::Entry>& entries)
    {
        std::vector<std::pair<juce::String, size_t>> names;
        names.reserve (entries.size());

        for (size_t i = 0; i < entries.size(); ++i)
            names.emplace_back (entries[i].file.getFileName(), i);

        std::sort (names.begin(), names.end(), [] (const auto& a, const auto& b)
        {
            return a.first.compareNatural (b.first, false) < 0;
        });

        std::vector<FolderListing::Entry> sorted;
        sorted.reserve (entries.size());

        for (auto& name : names)
            sorted.push_back (std::move (entries[name.second]));

        entries = std::move (sorted);
    }
}

//==============================================================================
bool FolderListing::Identity::operator< (const Identity& other) const noexcept
{
    return device != other.device ? device < other.device : inode < other.inode;
}

//==============================================================================
bool FolderListing::isUsableName (const char* name) noexcept
{
    return name != nullptr && Utf8Text::isValid (name, std::strlen (name));
}

FolderListing::Contents FolderListing::read (const juce::File& folder, const char* filePattern, WalkBudget& budget)
{
    Contents contents;
    const auto path = folder.getFullPathName();

    if (path.isEmpty() || ! budget.hasRoom())
        return contents;

    std::unique_ptr<DIR, FolderCloser> dir (::opendir (path.toRawUTF8()));

    if (dir == nullptr)
        return contents;

    const auto dirFd = ::dirfd (dir.get());
    const auto parentPath = juce::File::addTrailingSeparator (path);

    while (const auto* entry = ::readdir (dir.get()))
    {
        // Every entry costs, whatever becomes of it: a folder of a million names the walk
        // skips takes as long to read as one of a million presets.
        if (! budget.spendEntry())
            break;

        const auto* name = entry->d_name;

        if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0)
            continue;

        // Checked before anything else touches the name: only valid UTF-8 may become a String.
        if (! isUsableName (name))
            continue;

        const auto nameMatches = ::fnmatch (filePattern, name, 0) == 0;
        Found found;

        if (! examine (dirFd, *entry, nameMatches, found))
            continue;

        Entry child;
        // Joined as it is: getChildFile would read a name beginning with "~" as a home folder.
        child.file = juce::File::createFileWithoutCheckingPath (parentPath + juce::String::fromUTF8 (name));
        child.isFolder = found.isFolder;
        child.isLink = found.isLink;
        child.identity = found.identity;

        if (child.isFolder)
        {
            contents.matchingFolders += nameMatches ? 1 : 0;
            contents.folders.push_back (std::move (child));
        }
        else
        {
            contents.files.push_back (std::move (child));
        }
    }

    sortByName (contents.folders);
    sortByName (contents.files);
    return contents;
}

juce::File FolderListing::linkTarget (const juce::File& link)
{
    const auto path = link.getFullPathName();

    if (path.isEmpty())
        return {};

    char buffer[linkBufferSize];
    const auto length = ::readlink (path.toRawUTF8(), buffer, sizeof (buffer) - 1);

    if (length <= 0)
        return {};

    buffer[length] = 0;

    // A target holding a zero byte cannot exist; one that is cut off or not UTF-8 is not used.
    if ((size_t) length >= sizeof (buffer) - 1 || std::strlen (buffer) != (size_t) length || ! isUsableName (buffer))
        return {};

    auto target = juce::String::fromUTF8 (buffer, (int) length);

    if (target.startsWithChar ('/'))
        return juce::File (target);

    // "./" first: getChildFile would take a target beginning with "~" for a home folder.
    return link.getParentDirectory().getChildFile ("./" + target);
}

bool FolderListing::identify (const juce::File& file, Identity& identity)
{
    const auto path = file.getFullPathName();
    struct stat info {};

    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0)
        return false;

    identity = { (juce::uint64) info.st_dev, (juce::uint64) info.st_ino };
    return true;
}

} // namespace vorlan
