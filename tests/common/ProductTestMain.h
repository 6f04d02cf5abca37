#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include "PluginNotifications.h"
#include "PrivateDataFolder.h"
#include "TolerantXErrors.h"

/** Where the tests' processors send their news requests: a local port that refuses at once. */
inline constexpr const char* refusedNewsAddress = "http://127.0.0.1:9/";

/** The main of the test binaries that link the product: every test process (ctest runs each
    case as its own) gets its own data folder, so no case's settings reach another and no test
    touches the user's files; processors made here never reach the internet, their news checks
    are refused locally. */
inline int runProductTests (int argc, char** argv, const char* dataFolderName)
{
    ::testing::InitGoogleTest (&argc, argv);

    PrivateDataFolder dataFolder (dataFolderName);

    if (! dataFolder.isReady())
        return 2;

    installTolerantXErrorHandler();
    juce::ScopedJuceInitialiser_GUI juceInit;
    vorlan::PluginNotifications::setDefaultBaseAddress (refusedNewsAddress);
    return RUN_ALL_TESTS();
}
