#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vorlan
{

/** Stateless operations on two-channel buffers. The buffers given must hold at least
    the channels and samples named; everything but cropWithFades is allocation-free. */
class BufferTools
{
public:
    /** destination += source on channels 0 and 1. */
    void addStereo (juce::AudioBuffer<float>& destination, juce::AudioBuffer<float>& source, int numSamples) const noexcept;

    // Framework extras, unused by the product.

    /** destination := destination * destinationGain + source * sourceGain on channels 0 and 1. */
    void blendStereo (juce::AudioBuffer<float>& destination, juce::AudioBuffer<float>& source,
                      float destinationGain, float sourceGain, int numSamples) const noexcept;
    /** The same on channel 0 only. */
    void blendMono (juce::AudioBuffer<float>& destination, juce::AudioBuffer<float>& source,
                    float destinationGain, float sourceGain, int numSamples) const noexcept;
    /** result := a + b on channels 0 and 1. */
    void sumStereo (juce::AudioBuffer<float>& a, juce::AudioBuffer<float>& b,
                    juce::AudioBuffer<float>& result, int numSamples) const noexcept;
    void copyMono (juce::AudioBuffer<float>& destination, juce::AudioBuffer<float>& source, int numSamples) const noexcept;
    void copyStereo (juce::AudioBuffer<float>& destination, juce::AudioBuffer<float>& source, int numSamples) const noexcept;

    /** A new buffer holding source from startFraction to endFraction of its length,
        with optional fades over fadeFraction of the result: linear at curve 0.5,
        a power curve t^((1 - curve) / curve) otherwise. Allocates. */
    juce::AudioBuffer<float> cropWithFades (const juce::AudioBuffer<float>& source, double startFraction, double endFraction,
                                            bool fadeIn, bool fadeOut, double fadeFraction, double curve) const;
};

} // namespace vorlan
