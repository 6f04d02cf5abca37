/*
 * The counters are static and shared by all editors, so a host reads them without holding any
 * editor. current points at the editor constructed last. A destructor clears it only while it
 * still points at itself, so closing an older editor leaves a newer one reachable.
 */
#include "GuiTestEditor.h"

std::atomic<int> GuiTestEditor::paints { 0 };
std::atomic<int> GuiTestEditor::timerCallbacks { 0 };
std::atomic<int> GuiTestEditor::liveEditors { 0 };
std::atomic<int> GuiTestEditor::offMessageThread { 0 };
GuiTestEditor* GuiTestEditor::current = nullptr;

GuiTestEditor::GuiTestEditor (juce::AudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit)
{
    setResizable (true, false);
    setResizeLimits (200, 150, 1600, 1200);
    // Set after the limits: 400 x 300 keeps 4:3 and lies inside 200 x 150 to 1600 x 1200.
    getConstrainer()->setFixedAspectRatio (4.0 / 3.0);
    setSize (400, 300);
    setOpaque (true);

    ++liveEditors;
    current = this;
    startTimer (timerIntervalMs);
}

GuiTestEditor::~GuiTestEditor()
{
    stopTimer();

    if (current == this)
        current = nullptr;

    --liveEditors;
}

void GuiTestEditor::paint (juce::Graphics& g)
{
    ++paints;

    // Also counted when no MessageManager exists at all.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        ++offMessageThread;
    g.fillAll (juce::Colour (fillArgb));
}

void GuiTestEditor::timerCallback()
{
    ++timerCallbacks;

    if (! juce::MessageManager::existsAndIsCurrentThread())
        ++offMessageThread;
    repaint();
}
