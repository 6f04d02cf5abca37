// The GUI test plug-in's processor factory (bound by the CLAP entry layer) and
// the probe it exports to the test host.

#include "GuiTestEditor.h"
#include "GuiTestProbe.h"
#include "GuiTestProcessor.h"

#include <atomic>

juce::AudioProcessor* createPluginProcessor()
{
    return new GuiTestProcessor();
}

// Also defined, so the product's factory is never linked in beside this one.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return createPluginProcessor();
}

namespace
{
int paintCount()     { return GuiTestEditor::paints.load(); }
int timerCount()     { return GuiTestEditor::timerCallbacks.load(); }
int liveEditors()    { return GuiTestEditor::liveEditors.load(); }
int offMessageThread() { return GuiTestEditor::offMessageThread.load(); }

bool resizeEditor (int width, int height)
{
    if (GuiTestEditor::current == nullptr)
        return false;

    GuiTestEditor::current->setSize (width, height);
    return true;
}

unsigned long editorWindow()
{
    if (GuiTestEditor::current == nullptr)
        return 0;

    if (auto* peer = GuiTestEditor::current->getPeer())
        return (unsigned long) reinterpret_cast<std::uintptr_t> (peer->getNativeHandle());

    return 0;
}

std::atomic<int> chainRuns { 0 };
std::atomic<int> chainLimit { 0 };

void runChainLink()
{
    if (++chainRuns < chainLimit)
        juce::MessageManager::callAsync (runChainLink);
}

void startMessageChain (int runs)
{
    chainRuns = 0;
    chainLimit = runs;
    juce::MessageManager::callAsync (runChainLink);
}

int messageChainRuns() { return chainRuns.load(); }

const murmel_test_gui_probe_t probe {
    paintCount, timerCount, liveEditors, offMessageThread, resizeEditor, editorWindow,
    GuiTestEditor::fillArgb & 0xffffffu, startMessageChain, messageChainRuns
};
} // namespace

extern "C" __attribute__ ((visibility ("default"))) const murmel_test_gui_probe_t* murmel_test_gui_probe()
{
    return &probe;
}
