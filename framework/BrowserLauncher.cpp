#include "BrowserLauncher.h"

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

    // Reaps the ones that have ended (isRunning waits for an ended child without blocking).
    for (int i = started.size(); --i >= 0;)
        if (! started.getUnchecked (i)->isRunning())
            started.remove (i);

    auto process = std::make_unique<juce::ChildProcess>();

    if (! process->start (juce::StringArray { "xdg-open", link }, 0))
        return false;

    started.add (process.release());
    return true;
}

} // namespace vorlan
