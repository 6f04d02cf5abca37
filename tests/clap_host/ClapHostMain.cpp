#include "ClapHostOptions.h"
#include "PrivateDataFolder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
std::string& pluginPathStorage()
{
    static std::string path = MURMEL_CLAP_DEFAULT_PLUGIN;
    return path;
}

std::string& guiTestPluginPathStorage()
{
    static std::string path = MURMEL_CLAP_GUI_TEST_PLUGIN;
    return path;
}
} // namespace

const std::string& clapPluginPath()
{
    return pluginPathStorage();
}

const std::string& clapGuiTestPluginPath()
{
    return guiTestPluginPathStorage();
}

// Each test process gets its own HOME and XDG_DATA_HOME, so the plug-in's
// settings and preset folders never touch the user's files.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    for (int i = 1; i < argc; ++i)
        if (std::strncmp (argv[i], "--plugin=", 9) == 0)
            pluginPathStorage() = argv[i] + 9;
        else if (std::strncmp (argv[i], "--gui-test-plugin=", 18) == 0)
            guiTestPluginPathStorage() = argv[i] + 18;

    PrivateDataFolder dataFolder ("murmel-clap-host");

    if (! dataFolder.isReady())
        return 2;

    return RUN_ALL_TESTS();
}
