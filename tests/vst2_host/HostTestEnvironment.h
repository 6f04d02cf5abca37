#pragma once

#include <juce_core/juce_core.h>

/** Process-wide settings of the VST2 test host, fixed by main() before the tests
    run: which plug-in file to load. */
class HostTestEnvironment
{
public:
    /** Reads "--plugin=<file>" from the command line (after GoogleTest removed
        its own flags); the build-time default otherwise.
        Returns false and explains on stderr when an argument is not understood. */
    static bool configure (int argc, char** argv);

    static juce::File pluginFile();
};
