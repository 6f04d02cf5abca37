/*
 * Returns JUCE's X display, but only on JUCE's message thread and without creating the window
 * system.
 */
#include "JuceXDisplay.h"

::Display* JuceXDisplay::onMessageThread()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return nullptr;

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}
