#include "MurmelProcessor.h"

juce::AudioProcessor* createPluginProcessor()
{
    return new MurmelProcessor();
}

// JUCE's plug-in clients (the VST2 wrapper here, the CLAP entry layer too) bind the
// processor factory under this name.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return createPluginProcessor();
}
