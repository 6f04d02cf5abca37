#include "FrameworkUiServices.h"
#include "MurmelEditor.h"
#include "MurmelProcessor.h"

// The factory sits above every layer: it binds the processor to the user-interface services.
juce::AudioProcessor* createPluginProcessor()
{
    auto* processor = new MurmelProcessor (vorlan::FrameworkUiServices::getInstance());
    processor->editorFactory = &MurmelEditor::create;
    return processor;
}

// JUCE's plug-in clients (the VST2 wrapper here, the CLAP entry layer too) bind the
// processor factory under this name.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return createPluginProcessor();
}
