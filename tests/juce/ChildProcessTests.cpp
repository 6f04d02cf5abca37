// juce::ChildProcess closes its pipe once. JUCE 7.0.5 closed it a second time after reading the
// child's output, which takes away whatever another thread of the host opened in between.
#include "ChildProcesses.h"
#include "DirectoryEntries.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

extern "C" int __real_fclose (FILE* stream);

namespace
{
// Armed, every stream closed has its number taken at once by /dev/null, as another thread may
// open a file at that moment. Only the test's own thread arms it and reads the numbers.
std::atomic<bool> takeClosedNumbers { false };
std::vector<int> takenNumbers;

int countOpenDescriptors()
{
    return countDirectoryEntries ("/proc/self/fd") - 1; // the listing's own
}

bool isDevNull (int fd)
{
    struct stat open {}, devNull {};
    return fstat (fd, &open) == 0 && stat ("/dev/null", &devNull) == 0
        && S_ISCHR (open.st_mode) && open.st_rdev == devNull.st_rdev;
}

struct ClosedNumbersTaken
{
    ClosedNumbersTaken()  { takenNumbers.clear(); takeClosedNumbers = true; }

    ~ClosedNumbersTaken()
    {
        takeClosedNumbers = false;

        for (auto fd : takenNumbers)
            ::close (fd);
    }
};

std::unique_ptr<juce::ChildProcess> startEcho()
{
    auto process = std::make_unique<juce::ChildProcess>();
    EXPECT_TRUE (process->start (juce::StringArray { "/bin/echo", "murmel" }, juce::ChildProcess::wantStdOut));
    return process;
}
} // namespace

extern "C" int __wrap_fclose (FILE* stream)
{
    const auto fd = stream != nullptr ? fileno (stream) : -1;
    const auto result = __real_fclose (stream);

    if (takeClosedNumbers && fd >= 0)
    {
        const auto other = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);

        if (other >= 0 && other != fd)
        {
            ::dup3 (other, fd, O_CLOEXEC);
            ::close (other);
        }

        takenNumbers.push_back (fd);
    }

    return result;
}

TEST (JuceChildProcess, AFileOpenedOnThePipesNumberAfterTheOutputWasReadStaysOpen)
{
    const auto before = countOpenDescriptors();
    auto process = startEcho();
    EXPECT_EQ (process->readAllProcessOutput().trim(), "murmel");

    ClosedNumbersTaken taken;
    process.reset();

    ASSERT_EQ (takenNumbers.size(), 1u) << "the pipe's stream was not closed";

    for (auto fd : takenNumbers)
        EXPECT_TRUE (isDevNull (fd)) << "descriptor " << fd << " was closed under its new owner";

    EXPECT_EQ (countOpenDescriptors(), before + 1) << "a descriptor was closed under its owner, or the pipe left open";
}

TEST (JuceChildProcess, APipeWhoseOutputWasNeverReadIsClosed)
{
    const auto before = countOpenDescriptors();
    auto process = startEcho();
    EXPECT_TRUE (process->waitForProcessToFinish (10000));
    EXPECT_EQ (countOpenDescriptors(), before + 1);

    process.reset();
    EXPECT_EQ (countOpenDescriptors(), before);
}

// JUCE gives up on a child at times (a gsettings answer slower than 200 ms, a file chooser
// closed with its dialog open): deleting the object then leaves no zombie behind, whether the
// child has ended, is still running or was killed.
TEST (JuceChildProcess, DeletingTheObjectLeavesNoChildBehind)
{
    struct Row
    {
        const char* what;
        juce::StringArray command;
        std::function<bool (juce::ChildProcess&, pid_t)> before; // what happens before it goes
    };

    const Row rows[] = {
        { "a child that has ended", { "/bin/true" },
          [] (juce::ChildProcess&, pid_t pid) { return waitUntil ([pid] { return readProcessState (pid).state == 'Z'; }); } },
        { "a child still running", { "/bin/sleep", "30" },
          [] (juce::ChildProcess&, pid_t pid)
          {
              const auto state = readProcessState (pid).state;
              return state != 0 && state != 'Z';
          } },
        { "a child killed", { "/bin/sleep", "30" },
          [] (juce::ChildProcess& process, pid_t pid)
          {
              return process.kill() && waitUntil ([pid] { return readProcessState (pid).state == 'Z'; });
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto before = childrenOfThisProcess();
        auto process = std::make_unique<juce::ChildProcess>();
        ASSERT_TRUE (process->start (row.command, 0));

        std::vector<pid_t> started;

        for (const auto& [pid, info] : childrenOfThisProcess())
            if (before.count (pid) == 0)
                started.push_back (pid);

        ASSERT_EQ (started.size(), 1u);
        ASSERT_TRUE (row.before (*process, started[0]));

        process.reset();
        EXPECT_EQ (childrenOfThisProcess().count (started[0]), 0u) << "still this process's child";
    }
}
