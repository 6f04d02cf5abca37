/*
 * Fills a popup menu with the lock items: Lock or Unlock depending on the current state, each with
 * a padlock icon tinted to the given colour, then a separator with Lock All and Unlock All.
 */
#include "LockMenu.h"

#include "BinaryData.h"

namespace vorlan
{

namespace
{
// Gives null when the data cannot be parsed, and the item is then added without an icon.
std::unique_ptr<juce::Drawable> makeMenuIcon (const void* data, int size, juce::Colour colour)
{
    // The icons are drawn in black so that they can take the menu's text colour.
    auto icon = juce::Drawable::createFromImageData (data, (size_t) size);
    if (icon != nullptr)
        icon->replaceColour (juce::Colours::black, colour);
    return icon;
}
} // namespace

void LockMenu::addItems (juce::PopupMenu& menu, bool locked, juce::Colour iconColour)
{
    // An unlocked control offers Lock, shown with the open padlock.
    if (! locked)
        menu.addItem (lockItem, "Lock", true, false,
                      makeMenuIcon (BinaryData::unlocksolid_svg, BinaryData::unlocksolid_svgSize, iconColour));
    else
        menu.addItem (unlockItem, "Unlock", true, false,
                      makeMenuIcon (BinaryData::locksolid_svg, BinaryData::locksolid_svgSize, iconColour));

    menu.addSeparator();
    menu.addItem (lockAllItem, "Lock All");
    menu.addItem (unlockAllItem, "Unlock All");
}

} // namespace vorlan
