#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Counts what a processor tells its host about its parameters: the calls JUCE's VST2
    client turns into audioMasterAutomate, audioMasterBeginEdit and audioMasterEndEdit. */
struct HostNotificationCounter : juce::AudioProcessorListener
{
    explicit HostNotificationCounter (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostNotificationCounter() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++values; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }

    juce::AudioProcessor& processor;
    int values = 0, begins = 0, ends = 0;
};
