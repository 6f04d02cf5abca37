#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The editor of the GUI test plug-in: a plain component that fills itself with
// one colour, repaints on a JUCE timer and counts paints and timer callbacks, so
// a host can tell that JUCE's message loop runs. Resizable between 200 x 150 and
// 1600 x 1200 at 4:3, opening at 400 x 300.
class GuiTestEditor final : public juce::AudioProcessorEditor,
                            private juce::Timer
{
public:
    explicit GuiTestEditor (juce::AudioProcessor& processor);
    ~GuiTestEditor() override;

    void paint (juce::Graphics& g) override;

    static constexpr juce::uint32 fillArgb = 0xff20c040;
    static constexpr int timerIntervalMs = 20;

    static std::atomic<int> paints;
    static std::atomic<int> timerCallbacks;
    static std::atomic<int> liveEditors;
    static std::atomic<int> offMessageThread;

    // The editor open now (message thread only), or null.
    static GuiTestEditor* current;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (GuiTestEditor)
};
