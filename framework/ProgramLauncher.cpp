#include "ProgramLauncher.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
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

    void writeError (int fd, int error) noexcept
    {
        // Best effort: the parent reads a short answer as "the program could not start".
        [[maybe_unused]] const auto written = ::write (fd, &error, sizeof (error));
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

    const int devNull = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);

    if (devNull < 0)
        return false;

    // Closed on exec: the parent reads nothing when the program started, an errno when not.
    int answer[2] = { -1, -1 };

    if (::pipe2 (answer, O_CLOEXEC) != 0)
    {
        ::close (devNull);
        return false;
    }

    const auto child = ::fork();

    if (child == 0)
    {
        // The short-lived child: async-signal-safe calls only from here on.
        ::close (answer[0]);
        ::setsid(); // a session of its own: a terminal's signals to the host miss the program

        const auto grandchild = ::fork();

        if (grandchild == 0)
        {
            ::dup2 (devNull, STDOUT_FILENO);
            ::dup2 (devNull, STDERR_FILENO);
            ::execve (file.c_str(), argv.data(), envp.data());

            if (errno == ENOEXEC)
                ::execve (shell.c_str(), shellArgv.data(), envp.data());

            writeError (answer[1], errno);
            ::_exit (127);
        }

        if (grandchild < 0)
            writeError (answer[1], errno);

        ::_exit (0);
    }

    ::close (answer[1]);
    ::close (devNull);

    if (child < 0)
    {
        ::close (answer[0]);
        return false;
    }

    // The short-lived child only forks and exits: waited for at once, it leaves no zombie.
    // A host that ignores SIGCHLD has it reaped already (ECHILD).
    while (::waitpid (child, nullptr, 0) < 0 && errno == EINTR)
    {
    }

    // End of file once both children have let go of the pipe: the program's exec closed its
    // end, or a failure was written first.
    int error = 0;
    ssize_t got = 0;

    do
        got = ::read (answer[0], &error, sizeof (error));
    while (got < 0 && errno == EINTR);

    ::close (answer[0]);
    return got == 0;
}

} // namespace vorlan
