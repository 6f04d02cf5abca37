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

    bool wanted (FolderListing::Kind kind, bool isFolder) noexcept
    {
        switch (kind)
        {
            case FolderListing::Kind::folders:          return isFolder;
            case FolderListing::Kind::files:            return ! isFolder;
            case FolderListing::Kind::foldersAndFiles:  return true;
        }

        return false;
    }

    /** Calls found (Entry) for each child that qualifies until it returns false. */
    template <typename Callback>
    void walk (const juce::File& folder, FolderListing::Kind kind, const char* pattern, Callback&& found)
    {
        const auto path = folder.getFullPathName();

        if (path.isEmpty())
            return;

        std::unique_ptr<DIR, FolderCloser> dir (::opendir (path.toRawUTF8()));

        if (dir == nullptr)
            return;

        const auto dirFd = ::dirfd (dir.get());
        const auto parentPath = juce::File::addTrailingSeparator (path);

        while (const auto* entry = ::readdir (dir.get()))
        {
            const auto* name = entry->d_name;

            if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0)
                continue;

            // Checked before anything else touches the name: only valid UTF-8 may become a String.
            if (! FolderListing::isUsableName (name) || ::fnmatch (pattern, name, 0) != 0)
                continue;

            struct stat target {};

            if (::fstatat (dirFd, name, &target, 0) != 0)
                continue; // a link that leads nowhere, or a name gone meanwhile

            const auto isFolder = S_ISDIR (target.st_mode);

            if (! isFolder && ! S_ISREG (target.st_mode))
                continue;

            if (! wanted (kind, isFolder))
                continue;

            struct stat itself {};
            const auto isLink = ::fstatat (dirFd, name, &itself, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK (itself.st_mode);

            FolderListing::Entry child;
            // Joined as it is: getChildFile would read a name beginning with "~" as a home folder.
            child.file = juce::File::createFileWithoutCheckingPath (parentPath + juce::String::fromUTF8 (name));
            child.isFolder = isFolder;
            child.isLink = isLink;
            child.identity = { (juce::uint64) target.st_dev, (juce::uint64) target.st_ino };

            if (! found (std::move (child)))
                return;
        }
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

std::vector<FolderListing::Entry> FolderListing::list (const juce::File& folder, Kind kind, const char* pattern)
{
    std::vector<Entry> children;

    walk (folder, kind, pattern, [&children] (Entry&& child)
    {
        children.push_back (std::move (child));
        return true;
    });

    std::sort (children.begin(), children.end(), [] (const Entry& a, const Entry& b)
    {
        return a.file.getFileName().compareNatural (b.file.getFileName(), false) < 0;
    });

    return children;
}

bool FolderListing::containsAny (const juce::File& folder, Kind kind, const char* pattern)
{
    bool any = false;

    walk (folder, kind, pattern, [&any] (Entry&&)
    {
        any = true;
        return false;
    });

    return any;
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
