#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{

/** Moves files into the user's trash the way desktops expect, so that their trash can show
    and restore them: the file goes to <data home>/Trash/files under a name that is free
    there, and <data home>/Trash/info/<name>.trashinfo records its original path and the
    deletion time. The data home is $XDG_DATA_HOME when that is an absolute path, else
    ~/.local/share. Missing trash folders are created (private to the user).

    The info file is written first and claims the name; the move follows. A file on
    another file system than the trash is copied, the copy is checked against the original,
    and only then is the original removed. Whatever fails, the original stays where it was
    and nothing is left behind in the trash. juce::File::moveToTrash gives up when the
    trash folder is missing and writes no info file. */
class FreedesktopTrash
{
public:
    /** <data home>/Trash (it need not exist). */
    static juce::File getHomeTrashFolder();

    /** Moves a file (or a symbolic link itself) to the trash; on success the Result is ok
        and trashedFile, when given, names the file in Trash/files. */
    static juce::Result moveToTrash (const juce::File& file, juce::File* trashedFile = nullptr);

    /** The Path value of an info file: the absolute path, bytes outside the unreserved
        characters and "/" written as %XX. */
    static juce::String encodePath (const juce::String& absolutePath);

    /** A local time as an info file's DeletionDate: YYYY-MM-DDThh:mm:ss. */
    static juce::String formatDeletionDate (std::time_t time);
};

} // namespace vorlan
