#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{

/** How much one walk over folders may read: a number of directory entries and a time.

    Every entry a folder hands out counts, whether it is then listed or skipped ("." and ".."
    included, so that even an empty folder costs something). Once either limit is reached the
    walk reads nothing more. The count is what keeps a walk over a huge tree (a link to "/")
    short and the same on every run; the time guards against a slow file system (a network
    mount), where even few entries take long. */
class WalkBudget
{
public:
    /** At most maxEntries entries, read within maxMilliseconds from now. */
    WalkBudget (int maxEntries, int maxMilliseconds) noexcept;

    /** True while another entry may be read; false from the first time a limit is met on. */
    bool hasRoom() noexcept;

    /** Counts one entry just read; false, counting nothing, once there is no room. */
    bool spendEntry() noexcept;

    /** True once room was refused: something was left unread. */
    bool wasCut() const noexcept                { return cut; }

    int getEntriesVisited() const noexcept      { return entriesVisited; }

private:
    int maxEntries;
    double deadlineMs;
    int entriesVisited = 0;
    bool cut = false;
};

} // namespace vorlan
