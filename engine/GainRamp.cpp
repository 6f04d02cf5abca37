/*
 * Applies a linear gain ramp in place to every channel, one step per sample frame; fadingOut picks
 * the direction, isRunning tells whether the end value is still ahead and restart resets gain to
 * the ramp's start.
 */
#include "GainRamp.h"

namespace vorlan
{

void GainRamp::apply (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    float* const* channels = buffer.getArrayOfWritePointers();
    const int numChannels = buffer.getNumChannels();

    if (numSamples < 1)
        return;

    if (fadingOut != 0)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                // Clamped before use, so a long fade-out settles on floor; e.g. step 0.25 gives
                // frames 1.0, 0.75, 0.5.
                if (gain < floor)
                    gain = floor;

                channels[c][i] *= gain;
            }

            gain -= step;
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            for (int c = 0; c < numChannels; ++c)
                if (gain < 1.0f)
                    channels[c][i] *= gain;

            gain += step;
        }
    }
}

bool GainRamp::isRunning() const noexcept
{
    return fadingOut != 0 ? gain > floor : gain < 1.0f;
}

void GainRamp::restart() noexcept
{
    gain = fadingOut != 0 ? 1.0f : floor;
}

} // namespace vorlan
