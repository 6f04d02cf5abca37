/*
 * Keeps the plug-in file for the tests, starting from the build-time default, until configure
 * replaces it from the command line.
 */
#include "HostTestEnvironment.h"

#include <iostream>

namespace
{
    juce::File configuredPlugin { juce::String (MURMEL_HOST_DEFAULT_PLUGIN) };
}

bool HostTestEnvironment::configure (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        // A relative path resolves against the working directory; when several --plugin arguments
        // are given, the last wins.
        if (arg.startsWith ("--plugin="))
        {
            configuredPlugin = juce::File::getCurrentWorkingDirectory()
                                   .getChildFile (arg.fromFirstOccurrenceOf ("=", false, false));
        }
        else
        {
            // Any other argument stops configuration at once and makes main return 2.
            std::cerr << "unknown argument: " << arg << "\n"
                      << "usage: murmel_vst2_host [gtest flags] [--plugin=<Murmel.so>]\n";
            return false;
        }
    }

    return true;
}

juce::File HostTestEnvironment::pluginFile()
{
    return configuredPlugin;
}
