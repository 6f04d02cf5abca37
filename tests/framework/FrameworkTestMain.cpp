#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include "PrivateDataFolder.h"

// Every test process gets its own data folder, so the stored UI preferences of one case
// never reach another and no test touches the user's files.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    PrivateDataFolder dataFolder ("murmel-framework-test");

    if (! dataFolder.isReady())
        return 2;

    juce::ScopedJuceInitialiser_GUI juceInit;
    return RUN_ALL_TESTS();
}
