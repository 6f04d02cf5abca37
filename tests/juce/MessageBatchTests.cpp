// One call of the message queue's callback runs the messages that were waiting when it was
// called. JUCE 7.0.5 also ran every message posted meanwhile, so a host's main thread that
// called it stayed inside for as long as messages kept coming.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <poll.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
class MessageBatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

        // The queue's descriptor is the only one JUCE registers in a process without a display.
        const auto fds = juce::LinuxEventLoopInternal::getRegisteredFds();
        ASSERT_EQ (fds.size(), 1u);
        fd = fds.front();

        // Whatever an earlier test left runs first.
        for (int i = 0; i < 100 && isReadable(); ++i)
            runQueue();

        ASSERT_FALSE (isReadable());
    }

    bool isReadable() const
    {
        pollfd p { fd, POLLIN, 0 };
        return poll (&p, 1, 0) == 1;
    }

    // As a host does when the descriptor is readable.
    void runQueue() const
    {
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
    }

    void post (std::function<void()> f)
    {
        ASSERT_TRUE (juce::MessageManager::callAsync (std::move (f)));
    }

    int fd = -1;
    std::vector<std::string> ran;
};
} // namespace

// A message posted by a running message waits for the next call, with the descriptor readable
// for it. Waiting messages outnumbering the bytes JUCE writes for them (at most 128) are the
// case where the last byte is read before the late message is taken.
TEST_F (MessageBatch, MessagesPostedWhileTheQueueRunsWaitForTheNextCall)
{
    for (int waiting : { 3, 200 })
    {
        SCOPED_TRACE (std::to_string (waiting) + " waiting");
        ran.clear();

        post ([this] { ran.push_back ("first"); post ([this] { ran.push_back ("late"); }); });

        for (int i = 1; i < waiting; ++i)
            post ([this] { ran.push_back ("waiting"); });

        runQueue();
        ASSERT_EQ ((int) ran.size(), waiting);
        EXPECT_EQ (ran.front(), "first");
        EXPECT_EQ (ran.back(), "waiting");
        EXPECT_TRUE (isReadable()) << "the late message would wait for an unrelated one";

        runQueue();
        ASSERT_EQ ((int) ran.size(), waiting + 1);
        EXPECT_EQ (ran.back(), "late");
        EXPECT_FALSE (isReadable());
    }
}

// A message that posts itself again every time it runs: each call runs it once and returns.
// It stops by itself after 1000 runs, so that a call which would run them all still returns.
TEST_F (MessageBatch, AMessageThatKeepsPostingItselfRunsOncePerCall)
{
    auto keepGoing = std::make_shared<bool> (true);
    auto runs = std::make_shared<int> (0);
    auto again = std::make_shared<std::function<void()>>();

    *again = [keepGoing, runs, again]
    {
        ++*runs;

        if (*keepGoing && *runs < 1000)
            juce::MessageManager::callAsync ([again] { (*again)(); });
    };

    post ([again] { (*again)(); });

    for (int call = 1; call <= 5; ++call)
    {
        runQueue();
        EXPECT_EQ (*runs, call);
        EXPECT_TRUE (isReadable());
    }

    *keepGoing = false;
    runQueue();
    EXPECT_FALSE (isReadable());
    *again = nullptr; // the function held itself
}
