#include "ProgramLauncher.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vorlan
{

namespace
{
    bool isRunnableFile (const std::string& path)
    {
        struct stat info {};
        return ::stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode) && ::access (path.c_str(), X_OK) == 0;
    }

    /** The file execvp would run, found before forking: the child of a threaded host may
        only make async-signal-safe calls. Empty when there is none. */
    std::string findProgram (const std::string& program)
    {
        if (program.empty())
            return {};

        if (program.find ('/') != std::string::npos)
            return isRunnableFile (program) ? program : std::string();

        const char* path = ::getenv ("PATH");
        const std::string folders = (path != nullptr) ? path : "/bin:/usr/bin";

        for (size_t start = 0;;)
        {
            const auto end = folders.find (':', start);
            auto folder = folders.substr (start, end == std::string::npos ? std::string::npos : end - start);
            const auto candidate = (folder.empty() ? std::string (".") : folder) + "/" + program;

            if (isRunnableFile (candidate))
                return candidate;

            if (end == std::string::npos)
                return {};

            start = end + 1;
        }
    }

    /** What the process in between needs, all made before the host forks. */
    struct Start
    {
        const char* file;
        char* const* argv;
        char* const* shellArgv;
        char* const* envp;
        int devNull;
        int descriptorLimit;
        volatile int* answer; // shared with the host: 0 once the program runs, else an errno
    };

    /** Closes every descriptor from 3 up. Only calls that are safe between fork and exec. */
    void closeDescriptorsAboveStandard (int descriptorLimit) noexcept
    {
        if (::close_range (3, ~0u, 0) == 0)
            return;

        // A kernel without close_range (before 5.9): one at a time, up to the limit.
        for (int fd = 3; fd < descriptorLimit; ++fd)
            ::close (fd);
    }

    /** The short-lived process between the host and the program: it makes the program's
        descriptors, starts it, learns whether its exec worked, tells the host and exits.
        Async-signal-safe calls only: the host's other threads may have held any lock at the
        fork. */
    [[noreturn]] void startProgram (const Start& start) noexcept
    {
        ::setsid(); // a session of its own: a terminal's signals to the host miss the program

        // The program gets /dev/null as its standard files and nothing else of the host's:
        // no socket, device or file the host opened without close-on-exec.
        ::dup2 (start.devNull, STDIN_FILENO);
        ::dup2 (start.devNull, STDOUT_FILENO);
        ::dup2 (start.devNull, STDERR_FILENO);
        closeDescriptorsAboveStandard (start.descriptorLimit);

        // Made here, not in the host: a child that another of the host's threads forks
        // meanwhile must not hold it open, or the read below would wait on that child.
        int execResult[2] = { -1, -1 };

        if (::pipe2 (execResult, O_CLOEXEC) != 0)
        {
            *start.answer = errno;
            ::_exit (1);
        }

        const auto program = ::_Fork();

        if (program == 0)
        {
            ::close (execResult[0]);
            ::execve (start.file, start.argv, start.envp);

            if (errno == ENOEXEC)
                ::execve ("/bin/sh", start.shellArgv, start.envp);

            const int error = errno;
            [[maybe_unused]] const auto written = ::write (execResult[1], &error, sizeof (error));
            ::_exit (127);
        }

        ::close (execResult[1]);
        int error = program < 0 ? errno : 0;

        if (program > 0)
        {
            // End of file once the program's exec closed its end; an errno when it failed.
            ssize_t got = 0;

            do
                got = ::read (execResult[0], &error, sizeof (error));
            while (got < 0 && errno == EINTR);

            if (got != 0 && got != (ssize_t) sizeof (error))
                error = EIO;
        }

        *start.answer = error;
        ::_exit (error == 0 ? 0 : 1);
    }

    /** /dev/null for reading and writing, on a descriptor above the standard three, so that
        none of the dup2s in the child undoes another. -1 when it cannot be opened. */
    int openDevNullAboveStandard() noexcept
    {
        const int fd = ::open ("/dev/null", O_RDWR | O_CLOEXEC);

        if (fd < 0 || fd > STDERR_FILENO)
            return fd;

        const int moved = ::fcntl (fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close (fd);
        return moved;
    }

    /** How far the plain closing loop goes where the kernel has no close_range. */
    int descriptorLimit() noexcept
    {
        struct rlimit limit {};

        if (::getrlimit (RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return 65536;

        return (int) std::min<rlim_t> (limit.rlim_cur, (rlim_t) INT_MAX);
    }
} // namespace

bool ProgramLauncher::launch (const juce::String& program, const juce::StringArray& arguments)
{
    const auto file = findProgram (program.toStdString());

    if (file.empty())
        return false;

    // Everything the children use is made here, before forking.
    std::vector<std::string> argumentTexts { program.toStdString() };

    for (const auto& argument : arguments)
        argumentTexts.push_back (argument.toStdString());

    std::vector<char*> argv;

    for (auto& text : argumentTexts)
        argv.push_back (text.data());

    argv.push_back (nullptr);

    std::vector<std::string> environmentTexts;

    for (auto** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        environmentTexts.emplace_back (*entry);

    std::vector<char*> envp;

    for (auto& text : environmentTexts)
        envp.push_back (text.data());

    envp.push_back (nullptr);

    // A script without a "#!" line is run by /bin/sh, as execvp does.
    std::string shell ("/bin/sh");
    std::vector<char*> shellArgv { shell.data(), const_cast<char*> (file.c_str()) };
    shellArgv.insert (shellArgv.end(), argv.begin() + 1, argv.end());

    const int devNull = openDevNullAboveStandard();

    if (devNull < 0)
        return false;

    // One word shared with the process in between, for its answer: unlike a pipe, nothing
    // another thread's child inherits can hold up reading it.
    void* shared = ::mmap (nullptr, sizeof (int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);

    if (shared == MAP_FAILED)
    {
        ::close (devNull);
        return false;
    }

    auto* answer = static_cast<volatile int*> (shared);
    *answer = -1;

    const Start start { file.c_str(), argv.data(), shellArgv.data(), envp.data(), devNull, descriptorLimit(), answer };
    const auto child = ::fork();

    if (child == 0)
        startProgram (start);

    ::close (devNull);

    // The process in between only starts the program and exits: waited for at once, it
    // leaves no zombie. In a host that ignores SIGCHLD the wait ends when it has ended, with
    // ECHILD; its answer is written either way.
    if (child > 0)
        while (::waitpid (child, nullptr, 0) < 0 && errno == EINTR)
        {
        }

    const bool started = child > 0 && *answer == 0;
    ::munmap (shared, sizeof (int));
    return started;
}

} // namespace vorlan
