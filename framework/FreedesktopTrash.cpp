/*
 * Moves a file into the user's trash using POSIX calls. moveToTrash first makes the Trash, files
 * and info folders. Then, for each candidate name, it claims the name by creating the .trashinfo
 * file exclusively, writes and syncs it, and renames the original into files without replacing
 * anything there. When the rename crosses file systems, copyVerified makes and checks a copy, and
 * the original is unlinked only after that. Once an info file or copy has been created, every path
 * that ends in failure or moves on to the next name removes it.
 */
#include "FreedesktopTrash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vorlan
{

namespace
{
    std::string systemError (int error)
    {
        return std::strerror (error);
    }

    juce::Result failure (const juce::String& what, int error)
    {
        // Gives a message such as "what: No such file or directory", with the system's text for
        // the error number.
        return juce::Result::fail (what + ": " + juce::String (systemError (error)));
    }

    /** Creates a folder and its missing parents with mode 0700; true when it is a folder. */
    bool makeFolder (const std::string& path)
    {
        // Parents are made first by recursion. For "/a/b" it calls itself with "/a", whose only
        // slash is at index 0, so the recursion stops and "/a" is created. An existing path
        // succeeds only when it is a folder.
        struct stat info {};

        if (stat (path.c_str(), &info) == 0)
            return S_ISDIR (info.st_mode);

        const auto slash = path.find_last_of ('/');

        if (slash != std::string::npos && slash > 0 && ! makeFolder (path.substr (0, slash)))
            return false;

        // EEXIST is accepted when the path turned out to be a folder, as happens when another
        // process created it between the stat and the mkdir.
        return mkdir (path.c_str(), 0700) == 0 || (errno == EEXIST && stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode));
    }

    bool writeAll (int fd, const char* data, size_t size)
    {
        // write may take fewer bytes than asked, so the loop advances past what was written and
        // retries after EINTR. On false, errno still holds the cause for the caller.
        while (size > 0)
        {
            const auto written = ::write (fd, data, size);

            if (written < 0)
            {
                if (errno == EINTR)
                    continue;

                return false;
            }

            data += written;
            size -= (size_t) written;
        }

        return true;
    }

    /** Renames without replacing anything that appeared at the target meanwhile. */
    int renameNoReplace (const char* from, const char* to)
    {
       #ifdef RENAME_NOREPLACE
        // renameat2 with RENAME_NOREPLACE refuses an occupied target in one step. EINVAL or ENOSYS
        // mean the flag is not supported here, so the code falls through to a check followed by
        // rename.
        if (renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
            return 0;

        if (errno != EINVAL && errno != ENOSYS)
            return -1;
       #endif

        struct stat info {};

        // lstat counts even a dangling link at the target as occupied, and the code reports EEXIST
        // as renameat2 would.
        if (lstat (to, &info) == 0)
        {
            errno = EEXIST;
            return -1;
        }

        return std::rename (from, to);
    }

    /** Copies a regular file into a new file (which must not exist), flushes it to disk and
        reads it back against the original. Removes the copy when anything fails. */
    int copyVerified (const std::string& from, const std::string& to)
    {
        struct stat sourceInfo {};

        // Returns an errno value, 0 on success. lstat is used so that a link is not followed to
        // its target.
        if (lstat (from.c_str(), &sourceInfo) != 0)
            return errno;

        // A link, folder or device gives EXDEV, which the caller turns into the "only files from
        // another drive" message.
        if (! S_ISREG (sourceInfo.st_mode))
            return EXDEV; // only plain files are copied across file systems

        const int in = ::open (from.c_str(), O_RDONLY | O_CLOEXEC);

        if (in < 0)
            return errno;

        // O_EXCL never overwrites an existing target. The copy takes the source's permission bits,
        // subject to the umask.
        const int out = ::open (to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, sourceInfo.st_mode & 07777);

        if (out < 0)
        {
            const auto error = errno;
            ::close (in);
            return error;
        }

        int error = 0;
        std::vector<char> buffer (65536);

        for (;;)
        {
            const auto got = ::read (in, buffer.data(), buffer.size());

            if (got < 0 && errno == EINTR)
                continue;

            if (got < 0)           { error = errno; break; }
            if (got == 0)          break;
            if (! writeAll (out, buffer.data(), (size_t) got)) { error = errno; break; }
        }

        // fsync makes the copy reach the disk before it is checked.
        if (error == 0 && ::fsync (out) != 0)
            error = errno;

        // A failing close can still report a delayed write error, so that error is kept when no
        // earlier one was recorded.
        if (::close (out) != 0 && error == 0)
            error = errno;

        ::close (in);

        if (error == 0)
        {
            // Read both back: the original may only go when the copy holds every byte of it.
            juce::MemoryBlock original, copy;

            // Both files are read whole into memory. The size is also compared with the one lstat
            // gave, so a source that changed during the copy fails with EIO.
            if (! juce::File (from).loadFileAsData (original) || ! juce::File (to).loadFileAsData (copy)
                || original != copy || (off_t) original.getSize() != sourceInfo.st_size)
                error = EIO;
        }

        if (error != 0)
            ::unlink (to.c_str());

        return error;
    }

    juce::String dataHome()
    {
        // XDG_DATA_HOME is used only when it is absolute. Otherwise HOME is used, or the password
        // entry's home folder when HOME is empty.
        const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

        if (xdg.startsWithChar ('/'))
            return xdg;

        auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});

        if (home.isEmpty())
            if (const auto* user = getpwuid (getuid()))
                home = user->pw_dir;

        return home + "/.local/share";
    }
}

