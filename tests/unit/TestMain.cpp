#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include "PluginNotifications.h"
#include "PrivateDataFolder.h"

// Every test process gets its own data folder (ctest runs each test case as its own
// process), so no test touches the user's real files and tests can run in parallel.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    PrivateDataFolder dataFolder ("murmel-test");

    if (! dataFolder.isReady())
        return 2;

    juce::ScopedJuceInitialiser_GUI juceInit;

    // Processors made here never reach the internet: their news checks are refused locally.
    vorlan::PluginNotifications::setDefaultBaseAddress ("http://127.0.0.1:9/");
    const auto result = RUN_ALL_TESTS();

    // Checks of destroyed processors may still be ending; none may outlive JUCE's statics.
    for (int i = 0; i < 2000 && vorlan::PluginNotifications::getNumActiveDownloads() > 0; ++i)
        juce::Thread::sleep (5);

    return result;
}
