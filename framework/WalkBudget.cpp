#include "WalkBudget.h"

namespace vorlan
{

WalkBudget::WalkBudget (int maxEntriesToRead, int maxMilliseconds) noexcept
    : maxEntries (juce::jmax (0, maxEntriesToRead)),
      deadlineMs (juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, maxMilliseconds))
{
}

bool WalkBudget::hasRoom() noexcept
{
    // The clock is read for every entry: a monotonic clock read costs far less than the
    // system call that handed the entry out.
    if (! cut && (entriesVisited >= maxEntries || juce::Time::getMillisecondCounterHiRes() >= deadlineMs))
        cut = true;

    return ! cut;
}

bool WalkBudget::spendEntry() noexcept
{
    if (! hasRoom())
        return false;

    ++entriesVisited;
    return true;
}

} // namespace vorlan
