#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{

/** Starts a desktop program (a browser, a file manager) and lets it run on its own: the
    arguments go to it as they are, no shell sees them, and no child is left behind in the
    host. The program is started through a short-lived process that starts it and exits at
    once; that one is waited for here, and the program runs on as a child of init (or the
    nearest subreaper), which reaps it when it ends. It starts with /dev/null as its standard
    input, output and error and holds no other descriptor of the host's. */
class ProgramLauncher
{
public:
    /** Starts the program (looked up on PATH unless it holds a "/") with the arguments.
        Returns once the program has been started or has failed to start: false when it is
        not found, cannot be run, or no process could be made. */
    static bool launch (const juce::String& program, const juce::StringArray& arguments);

private:
    ProgramLauncher() = delete;
};

} // namespace vorlan
