#pragma once

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <vector>

/** Points HOME and XDG_DATA_HOME at a fresh temporary folder for as long as it lives, so the
    plug-in's settings, presets and caches never touch the user's files and every test
    process starts from the defaults; the folder is removed afterwards. Plain C++: the CLAP
    test host links no JUCE. */
class PrivateDataFolder
{
public:
    explicit PrivateDataFolder (const char* prefix)
    {
        const auto pattern = "/tmp/" + std::string (prefix) + "-XXXXXX";
        std::vector<char> name (pattern.begin(), pattern.end());
        name.push_back ('\0');

        if (mkdtemp (name.data()) == nullptr)
            return;

        root = name.data();
        const auto home = root + "/home";
        const auto data = root + "/data";
        mkdir (home.c_str(), 0700);
        mkdir (data.c_str(), 0700);
        setenv ("HOME", home.c_str(), 1);
        setenv ("XDG_DATA_HOME", data.c_str(), 1);
    }

    ~PrivateDataFolder()
    {
        if (! root.empty())
            nftw (root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    PrivateDataFolder (const PrivateDataFolder&) = delete;
    PrivateDataFolder& operator= (const PrivateDataFolder&) = delete;

    bool isReady() const noexcept { return ! root.empty(); }

private:
    static int removeEntry (const char* path, const struct stat*, int, struct FTW*)
    {
        return std::remove (path);
    }

    std::string root;
};
