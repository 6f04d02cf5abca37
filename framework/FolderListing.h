#pragma once

#include <juce_core/juce_core.h>

#include "WalkBudget.h"

#include <vector>

namespace vorlan
{

/** Lists the direct children of one folder from the bytes the system hands out.

    JUCE's directory iterator makes a juce::String of every raw name it reads, and for a name
    that is not valid UTF-8 (a lone continuation byte, say) that copy writes past the end of
    its buffer. Here each name is checked first: a name that is not valid UTF-8 is skipped
    before any juce::String is made of it, and so is a symbolic link whose target is not.

    Hidden names are listed; "." and ".." never are. Symbolic links are followed: an entry is
    a folder or a file by what its link leads to; a link that leads nowhere is skipped, and
    only regular files count as files (a pipe named like a preset would block its reader).
    Patterns are matched case-sensitively, as Linux names are. */
class FolderListing
{
public:
    /** What a path names once links are followed: device and inode, the same for every path
        that leads to one folder. */
    struct Identity
    {
        juce::uint64 device = 0, inode = 0;

        bool operator< (const Identity& other) const noexcept;
    };

    struct Entry
    {
        juce::File file;        // the child itself (a link stays a link here)
        bool isFolder = false;  // after following links
        bool isLink = false;
        Identity identity;      // of what the child leads to; set for folders and links only
    };

    /** One folder's children, each sorted in natural order of their names ignoring case
        (names that compare equal may come in either order). */
    struct Contents
    {
        std::vector<Entry> folders;     // every sub-folder, whatever its name
        std::vector<Entry> files;       // the files whose names match the pattern
        int matchingFolders = 0;        // how many of the sub-folders' names match it too
    };

    /** Reads the folder once: its sub-folders and its files whose names match the pattern
        (fnmatch wildcards, case-sensitive). Every entry read is spent from the budget, skipped
        ones included; when it runs out the rest of the folder is left unread and what was
        read is returned. A folder that cannot be read holds nothing. */
    static Contents read (const juce::File& folder, const char* filePattern, WalkBudget& budget);

    /** Where a symbolic link leads, one step, a relative target taken from the link's folder;
        an empty File when it is no link or its target is not valid UTF-8. */
    static juce::File linkTarget (const juce::File& link);

    /** The identity of what the path leads to; false when nothing can be reached there. */
    static bool identify (const juce::File& file, Identity& identity);

    /** True when a raw name may become a juce::String. */
    static bool isUsableName (const char* name) noexcept;
};

} // namespace vorlan
