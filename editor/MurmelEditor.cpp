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
        setSize (designWidth, designHeight);
        repaint();

        if (window != nullptr)
            window->repaint();
    }

    processor->storeUiLooks (false);

    stopTimer();
}
