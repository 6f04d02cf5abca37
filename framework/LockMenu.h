#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorlan
{

/** The parameter-lock items the knob and the button share: 1 "Lock" or 2 "Unlock" (with the
    open or closed padlock icon), then 3 "Lock All" and 4 "Unlock All". */
class LockMenu
{
public:
    enum ItemId { lockItem = 1, unlockItem = 2, lockAllItem = 3, unlockAllItem = 4 };

    static void addItems (juce::PopupMenu& menu, bool locked, juce::Colour iconColour);
};

} // namespace vorlan
