#include "HostTestEnvironment.h"
#include "PrivateDataFolder.h"
#include "TolerantXErrors.h"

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

    PrivateDataFolder dataFolder ("murmel-vst2host");

    if (! dataFolder.isReady())
        return 2;

    int result = 0;
    {
        // The host's own message thread is this one; the plug-in brings its own
        // copy of JUCE with its own message manager. No editor is ever opened,
        // so no display is needed.
        installTolerantXErrorHandler();
        juce::ScopedJuceInitialiser_GUI juceInit;
        QuietLogger quiet;
        juce::Logger::setCurrentLogger (&quiet);
        result = RUN_ALL_TESTS();
        juce::Logger::setCurrentLogger (nullptr);
    }

    return result;
}
