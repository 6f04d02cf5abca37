#pragma once

#include "MurmelProcessor.h"

#include <memory>

/** A processor made through the factory, as the entry layers make it. */
inline std::unique_ptr<MurmelProcessor> makeProcessor()
{
    std::unique_ptr<juce::AudioProcessor> p (createPluginProcessor());
    return std::unique_ptr<MurmelProcessor> (dynamic_cast<MurmelProcessor*> (p.release()));
}

/** The processor's host state, as a host stores it, read back as XML. */
inline std::unique_ptr<juce::XmlElement> stateOf (MurmelProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

/** Hands the element to the processor as a host restores its state. */
inline void restore (MurmelProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    p.setStateInformation (block.getData(), (int) block.getSize());
}
