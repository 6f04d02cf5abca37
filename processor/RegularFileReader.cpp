#include "RegularFileReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlan
{

namespace
{
    /** An open descriptor of a regular file, or -1. Non-blocking, so that a FIFO or a
        device at the path cannot hold the open itself; the type is checked on the
        descriptor, after the links were followed. */
    class RegularFileHandle
    {
    public:
        explicit RegularFileHandle (const juce::File& file)
        {
            const auto path = file.getFullPathName();

            if (path.isEmpty())
                return;

            fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

            if (fd < 0)
                return;

            if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
                close();
        }

        ~RegularFileHandle() { close(); }

        RegularFileHandle (const RegularFileHandle&) = delete;
        RegularFileHandle& operator= (const RegularFileHandle&) = delete;

        bool isOpen() const noexcept           { return fd >= 0; }
        long long getSize() const noexcept     { return (long long) info.st_size; }

        /** Fills as much of the buffer as the file holds; -1 on a read error. */
        long long readFully (char* buffer, size_t numBytes) const
        {
            size_t done = 0;

            while (done < numBytes)
            {
                const auto n = ::read (fd, buffer + done, numBytes - done);

                if (n < 0 && errno == EINTR)
                    continue;

                if (n < 0)
                    return -1;

                if (n == 0)
                    break;

                done += (size_t) n;
            }

            return (long long) done;
        }

    private:
        void close()
        {
            if (fd >= 0)
                ::close (fd);

            fd = -1;
        }

        int fd = -1;
        struct stat info {};
    };
}

bool RegularFileReader::readWhole (const juce::File& file, size_t maxBytes, juce::MemoryBlock& data)
{
    data.reset();
    const RegularFileHandle handle (file);

    if (! handle.isOpen() || handle.getSize() < 0 || (unsigned long long) handle.getSize() > maxBytes)
        return false;

    // Read until the end, never past one byte more than the limit: a file that grew since
    // its size was taken is refused like one that was too large from the start.
    char chunk[16384];

    for (;;)
    {
        const auto numRead = handle.readFully (chunk, sizeof (chunk));

        if (numRead < 0 || data.getSize() + (size_t) numRead > maxBytes)
        {
            data.reset();
            return false;
        }

        data.append (chunk, (size_t) numRead);

        if ((size_t) numRead < sizeof (chunk))
            return true;
    }
}

int RegularFileReader::readStart (const juce::File& file, void* buffer, int numBytes)
{
    if (buffer == nullptr || numBytes < 0)
        return -1;

    const RegularFileHandle handle (file);

    if (! handle.isOpen())
        return -1;

    return (int) handle.readFully (static_cast<char*> (buffer), (size_t) numBytes);
}

} // namespace vorlan
