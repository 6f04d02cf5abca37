#pragma once

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <vector>

/** Points HOME and XDG_DATA_HOME at a fresh temporary folder for as long as it lives, so the
    plug-in's settings, presets and caches never touch the user's files and every test
    process starts from the defaults; the folder is removed afterwards and the two variables
    get their earlier values back, so one test can hold its own folder inside the process's.
    Plain C++: the CLAP test host links no JUCE. */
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
        saved = { Saved ("HOME"), Saved ("XDG_DATA_HOME") };
        const auto home = root + "/home";
        const auto data = root + "/data";
        mkdir (home.c_str(), 0700);
        mkdir (data.c_str(), 0700);
        setenv ("HOME", home.c_str(), 1);
        setenv ("XDG_DATA_HOME", data.c_str(), 1);
    }

    ~PrivateDataFolder()
    {
        if (root.empty())
            return;

        nftw (root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);

        for (auto& variable : saved)
            variable.restore();
    }

    PrivateDataFolder (const PrivateDataFolder&) = delete;
    PrivateDataFolder& operator= (const PrivateDataFolder&) = delete;

    bool isReady() const noexcept { return ! root.empty(); }

private:
    static int removeEntry (const char* path, const struct stat*, int, struct FTW*)
    {
        return std::remove (path);
    }

    struct Saved
    {
        explicit Saved (const char* variableName) : name (variableName)
        {
            if (const auto* value = std::getenv (variableName))
            {
                wasSet = true;
                text = value;
            }
        }

        void restore() const
        {
            if (wasSet)
                setenv (name.c_str(), text.c_str(), 1);
            else
                unsetenv (name.c_str());
        }

        std::string name;
        bool wasSet = false;
        std::string text;
    };

    std::string root;
    std::vector<Saved> saved;
};
