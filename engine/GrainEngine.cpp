#include "GrainEngine.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define MURMEL_GRAIN_SSE2 1
#else
 #define MURMEL_GRAIN_SSE2 0
#endif

GrainEngine::GrainEngine()
{
    for (auto& g : grains)
    {
        g.reset();
        g.setWindow ((float) windowPoints, 2.0f);
    }

    // One spare sample past the largest span holds a copy of sample 0 (see writeRecord).
    recordBuffer.setSize (1, recordBufferSize);
    recordBuffer.clear();

    window.setSize (1, windowTableSize);
    fillWindowTable (window.getWritePointer (0));
    std::copy (window.getReadPointer (0), window.getReadPointer (0) + windowTableSize, paddedWindow.begin());

    delayBuffer.setSize (2, delayBufferSize);
    delayBuffer.clear();

    feedback.setCurrentAndTargetValue (0.0f);
    clampDelayInput = true;
}

void GrainEngine::fillWindowTable (float* table) noexcept
{
    table[0] = 0.0f;

    for (int i = 1; i < windowPoints; ++i)
        table[i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / (double) windowPoints));

    table[windowPoints] = table[0];
    table[windowPoints + 1] = 0.0f;
}

void GrainEngine::setRandomSeedForTesting (juce::int64 seed) noexcept
{
    useFixedSeed = true;
    fixedSeed = seed;
}

void GrainEngine::prepare (double newSampleRate)
{
    active = false;
    const double rate = std::min (newSampleRate, maxSampleRate);

    recordBuffer.clear();
    sampleRate = (float) rate;
    spanSamples = (int) (rate + rate);

    // A lower rate shrinks the span; a write index beyond it would run off the recording.
    if (writeIndex >= spanSamples)
        writeIndex = 0;

    for (auto& g : grains)
        g.setSampleRate (rate);

    const auto rampSteps = (int) std::floor (0.1 * rate);
    inputGain.reset (rampSteps);
    inputGain.setTargetValue (parameters.inputGain);
    wetMix.reset (rampSteps);
    wetMix.setTargetValue (parameters.wetMix);

    random.setSeed (useFixedSeed ? fixedSeed : juce::Time::currentTimeMillis());

    delayBuffer.clear();
    lastDelayOutput = 0.0f;
    feedback.reset (rate, 0.01);
    delayTimeSamples = (float) (0.098 * rate);

    // The block-wise grain path relies on the voices wrapping at the engine's span.
    const auto& g0 = grains[0];
    blockwiseAllowed = MURMEL_GRAIN_SSE2 != 0
                        && (int) (g0.sampleRate * g0.spanSeconds) == spanSamples
                        && g0.windowLength == (float) windowPoints
                        && spanSamples + 1 < recordBufferSize;

    active = true;
}

void GrainEngine::clear() noexcept
{
    active = false;
    recordBuffer.clear();
    delayBuffer.clear();
    active = true;
    lastDelayOutput = 0.0f;
}

void GrainEngine::setParameters (const Parameters& newParameters) noexcept
{
    parameters = newParameters;
    inputGain.setTargetValue (parameters.inputGain);
    wetMix.setTargetValue (parameters.wetMix);
}

float GrainEngine::softClip (float s) noexcept
{
    const double a = std::abs ((double) s);
    const double x = (double) s;
    const double q = (double) (s * s);
    const double numerator = ((0.821226666969744 * a + 0.893229853513558) * q
                              + (2.45550750702956 * a + 2.45550750702956)) * x;
    const double denominator = std::abs (x + 0.814642734961073 * x * a) * (q + 2.44506634652299)
                               + 2.44506634652299;
    return (float) (numerator / denominator);
}

//==============================================================================
void GrainEngine::process (float* samples, int numSamples) noexcept
{
    if (! active)
        return;

    if (pendingPitch != parameters.pitchCentre)
        parameters.pitchCentre = pendingPitch;

    if (pendingWetMix != parameters.wetMix)
    {
        parameters.wetMix = pendingWetMix;
        wetMix.setTargetValue (pendingWetMix);
    }

    if (numSamples < 1)
        return;

    // Split the block into runs that start with a scheduling step and contain no other:
    // within a run the set of voices only shrinks, so they can be rendered block-wise.
    int i = 0;

    while (i < numSamples)
    {
        if (--countdown <= 0)
            scheduleGrain();

        const int length = std::min ({ numSamples - i, std::max (countdown, 1), maxRunLength });
        processRun (samples + i, length);
        countdown -= length - 1;
        i += length;
    }

    runDelay (samples, numSamples);
}

