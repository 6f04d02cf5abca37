// juce::ChildProcess closes its pipe once. JUCE 7.0.5 closed it a second time after reading the
// child's output, which takes away whatever another thread of the host opened in between.
#include "DirectoryEntries.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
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
