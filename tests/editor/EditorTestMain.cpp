#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include "PluginNotifications.h"
#include "PrivateDataFolder.h"

// Every test process gets its own data folder: the settings one case writes never reach
// another, and no test touches the user's files.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    PrivateDataFolder dataFolder ("murmel-editor-test");

    if (! dataFolder.isReady())
        return 2;

    juce::ScopedJuceInitialiser_GUI juceInit;
    vorlan::PluginNotifications::setDefaultBaseAddress ("http://127.0.0.1:9/");
    return RUN_ALL_TESTS();
}
