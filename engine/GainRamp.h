#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vorlan
{

/** A linear gain ramp over all channels of a buffer: a fade-out falls from 1.0 to
    floor, a fade-in rises from floor to 1.0. A plain record; the owner sets the
    fields. Audio thread only. */
struct GainRamp
{
    float step;
    float gain;
    float floor;
    int fadingOut;

    void apply (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    bool isRunning() const noexcept;
    void restart() noexcept;
};

} // namespace vorlan
