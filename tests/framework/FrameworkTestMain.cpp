#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include "PrivateDataFolder.h"

// Each test case runs as its own process with its own data folder and a message manager.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    PrivateDataFolder dataFolder ("murmel-framework-test");

    if (! dataFolder.isReady())
        return 2;

    juce::ScopedJuceInitialiser_GUI juceInit;
    return RUN_ALL_TESTS();
}
