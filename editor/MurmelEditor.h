#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class MurmelProcessor;
class MurmelPluginWindow;

/** The plug-in's editor: shows the one window, always laid out at 480 x 460, scaled by a
    transform to fill the editor; opens with the looks the product settings file holds,
    keeps the scale in the processor and stores it 1.5 s after opening or a resize (with
    whichever of the three looks the file lacks). */
class MurmelEditor : public juce::AudioProcessorEditor,
                     public juce::Timer
{
public:
    static constexpr int designWidth = 480;
    static constexpr int designHeight = 460;
    static constexpr int saveDelayMs = 1500;
    static constexpr int resetDelayMs = 100;

    explicit MurmelEditor (MurmelProcessor& processorToEdit);
    ~MurmelEditor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** The editor factory the processor is given above this layer. */
    static juce::AudioProcessorEditor* create (MurmelProcessor& processorToEdit);

    MurmelPluginWindow* getWindow() const noexcept { return window.get(); }
    juce::ResizableCornerComponent* getResizeCorner() const noexcept { return resizableCorner.get(); }

private:
    std::unique_ptr<MurmelPluginWindow> window;
    MurmelProcessor* processor;
    bool opened = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MurmelEditor)
};
