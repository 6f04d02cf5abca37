#include "FrameworkUiServices.h"
#include "MurmelProcessor.h"

// The factory sits above every layer: it binds the processor to the user-interface services.
juce::AudioProcessor* createPluginProcessor()
{
    return new MurmelProcessor (vorlan::FrameworkUiServices::getInstance());
}

// JUCE's plug-in clients (the VST2 wrapper here, the CLAP entry layer too) bind the
// processor factory under this name.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return createPluginProcessor();
}
