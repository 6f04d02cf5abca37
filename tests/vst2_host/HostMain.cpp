#include "HostTestEnvironment.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace
{
// JUCE's VST2 host logs every load; the test output is clearer without it.
struct QuietLogger final : juce::Logger
{
    void logMessage (const juce::String&) override {}
};
} // namespace

// The plug-in reads and writes its per-user data folder (settings, presets, news
// cache) as soon as an instance exists: every run gets a fresh one, so the tests
// never touch the user's files and start from the plug-in's defaults.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    if (! HostTestEnvironment::configure (argc, argv))
        return 2;

    char pattern[] = "/tmp/murmel-vst2host-XXXXXX";
    const char* root = mkdtemp (pattern);

    if (root == nullptr)
        return 2;

    const juce::File rootDir (root);
    rootDir.getChildFile ("home").createDirectory();
    rootDir.getChildFile ("data").createDirectory();
    setenv ("HOME", rootDir.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", rootDir.getChildFile ("data").getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        // The host's own message thread is this one; the plug-in brings its own
        // copy of JUCE with its own message manager. No editor is ever opened,
        // so no display is needed.
        juce::ScopedJuceInitialiser_GUI juceInit;
        QuietLogger quiet;
        juce::Logger::setCurrentLogger (&quiet);
        result = RUN_ALL_TESTS();
        juce::Logger::setCurrentLogger (nullptr);
    }

    rootDir.deleteRecursively();
    return result;
}
