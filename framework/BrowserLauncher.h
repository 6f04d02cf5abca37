#pragma once

#include <juce_core/juce_core.h>

namespace vorlan
{

/** Opens web addresses in the desktop's browser through "xdg-open", the address passed as
    its one argument: no shell sees it (juce::URL::launchInDefaultBrowser runs "sh -c" with
    the address inside double quotes, where "$" and "`" still run commands). Only http and
    https addresses are opened. Message thread. */
class BrowserLauncher
{
public:
    BrowserLauncher();
    ~BrowserLauncher();

    /** True for an http or https address without control characters. */
    static bool isOpenableLink (const juce::String& link);

    /** Starts the browser for the address; false when the address is refused or no
        browser could be started. */
    bool open (const juce::String& link);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrowserLauncher)
};

} // namespace vorlan
