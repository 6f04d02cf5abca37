#include "MurmelEditor.h"

#include "MurmelPluginWindow.h"
#include "MurmelProcessor.h"
#include "VorlanLookAndFeel.h"

namespace
{
constexpr juce::uint32 editorFill = 0xff2c2c2d;
}

MurmelEditor::MurmelEditor (MurmelProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      processor (&processorToEdit)
{
    // Another instance may have stored newer looks since this one read them: the editor
    // opens with the file's, and its later saves do not undo them.
    const auto tookBackground = processor->takeStoredUiLooks();

    setLookAndFeel (processor->lookAndFeel.get());
    setResizable (true, true);
    setResizeLimits (240, 230, 960, 920);

    if (auto* boundsConstrainer = getConstrainer())
        boundsConstrainer->setFixedAspectRatio (1.0434782608695652);

    // Finds no window yet: the resize step below runs once it exists.
    setSize ((int) (processor->uiScale * designWidth), (int) (processor->uiScale * designHeight));
    setOpaque (true);

    window = std::make_unique<MurmelPluginWindow> (processor, this);
    addAndMakeVisible (*window);

    resized();
    opened = true;

    // Looks taken from the file that this process's graphics do not show yet (stored by an
    // instance in another library, which has a cache of its own) are drawn as a choice is.
    if (tookBackground)
        window->followProcessorLooks();

    if (resizableCorner != nullptr)
        resizableCorner->addMouseListener (this, true);

    window->addMouseListener (this, true);
}

MurmelEditor::~MurmelEditor()
{
    setLookAndFeel (nullptr);
    // A pending save is dropped: closing within 1.5 s writes nothing.
    stopTimer();

    if (resizableCorner != nullptr)
        resizableCorner->removeMouseListener (this);

    window.reset();
}

juce::AudioProcessorEditor* MurmelEditor::create (MurmelProcessor& processorToEdit)
{
    return new MurmelEditor (processorToEdit);
}

void MurmelEditor::mouseDown (const juce::MouseEvent& event)
{
    if (resizableCorner != nullptr && event.eventComponent == resizableCorner.get()
        && event.getNumberOfClicks() > 1)
        startTimer (resetDelayMs);
}

void MurmelEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (editorFill));
}

void MurmelEditor::resized()
{
    if (window == nullptr)
        return;

    const auto scale = juce::jlimit (0.5, 2.0, getWidth() / (double) designWidth);

    // A new size after opening is the user's (or the host's on the user's behalf); the
    // size the editor opens at is not a choice.
    if (opened && scale != processor->uiScale)
        processor->chooseUiLooks (VorlanProcessor::windowSizeLook);

    processor->uiScale = scale;
    window->setTransform (juce::AffineTransform::scale ((float) scale));
    window->setTopLeftPosition (0, 0);

    // A pending save or reset is not postponed by later resizes.
    if (! isTimerRunning())
        startTimer (saveDelayMs);
}

void MurmelEditor::timerCallback()
{
    if (getTimerInterval() == resetDelayMs)
    {
        processor->uiScale = 1.0;
        processor->chooseUiLooks (VorlanProcessor::windowSizeLook);
        setSize (designWidth, designHeight);
        repaint();

        if (window != nullptr)
            window->repaint();
    }

    processor->storeUiLooks (false);

    stopTimer();
}