juce::File FreedesktopTrash::getHomeTrashFolder()
{
    return juce::File (dataHome() + "/Trash");
}

juce::String FreedesktopTrash::encodePath (const juce::String& absolutePath)
{
    static const char* const hexDigits = "0123456789ABCDEF";
    juce::String encoded;

    // Works on UTF-8 bytes. "/my file" becomes "/my%20file": the byte 0x20 gives hexDigits[2] and
    // hexDigits[0]. Each byte of a non-ASCII character is encoded alone, so 0xC3 gives "%C3".
    for (const auto* p = absolutePath.toRawUTF8(); *p != 0; ++p)
    {
        const auto byte = (unsigned char) *p;

        // The byte < 0x80 test limits the kept letters and digits to ASCII.
        if (juce::CharacterFunctions::isLetterOrDigit ((char) byte) && byte < 0x80)
            encoded << (char) byte;
        else if (byte == '/' || byte == '-' || byte == '_' || byte == '.' || byte == '~')
            encoded << (char) byte;
        else
            encoded << '%' << hexDigits[byte >> 4] << hexDigits[byte & 15];
    }

    return encoded;
}

juce::String FreedesktopTrash::formatDeletionDate (std::time_t time)
{
    std::tm local {};
    // localtime_r fills the caller's struct and does not share a static one.
    localtime_r (&time, &local);
    char text[32] = {};
    std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

juce::Result FreedesktopTrash::moveToTrash (const juce::File& file, juce::File* trashedFile)
{
    const auto originalPath = file.getFullPathName();
    struct stat originalInfo {};

    // lstat lets a dangling link be trashed as the link itself.
    if (originalPath.isEmpty() || lstat (originalPath.toRawUTF8(), &originalInfo) != 0)
        return juce::Result::fail ("The file does not exist.");

    const auto trash = getHomeTrashFolder().getFullPathName().toStdString();
    const auto filesFolder = trash + "/files";
    const auto infoFolder = trash + "/info";

    if (! makeFolder (trash) || ! makeFolder (filesFolder) || ! makeFolder (infoFolder))
        return juce::Result::fail ("The trash folder " + juce::String (trash) + " cannot be created.");

    const auto name = file.getFileName();
    const auto stem = file.getFileNameWithoutExtension();
    const auto extension = file.getFileExtension();
    const auto info = "[Trash Info]\nPath=" + encodePath (originalPath)
                    + "\nDeletionDate=" + formatDeletionDate (std::time (nullptr)) + "\n";
    const auto infoText = info.toStdString();

    // Candidates are the plain name first, then stem, a dot, the attempt number and the extension.
    // With JUCE's extension including its dot, "song.wav" becomes "song.2.wav", "song.3.wav" and
    // so on, up to attempt 9999.
    for (int attempt = 1; attempt < 10000; ++attempt)
    {
        const auto candidate = (attempt == 1 ? name : stem + "." + juce::String (attempt) + extension).toStdString();
        const auto infoPath = infoFolder + "/" + candidate + ".trashinfo";
        const auto target = filesFolder + "/" + candidate;

        // The info file claims the name: another program trashing at the same moment takes
        // the next one.
        const int fd = ::open (infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

        if (fd < 0)
        {
            // EEXIST means another trash entry already holds this name.
            if (errno == EEXIST)
                continue;

            return failure ("The trash's information cannot be written", errno);
        }

        struct stat existing {};

        if (lstat (target.c_str(), &existing) == 0)
        {
            // A file without its info file holds this name: leave both alone.
            ::close (fd);
            ::unlink (infoPath.c_str());
            continue;
        }

        // The info file is synced before the move, so a moved file never lacks a durable record of
        // its origin.
        auto written = writeAll (fd, infoText.data(), infoText.size()) && ::fsync (fd) == 0;
        auto writeError = written ? 0 : errno;

        if (::close (fd) != 0 && written)
        {
            written = false;
            writeError = errno;
        }

        if (! written)
        {
            ::unlink (infoPath.c_str());
            return failure ("The trash's information cannot be written", writeError);
        }

        if (renameNoReplace (originalPath.toRawUTF8(), target.c_str()) == 0)
        {
            if (trashedFile != nullptr)
                *trashedFile = juce::File (juce::String (target));

            return juce::Result::ok();
        }

        auto error = errno;

        // Something appeared at the target between the lstat and the rename, so this name is given
        // up and the next one is tried.
        if (error == EEXIST)
        {
            ::unlink (infoPath.c_str());
            continue;
        }

        if (error == EXDEV)
        {
            // Another file system: the original goes only after a verified copy is in the trash.
            error = copyVerified (originalPath.toStdString(), target);

            if (error == 0)
            {
                // If unlinking the original fails, the copy is removed so that only the original
                // remains, and the info file is removed below.
                if (::unlink (originalPath.toRawUTF8()) == 0)
                {
                    if (trashedFile != nullptr)
                        *trashedFile = juce::File (juce::String (target));

                    return juce::Result::ok();
                }

                error = errno;
                ::unlink (target.c_str());
            }
            else if (error == EXDEV)
            {
                ::unlink (infoPath.c_str());
                return juce::Result::fail ("Only files can be moved to the trash from another drive.");
            }
        }

        ::unlink (infoPath.c_str());
        return failure ("The file cannot be moved to the trash", error);
    }

    // Every one of the 9999 names was taken.
    return juce::Result::fail ("The trash holds too many files of that name.");
}

} // namespace vorlan
