/*
 * Plays one grain voice: start arms it, and each render reads the circular recording a fixed
 * offset behind a moving position, interpolates two neighbours and scales by an interpolated
 * window point. The span comes from sampleRate and spanSeconds, so setWindow and setSampleRate go
 * first.
 */
#include "Grain.h"

#include <algorithm>

void Grain::reset() noexcept
{
    active = false;
}

void Grain::setWindow (float newWindowLength, float newSpanSeconds) noexcept
{
    windowLength = newWindowLength;
    spanSeconds = newSpanSeconds;
}

void Grain::setSampleRate (double newSampleRate) noexcept
{
    sampleRate = (float) newSampleRate;
}

void Grain::start (int lengthSamples, int writeIndex, float newOffsetSeconds, float newGain, float newRate) noexcept
{
    gain = newGain;
    rate = newRate;
    offsetSeconds = newOffsetSeconds;
    position = (float) writeIndex;
    panLeft = 0.70710677f;
    panRight = 0.70710677f;
    windowPhase = 0.0f;
    // Spreads the window over the grain: 1024 points over 2048 samples gives 0.5 points per
    // sample.
    windowStep = windowLength / (float) lengthSamples;
    remaining = lengthSamples;
    active = true;
}

float Grain::readAndAdvance (const float* record, const float* window) noexcept
{
    const int span = (int) (sampleRate * spanSeconds);
    const auto spanF = (float) span;

    // E.g. 44100 Hz and 2 s give a span of 88200 points; an offset of 0.5 s reads 22050 behind
    // position.
    float r = position - std::min (spanF, offsetSeconds * sampleRate);

    if (r < 0.0f)
        r += spanF;
    else if (r >= spanF)
        r -= spanF;

    int i0, i1;
    float fraction;

    // If one wrap did not bring r into range, the read pins to an end with no interpolation.
    if (r < 0.0f)
    {
        i0 = 0;
        i1 = 1;
        fraction = 0.0f;
    }
    else if (r >= spanF)
    {
        i0 = span - 1;
        i1 = span;
        fraction = 0.0f;
    }
    else
    {
        i0 = (int) r;
        fraction = r - (float) i0;
        i1 = i0 + 1;
    }

    const float first = record[i0];
    const float second = i1 < span ? record[i1] : record[0];
    const float s = first + (second - first) * fraction;

    const int k = (int) windowPhase;
    const float wf = windowPhase - (float) k;
    const float nextPoint = (float) (k + 1) < windowLength ? window[k + 1] : window[0];
    const float w = window[k] + (nextPoint - window[k]) * wf;

    windowPhase += windowStep;
    position += rate;

    if (position >= spanF)
        position -= spanF;

    // A voice started with zero length still renders once before going inactive.
    if (--remaining <= 0)
        active = false;

    return s * w;
}

float Grain::renderMono (const float* record, const float* window) noexcept
{
    return ((readAndAdvance (record, window)) * panLeft) * gain;
}

void Grain::renderStereo (const float* record, const float* window, float& left, float& right) noexcept
{
    const float sw = readAndAdvance (record, window);
    left += (sw * panLeft) * gain;
    right += (sw * panRight) * gain;
}
