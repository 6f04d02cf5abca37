/*
 * Checks that an address is http or https with no control characters, then hands it to "xdg-open"
 * as one argument through ProgramLauncher.
 */
#include "BrowserLauncher.h"

#include "ProgramLauncher.h"

namespace vorlan
{

BrowserLauncher::BrowserLauncher() = default;
BrowserLauncher::~BrowserLauncher() = default;

bool BrowserLauncher::isOpenableLink (const juce::String& link)
{
    if (! (link.startsWithIgnoreCase ("http://") || link.startsWithIgnoreCase ("https://")))
        return false;

    // Control characters have no place in an address.
    for (auto c : link)
        if (c < 0x20 || c == 0x7f)
            return false;

    return true;
}

bool BrowserLauncher::open (const juce::String& link)
{
    if (! isOpenableLink (link))
        return false;

    return ProgramLauncher::launch ("xdg-open", { link });
}

} // namespace vorlan
