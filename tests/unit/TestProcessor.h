#pragma once

#include "MurmelProcessor.h"

#include <memory>

/** A processor made through the factory, as the entry layers make it. */
inline std::unique_ptr<MurmelProcessor> makeProcessor()
{
    std::unique_ptr<juce::AudioProcessor> p (createPluginProcessor());
    return std::unique_ptr<MurmelProcessor> (dynamic_cast<MurmelProcessor*> (p.release()));
}