void GrainEngine::scheduleGrain() noexcept
{
    Grain* voice = nullptr;

    for (auto& g : grains)
    {
        if (! g.active)
        {
            voice = &g;
            break;
        }
    }

    if (voice != nullptr)
    {
        const double u1 = random.nextFloat();
        auto length = (float) ((u1 * 2.0 - 1.0) * (double) parameters.lengthSpread + (double) parameters.lengthCentre);

        if ((double) length < 0.016)
            length = length + parameters.lengthSpread;
        else if ((double) length > 0.9)
            length = length - parameters.lengthSpread;

        const auto lengthSamples = (int) (length * sampleRate);

        const double u2 = random.nextFloat();
        auto startPosition = (float) ((u2 * 2.0 - 1.0) * (double) parameters.positionSpread + (double) parameters.positionCentre);

        if (startPosition < 0.0f)
            startPosition += parameters.positionSpread;
        else if (startPosition > 1.0f)
            startPosition -= parameters.positionSpread;

        const double u3 = random.nextFloat();
        const auto semitones = (float) ((u3 * 2.0 - 1.0) * (double) parameters.pitchSpread + (double) parameters.pitchCentre);
        const float rate = std::pow (semitoneRatio, semitones);

        // Start far enough behind the write head that the read never overtakes it.
        float offset = 2.0f * startPosition;
        const float d = length * rate - 2.0f * startPosition;

        if (d > 0.0f)
            offset = offset + d;

        if (length - d > 2.0f)
            offset = offset - d;

        const float u4 = random.nextFloat();
        const float gain = juce::Decibels::decibelsToGain (u4 * parameters.gainSpreadDb);

        voice->start (lengthSamples, writeIndex, offset, gain, rate);
    }

    const float u5 = juce::jlimit (0.1f, 0.9f, random.nextFloat());
    countdown = (int) ((-std::log (u5) / 250.0f) * sampleRate);
}

void GrainEngine::writeRecord (float value) noexcept
{
    auto* record = recordBuffer.getWritePointer (0);
    record[writeIndex] = value;

    // Mirror sample 0 just past the span: a read interpolating from the last sample
    // towards sample 0 can then take two neighbours.
    if (writeIndex == 0)
        record[spanSamples] = value;

    if (++writeIndex >= spanSamples)
        writeIndex = 0;
}

void GrainEngine::processRunPerSample (float* samples, int length) noexcept
{
    const float* record = recordBuffer.getReadPointer (0);
    // Same points as the window table; the zero padding only matters for a phase that
    // float accumulation carried past the table's guard points.
    const float* table = paddedWindow.data();

    for (int j = 0; j < length; ++j)
    {
        float sum = 0.0f;

        for (auto& g : grains)
            if (g.active)
                sum += g.renderMono (record, table);

        const float grainOut = softClip (sum);
        const float x = samples[j];
        writeRecord (softClip (x * inputGain.getNextValue()));
        const float w = wetMix.getNextValue();
        samples[j] = grainOut * w + (1.0f - w) * x;
    }
}

void GrainEngine::processRun (float* samples, int length) noexcept
{
    alignas (16) float grainSum[maxRunLength];

    if (! renderGrainsBlockwise (grainSum, length))
    {
        processRunPerSample (samples, length);
        return;
    }

    alignas (16) float gains[maxRunLength];
    alignas (16) float wets[maxRunLength];
    alignas (16) float toRecord[maxRunLength];

    for (int j = 0; j < length; ++j)
        gains[j] = inputGain.getNextValue();

    for (int j = 0; j < length; ++j)
        wets[j] = wetMix.getNextValue();

    // Plain loops so that the double-precision clipper vectorises.
    for (int j = 0; j < length; ++j)
        toRecord[j] = softClip (samples[j] * gains[j]);

    for (int j = 0; j < length; ++j)
        grainSum[j] = softClip (grainSum[j]);

    for (int j = 0; j < length; ++j)
        samples[j] = grainSum[j] * wets[j] + (1.0f - wets[j]) * samples[j];

    for (int j = 0; j < length; ++j)
        writeRecord (toRecord[j]);
}

