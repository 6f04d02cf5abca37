/*
 * Helpers that add, blend, copy and sum audio buffers sample by sample, plus one that cuts a span
 * out of a buffer with optional fades at its edges. The stereo helpers touch only channels 0 and
 * 1, so callers must pass buffers with at least two channels; none of them checks numSamples
 * against the buffers' lengths.
 */
#include "BufferTools.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{

// Adds source into destination in place on channels 0 and 1; a count below 1 changes nothing.
void BufferTools::addStereo (juce::AudioBuffer<float>& destination, juce::AudioBuffer<float>& source, int numSamples) const noexcept
{
    float* const* d = destination.getArrayOfWritePointers();
    float* const* s = source.getArrayOfWritePointers();

    if (numSamples < 1)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        d[0][i] += s[0][i];
        d[1][i] += s[1][i];
    }
}

void BufferTools::blendStereo (juce::AudioBuffer<float>& destination, juce::AudioBuffer<float>& source,
                               float destinationGain, float sourceGain, int numSamples) const noexcept
{
    float* const* d = destination.getArrayOfWritePointers();
    const float* const* s = source.getArrayOfReadPointers();

    // Each sample becomes d * destinationGain + s * sourceGain; with gains 0.7 and 0.3, d = 1 and
    // s = 0 give 0.7. A count of zero or less leaves the loops empty.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            d[c][i] = d[c][i] * destinationGain + s[c][i] * sourceGain;
}

void BufferTools::blendMono (juce::AudioBuffer<float>& destination, juce::AudioBuffer<float>& source,
                             float destinationGain, float sourceGain, int numSamples) const noexcept
{
    float* d = destination.getWritePointer (0);
    const float* s = source.getReadPointer (0);

    for (int i = 0; i < numSamples; ++i)
        d[i] = d[i] * destinationGain + s[i] * sourceGain;
}

void BufferTools::sumStereo (juce::AudioBuffer<float>& a, juce::AudioBuffer<float>& b,
                             juce::AudioBuffer<float>& result, int numSamples) const noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        const float* x = a.getReadPointer (c);
        const float* y = b.getReadPointer (c);
        float* r = result.getWritePointer (c);

        // Writes a + b into result, leaving both inputs unchanged.
        for (int i = 0; i < numSamples; ++i)
            r[i] = x[i] + y[i];
    }
}

void BufferTools::copyMono (juce::AudioBuffer<float>& destination, juce::AudioBuffer<float>& source, int numSamples) const noexcept
{
    if (numSamples > 0)
        destination.copyFrom (0, 0, source, 0, 0, numSamples);
}

void BufferTools::copyStereo (juce::AudioBuffer<float>& destination, juce::AudioBuffer<float>& source, int numSamples) const noexcept
{
    if (numSamples < 1)
        return;

    destination.copyFrom (0, 0, source, 0, 0, numSamples);
    destination.copyFrom (1, 0, source, 1, 0, numSamples);
}

juce::AudioBuffer<float> BufferTools::cropWithFades (const juce::AudioBuffer<float>& source, double startFraction, double endFraction,
                                                     bool fadeIn, bool fadeOut, double fadeFraction, double curve) const
{
    const int total = source.getNumSamples();
    // Fractions are clamped to 0..1 before scaling; with 1000 samples, start 0.25 and end 0.75
    // give first 250, last 750 and length 500.
    const int first = juce::jlimit (0, total, (int) std::floor (juce::jlimit (0.0, 1.0, startFraction) * total));
    // Clamping last to at least first keeps the length from going negative, so an end before the
    // start yields an empty buffer.
    const int last = juce::jlimit (first, total, (int) std::floor (juce::jlimit (0.0, 1.0, endFraction) * total));
    const int length = last - first;

    juce::AudioBuffer<float> result (source.getNumChannels(), length);

    for (int c = 0; c < source.getNumChannels(); ++c)
        if (length > 0)
            result.copyFrom (c, 0, source, c, first, length);

    // With fadeFraction 0.1 and length 500 this gives 50 faded samples at each chosen edge.
    const int fadeLength = std::min (length, (int) std::floor (juce::jlimit (0.0, 1.0, fadeFraction) * length));

    if (fadeLength < 1)
        return result;

    // curve 0.5 gives a straight line; other values bend it (below: slow start, above: fast start).
    const bool linear = std::abs (curve - 0.5) < 1.0e-9;
    // The exponent is (1 - c) / c: curve 0.25 gives t cubed, and 0.75 gives the cube root. The
    // clamp to 0.01..0.99 bounds it between about 0.01 and 99.
    const double exponent = linear ? 1.0 : (1.0 - juce::jlimit (0.01, 0.99, curve)) / juce::jlimit (0.01, 0.99, curve);

    for (int i = 0; i < fadeLength; ++i)
    {
        // t runs from 0 to (fadeLength - 1) / fadeLength, so the edge sample is silenced and the
        // gain stays below 1.
        const double t = (double) i / (double) fadeLength;
        const auto gain = (float) (linear ? t : std::pow (t, exponent));

        for (int c = 0; c < result.getNumChannels(); ++c)
        {
            if (fadeIn)
                result.getWritePointer (c)[i] *= gain;

            // The fade-out mirrors the fade-in from the last sample. When fadeLength exceeds half
            // the length, the two fades overlap and their gains multiply.
            if (fadeOut)
                result.getWritePointer (c)[length - 1 - i] *= gain;
        }
    }

    return result;
}

} // namespace vorlan
