#include "ClapHostOptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string& pluginPathStorage()
{
    static std::string path = MURMEL_CLAP_DEFAULT_PLUGIN;
    return path;
}

int removeEntry (const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove (path);
}
} // namespace

const std::string& clapPluginPath()
{
    return pluginPathStorage();
}

// Each test process gets its own HOME and XDG_DATA_HOME, so the plug-in's
// settings and preset folders never touch the user's files.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    for (int i = 1; i < argc; ++i)
        if (std::strncmp (argv[i], "--plugin=", 9) == 0)
            pluginPathStorage() = argv[i] + 9;

    char pattern[] = "/tmp/murmel-clap-host-XXXXXX";
    const char* root = mkdtemp (pattern);

    if (root == nullptr)
        return 2;

    const std::string home = std::string (root) + "/home";
    const std::string data = std::string (root) + "/data";
    mkdir (home.c_str(), 0700);
    mkdir (data.c_str(), 0700);
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_DATA_HOME", data.c_str(), 1);

    const int result = RUN_ALL_TESTS();

    nftw (root, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    return result;
}
