#pragma once

#include <juce_core/juce_core.h>

/** Process-wide settings of the VST2 test host, fixed by main() before the tests
    run: which plug-in file to load and whether the full product processor (rather
    than the start-up stub) is expected behind it. */
class HostTestEnvironment
{
public:
    /** Reads "--plugin=<file>" and "--full-processor=0|1" from the command line
        (after GoogleTest removed its own flags); build-time defaults otherwise.
        Returns false and explains on stderr when an argument is not understood. */
    static bool configure (int argc, char** argv);

    static juce::File pluginFile();

    /** True once the full processor is built: six parameters, 2-in/2-out layouts
        and the settings XML state. Checks that need it are skipped before. */
    static bool expectFullProcessor();
};