//==============================================================================
// Renders every voice over a run into grainSum before the run's samples are recorded.
// That equals the per-sample order only while no voice reads a position written
// earlier in the same run, which is checked up front; unusual states (voices outside
// the span, a window phase past the table) fall back to the per-sample path too.
// The voices' states are only written back when the whole run succeeded.
bool GrainEngine::renderGrainsBlockwise (float* grainSum, int length) noexcept
{
#if MURMEL_GRAIN_SSE2
    if (! blockwiseAllowed)
        return false;

    const int span = spanSamples;
    const auto spanF = (float) span;
    const int lanesLength = (length + 3) & ~3;

    struct Lanes
    {
        alignas (16) float position[4], rate[4], offset[4], phase[4], step[4], pan[4], gain[4];
        alignas (16) int count[4];
    };

    Lanes lanes[numGrains / 4];
    bool anyActive[numGrains / 4];

    for (int group = 0; group < numGrains / 4; ++group)
    {
        auto& l = lanes[group];
        anyActive[group] = false;

        for (int lane = 0; lane < 4; ++lane)
        {
            const auto& g = grains[(size_t) (group * 4 + lane)];

            if (! g.active)
            {
                // Silent lane: frozen at a harmless read position.
                l.position[lane] = l.rate[lane] = l.offset[lane] = 0.0f;
                l.phase[lane] = l.step[lane] = l.pan[lane] = l.gain[lane] = 0.0f;
                l.count[lane] = 0;
                continue;
            }

            // An active voice renders at least once, even if it started with no length.
            const int count = std::min (length, std::max (g.remaining, 1));
            const float offsetSamples = std::min (spanF, g.offsetSeconds * g.sampleRate);

            if (! (g.position >= 0.0f && g.position < spanF
                   && offsetSamples >= 0.0f
                   && g.rate > 0.0f && g.rate < spanF
                   && g.windowPhase >= 0.0f && g.windowStep >= 0.0f
                   && (double) g.windowPhase + (double) g.windowStep * (double) count + 0.05 < (double) windowTableSize))
                return false;

            // The run writes [writeIndex, writeIndex + length); this voice must read clear of it.
            float r = g.position - offsetSamples;

            if (r < 0.0f)
                r += spanF;

            if (! (r < spanF))
                return false;

            const auto readStart = (int) r;
            const auto readLength = (long long) std::ceil ((double) g.rate * (double) count) + 8;
            const auto distance = (long long) ((readStart - writeIndex + span) % span);

            if (distance < length || distance + readLength > span)
                return false;

            l.position[lane] = g.position;
            l.rate[lane] = g.rate;
            l.offset[lane] = offsetSamples;
            l.phase[lane] = g.windowPhase;
            l.step[lane] = g.windowStep;
            l.pan[lane] = g.panLeft;
            l.gain[lane] = g.gain;
            l.count[lane] = count;
            anyActive[group] = true;
        }
    }

    const float* record = recordBuffer.getReadPointer (0);
    const float* table = paddedWindow.data();
    alignas (16) float laneOut[maxRunLength * 4];
    alignas (16) int index[4];

    std::fill (grainSum, grainSum + lanesLength, 0.0f);

    const __m128 zero = _mm_setzero_ps();
    const __m128 spanV = _mm_set1_ps (spanF);
    const __m128i one = _mm_set1_epi32 (1);
    __m128 outOfSpan = zero;

    for (int group = 0; group < numGrains / 4; ++group)
    {
        if (! anyActive[group])
            continue;

        auto& l = lanes[group];
        __m128 position = _mm_load_ps (l.position);
        __m128 phase = _mm_load_ps (l.phase);
        const __m128 rate = _mm_load_ps (l.rate);
        const __m128 offset = _mm_load_ps (l.offset);
        const __m128 step = _mm_load_ps (l.step);
        const __m128 pan = _mm_load_ps (l.pan);
        const __m128 gain = _mm_load_ps (l.gain);
        const __m128i count = _mm_load_si128 (reinterpret_cast<const __m128i*> (l.count));
        __m128i sampleIndex = _mm_setzero_si128();

        for (int j = 0; j < lanesLength; ++j)
        {
            const __m128 playing = _mm_castsi128_ps (_mm_cmpgt_epi32 (count, sampleIndex));
            sampleIndex = _mm_add_epi32 (sampleIndex, one);

            // Read position behind the voice's base, wrapped into the span.
            __m128 r = _mm_sub_ps (position, offset);
            r = _mm_add_ps (r, _mm_and_ps (_mm_cmplt_ps (r, zero), spanV));
            outOfSpan = _mm_or_ps (outOfSpan, _mm_cmpge_ps (r, spanV));

            const __m128i i0 = _mm_cvttps_epi32 (r);
            const __m128 fraction = _mm_sub_ps (r, _mm_cvtepi32_ps (i0));
            _mm_store_si128 (reinterpret_cast<__m128i*> (index), i0);

            const __m128 rec01 = _mm_loadh_pi (_mm_loadl_pi (zero, reinterpret_cast<const __m64*> (record + index[0])),
                                               reinterpret_cast<const __m64*> (record + index[1]));
            const __m128 rec23 = _mm_loadh_pi (_mm_loadl_pi (zero, reinterpret_cast<const __m64*> (record + index[2])),
                                               reinterpret_cast<const __m64*> (record + index[3]));
            const __m128 first = _mm_shuffle_ps (rec01, rec23, _MM_SHUFFLE (2, 0, 2, 0));
            const __m128 second = _mm_shuffle_ps (rec01, rec23, _MM_SHUFFLE (3, 1, 3, 1));
            const __m128 s = _mm_add_ps (first, _mm_mul_ps (_mm_sub_ps (second, first), fraction));

            const __m128i k = _mm_cvttps_epi32 (phase);
            const __m128 wf = _mm_sub_ps (phase, _mm_cvtepi32_ps (k));
            _mm_store_si128 (reinterpret_cast<__m128i*> (index), k);

            const __m128 win01 = _mm_loadh_pi (_mm_loadl_pi (zero, reinterpret_cast<const __m64*> (table + index[0])),
                                               reinterpret_cast<const __m64*> (table + index[1]));
            const __m128 win23 = _mm_loadh_pi (_mm_loadl_pi (zero, reinterpret_cast<const __m64*> (table + index[2])),
                                               reinterpret_cast<const __m64*> (table + index[3]));
            const __m128 w0 = _mm_shuffle_ps (win01, win23, _MM_SHUFFLE (2, 0, 2, 0));
            const __m128 w1 = _mm_shuffle_ps (win01, win23, _MM_SHUFFLE (3, 1, 3, 1));
            const __m128 w = _mm_add_ps (w0, _mm_mul_ps (_mm_sub_ps (w1, w0), wf));

            // Silent lanes give +0, which leaves the (never negative-zero) sum unchanged.
            const __m128 out = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (s, w), pan), gain);
            _mm_store_ps (laneOut + 4 * j, _mm_and_ps (out, playing));

            // Voices that have ended keep their state: adding +0 changes nothing.
            phase = _mm_add_ps (phase, _mm_and_ps (step, playing));
            const __m128 moved = _mm_add_ps (position, _mm_and_ps (rate, playing));
            position = _mm_sub_ps (moved, _mm_and_ps (_mm_cmpge_ps (moved, spanV), spanV));
        }

        _mm_store_ps (l.position, position);
        _mm_store_ps (l.phase, phase);

        // Add the four voices into the sum in index order, four samples at a time.
        for (int j = 0; j < lanesLength; j += 4)
        {
            __m128 v0 = _mm_load_ps (laneOut + 4 * j);
            __m128 v1 = _mm_load_ps (laneOut + 4 * j + 4);
            __m128 v2 = _mm_load_ps (laneOut + 4 * j + 8);
            __m128 v3 = _mm_load_ps (laneOut + 4 * j + 12);
            _MM_TRANSPOSE4_PS (v0, v1, v2, v3);
            __m128 sum = _mm_load_ps (grainSum + j);
            sum = _mm_add_ps (sum, v0);
            sum = _mm_add_ps (sum, v1);
            sum = _mm_add_ps (sum, v2);
            sum = _mm_add_ps (sum, v3);
            _mm_store_ps (grainSum + j, sum);
        }
    }

    if (_mm_movemask_ps (outOfSpan) != 0)
        return false;

    for (int group = 0; group < numGrains / 4; ++group)
    {
        if (! anyActive[group])
            continue;

        const auto& l = lanes[group];

        for (int lane = 0; lane < 4; ++lane)
        {
            if (l.count[lane] == 0)
                continue;

            auto& g = grains[(size_t) (group * 4 + lane)];
            g.position = l.position[lane];
            g.windowPhase = l.phase[lane];
            g.remaining -= l.count[lane];

            if (g.remaining <= 0)
                g.active = false;
        }
    }

    return true;
#else
    juce::ignoreUnused (grainSum, length);
    return false;
#endif
}

//==============================================================================
void GrainEngine::runDelay (float* samples, int numSamples) noexcept
{
    float* delay = delayBuffer.getWritePointer (0);
    const float t = delayTimeSamples;
    const auto k = (int) t;
    const float f = t - (float) k;
    const float keep = 1.0f - f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float fb = feedback.getNextValue();
        float h = lastDelayOutput * fb + samples[i];

        if (clampDelayInput)
        {
            if (h < -1.0f)
                h = -1.0f;
            else if (h > 1.0f)
                h = 1.0f;
        }

        delayWritePos = (delayWritePos - 1) & delayMask;
        delay[delayWritePos] = h;

        const int j = (delayWritePos + k) & delayMask;
        const float y = delay[j] * keep + delay[(j + 1) & delayMask] * f;
        lastDelayOutput = y;
        samples[i] = y;
    }
}
