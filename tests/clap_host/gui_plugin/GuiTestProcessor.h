#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The processor of the GUI test plug-in: a stereo pass-through whose editor is a
// GuiTestEditor. Its six parameters have the product's names, kinds and ranges, but
// its state load reports the restored values to the host in gestures, as processors
// built on juce::AudioProcessorValueTreeState do. The product restores silently, so
// the host tests use this plug-in to drive the entry layer's change queue (overflow,
// resync, refusing host lists, flush requests) from the host's side.
class GuiTestProcessor final : public juce::AudioProcessor
{
public:
    GuiTestProcessor();

    const juce::String getName() const override { return "Murmel GUI Test"; }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

private:
    JUCE_DECLARE_NON_COPYABLE (GuiTestProcessor)
};
