#include "GrainEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 #define MURMEL_GRAIN_SSE2 1
 #define MURMEL_GRAIN_AVX2 1
#elif defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define MURMEL_GRAIN_SSE2 1
 #define MURMEL_GRAIN_AVX2 0
#else
 #define MURMEL_GRAIN_SSE2 0
 #define MURMEL_GRAIN_AVX2 0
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
    silentRecordSamples = recordBufferSize;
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
    useAvx2 = cpuHasAvx2() && ! avx2DisabledForTesting;

    active = true;
}

void GrainEngine::clear() noexcept
{
    active = false;
    recordBuffer.clear();
    silentRecordSamples = recordBufferSize;
    delayBuffer.clear (0, 0, delayBuffer.getNumSamples()); // the only channel in use; this runs on the audio thread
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

        // The next scheduling step falls on sample 'next' of this run (as counted from its
        // start). While every voice is still busy there, that step can only draw the next
        // countdown, so it is taken now and the run goes on through it.
        const int limit = std::min (numSamples - i, maxRunLength);
        int next = countdown;
        int length = std::min (limit, std::max (next, 1));

        if (length == next && length < limit)
        {
            const int busyUntil = voicesBusyUntil();

            while (length == next && length < limit && next < busyUntil)
            {
                const int drawn = drawCountdown();
                next += drawn;
                length = std::min (limit, next - drawn + std::max (drawn, 1));
            }
        }

        processRun (samples + i, length);
        countdown = next - (length - 1);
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

    countdown = drawCountdown();
}

int GrainEngine::drawCountdown() noexcept
{
    const float u5 = juce::jlimit (0.1f, 0.9f, random.nextFloat());
    return (int) ((-std::log (u5) / 250.0f) * sampleRate);
}

int GrainEngine::voicesBusyUntil() const noexcept
{
    // A voice renders at least once, so max (remaining, 1) samples from now on; a free
    // voice is free at once.
    int busy = std::numeric_limits<int>::max();

    for (const auto& g : grains)
        busy = std::min (busy, g.active ? std::max (g.remaining, 1) : 0);

    return busy;
}

void GrainEngine::writeRecord (float value) noexcept
{
    auto* record = recordBuffer.getWritePointer (0);
    record[writeIndex] = value;
    silentRecordSamples = value == 0.0f ? std::min (silentRecordSamples + 1, recordBufferSize) : 0;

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
    alignas (32) float grainSum[maxRunLength];

    if (! renderGrainsBlockwise (grainSum, length))
    {
        processRunPerSample (samples, length);
        return;
    }

    alignas (32) float gains[maxRunLength];
    alignas (32) float wets[maxRunLength];
    alignas (32) float toRecord[maxRunLength];

    // A smoother that is not ramping gives its target for every sample.
    if (inputGain.isSmoothing())
        for (int j = 0; j < length; ++j)
            gains[j] = inputGain.getNextValue();
    else
        std::fill (gains, gains + length, inputGain.getTargetValue());

    if (wetMix.isSmoothing())
        for (int j = 0; j < length; ++j)
            wets[j] = wetMix.getNextValue();
    else
        std::fill (wets, wets + length, wetMix.getTargetValue());

#if MURMEL_GRAIN_AVX2
    if (useAvx2)
        clipAndMixAvx2 (samples, grainSum, gains, wets, toRecord, length);
    else
#endif
        clipAndMix (samples, grainSum, gains, wets, toRecord, length);

    int lastSound = -1;

    for (int j = 0; j < length; ++j)
        lastSound = toRecord[j] != 0.0f ? j : lastSound;

    silentRecordSamples = lastSound < 0 ? std::min (silentRecordSamples + length, recordBufferSize)
                                        : length - 1 - lastSound;

    // The run's recording, copied in at most two pieces round the end of the span.
    auto* record = recordBuffer.getWritePointer (0);
    const int first = std::min (length, spanSamples - writeIndex);
    std::copy (toRecord, toRecord + first, record + writeIndex);
    std::copy (toRecord + first, toRecord + length, record);

    // Sample 0 is mirrored just past the span (see writeRecord).
    if (writeIndex == 0 || first < length)
        record[spanSamples] = record[0];

    writeIndex += length;

    if (writeIndex >= spanSamples)
        writeIndex -= spanSamples;
}

// Plain loops so that the double-precision clipper vectorises.
#define MURMEL_CLIP_AND_MIX_BODY                                                    \
    for (int j = 0; j < length; ++j)                                                \
        toRecord[j] = softClip (samples[j] * gains[j]);                             \
                                                                                    \
    for (int j = 0; j < length; ++j)                                                \
        grainSum[j] = softClip (grainSum[j]);                                       \
                                                                                    \
    for (int j = 0; j < length; ++j)                                                \
        samples[j] = grainSum[j] * wets[j] + (1.0f - wets[j]) * samples[j];

void GrainEngine::clipAndMix (float* samples, float* grainSum, const float* gains, const float* wets,
                              float* toRecord, int length) noexcept
{
    MURMEL_CLIP_AND_MIX_BODY
}

#if MURMEL_GRAIN_AVX2
// The same loops four doubles wide (no fused multiply-add: the results are the same).
__attribute__ ((target ("avx2")))
void GrainEngine::clipAndMixAvx2 (float* samples, float* grainSum, const float* gains, const float* wets,
                                  float* toRecord, int length) noexcept
{
    MURMEL_CLIP_AND_MIX_BODY
}
#endif

#undef MURMEL_CLIP_AND_MIX_BODY

//==============================================================================
#if MURMEL_GRAIN_SSE2
namespace
{
/** Voice state for the block-wise path, one lane per voice. */
struct VoiceLanes
{
    alignas (32) float position[GrainEngine::numGrains];
    alignas (32) float rate[GrainEngine::numGrains];
    alignas (32) float offset[GrainEngine::numGrains];
    alignas (32) float phase[GrainEngine::numGrains];
    alignas (32) float step[GrainEngine::numGrains];
    alignas (32) float pan[GrainEngine::numGrains];
    alignas (32) float gain[GrainEngine::numGrains];
    alignas (32) int count[GrainEngine::numGrains];
};

inline const float* pointerAt (const float* base, long long twoIndices, bool upper) noexcept
{
    return base + (upper ? (int) (twoIndices >> 32) : (int) twoIndices);
}

/** Loads the neighbours (p[i], p[i + 1]) of four lanes as (first, second). */
inline void loadPairs (const float* base, __m128i index, __m128& first, __m128& second) noexcept
{
    const auto lo = (long long) _mm_cvtsi128_si64 (index);
    const auto hi = (long long) _mm_cvtsi128_si64 (_mm_unpackhi_epi64 (index, index));
    const __m128 zero = _mm_setzero_ps();
    const __m128 p01 = _mm_loadh_pi (_mm_loadl_pi (zero, reinterpret_cast<const __m64*> (pointerAt (base, lo, false))),
                                     reinterpret_cast<const __m64*> (pointerAt (base, lo, true)));
    const __m128 p23 = _mm_loadh_pi (_mm_loadl_pi (zero, reinterpret_cast<const __m64*> (pointerAt (base, hi, false))),
                                     reinterpret_cast<const __m64*> (pointerAt (base, hi, true)));
    first = _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (2, 0, 2, 0));
    second = _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (3, 1, 3, 1));
}

/** Adds four consecutive lanes of laneOut (stride floats per sample) into sum, lane by
    lane, four samples at a time: each sample still sums its voices in index order. */
inline void addFourLanes (float* sum, const float* laneOut, int stride, int lanesLength) noexcept
{
    for (int j = 0; j < lanesLength; j += 4)
    {
        __m128 v0 = _mm_load_ps (laneOut + stride * j);
        __m128 v1 = _mm_load_ps (laneOut + stride * (j + 1));
        __m128 v2 = _mm_load_ps (laneOut + stride * (j + 2));
        __m128 v3 = _mm_load_ps (laneOut + stride * (j + 3));
        _MM_TRANSPOSE4_PS (v0, v1, v2, v3);
        __m128 total = _mm_load_ps (sum + j);
        total = _mm_add_ps (total, v0);
        total = _mm_add_ps (total, v1);
        total = _mm_add_ps (total, v2);
        total = _mm_add_ps (total, v3);
        _mm_store_ps (sum + j, total);
    }
}

/* The kernels below repeat Grain::renderMono lane-wise, operation for operation.
   A lane past its count is frozen and gives +0, which leaves the sum unchanged: the
   sum starts at +0 and a float sum can never become -0. They return false when a read
   position rounded up to the span, which the per-sample voice treats specially. */

bool renderFourVoices (VoiceLanes& v, int first, const float* record, const float* table,
                       float spanF, int lanesLength, float* laneOut, float* sum) noexcept
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 spanV = _mm_set1_ps (spanF);
    const __m128i one = _mm_set1_epi32 (1);
    __m128 position = _mm_load_ps (v.position + first);
    __m128 phase = _mm_load_ps (v.phase + first);
    const __m128 rate = _mm_load_ps (v.rate + first);
    const __m128 offset = _mm_load_ps (v.offset + first);
    const __m128 step = _mm_load_ps (v.step + first);
    const __m128 pan = _mm_load_ps (v.pan + first);
    const __m128 gain = _mm_load_ps (v.gain + first);
    const __m128i count = _mm_load_si128 (reinterpret_cast<const __m128i*> (v.count + first));
    __m128i sampleIndex = _mm_setzero_si128();
    __m128 outOfSpan = zero;

    for (int j = 0; j < lanesLength; ++j)
    {
        const __m128 playing = _mm_castsi128_ps (_mm_cmpgt_epi32 (count, sampleIndex));
        sampleIndex = _mm_add_epi32 (sampleIndex, one);

        __m128 r = _mm_sub_ps (position, offset);
        r = _mm_add_ps (r, _mm_and_ps (_mm_cmplt_ps (r, zero), spanV));
        outOfSpan = _mm_or_ps (outOfSpan, _mm_cmpge_ps (r, spanV));

        const __m128i i0 = _mm_cvttps_epi32 (r);
        const __m128 fraction = _mm_sub_ps (r, _mm_cvtepi32_ps (i0));
        __m128 a, b;
        loadPairs (record, i0, a, b);
        const __m128 s = _mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (b, a), fraction));

        const __m128i k = _mm_cvttps_epi32 (phase);
        const __m128 wf = _mm_sub_ps (phase, _mm_cvtepi32_ps (k));
        __m128 w0, w1;
        loadPairs (table, k, w0, w1);
        const __m128 w = _mm_add_ps (w0, _mm_mul_ps (_mm_sub_ps (w1, w0), wf));

        const __m128 out = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (s, w), pan), gain);
        _mm_store_ps (laneOut + 4 * j, _mm_and_ps (out, playing));

        phase = _mm_add_ps (phase, _mm_and_ps (step, playing));
        const __m128 moved = _mm_add_ps (position, _mm_and_ps (rate, playing));
        position = _mm_sub_ps (moved, _mm_and_ps (_mm_cmpge_ps (moved, spanV), spanV));
    }

    _mm_store_ps (v.position + first, position);
    _mm_store_ps (v.phase + first, phase);
    addFourLanes (sum, laneOut, 4, lanesLength);
    return _mm_movemask_ps (outOfSpan) == 0;
}

#if MURMEL_GRAIN_AVX2
/** Transposes four rows (samples) of eight lanes (voices) and stores each voice's four
    samples at out + 8 * voice. */
__attribute__ ((target ("avx2")))
inline void storeFourSamples (const __m256* row, float* out) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps (row[0], row[1]);
    const __m256 t1 = _mm256_unpackhi_ps (row[0], row[1]);
    const __m256 t2 = _mm256_unpacklo_ps (row[2], row[3]);
    const __m256 t3 = _mm256_unpackhi_ps (row[2], row[3]);
    const __m256 v04 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0)); // voices 0 | 4
    const __m256 v15 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2)); // voices 1 | 5
    const __m256 v26 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0)); // voices 2 | 6
    const __m256 v37 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2)); // voices 3 | 7
    _mm_store_ps (out, _mm256_castps256_ps128 (v04));
    _mm_store_ps (out + 8, _mm256_castps256_ps128 (v15));
    _mm_store_ps (out + 16, _mm256_castps256_ps128 (v26));
    _mm_store_ps (out + 24, _mm256_castps256_ps128 (v37));
    _mm_store_ps (out + 32, _mm256_extractf128_ps (v04, 1));
    _mm_store_ps (out + 40, _mm256_extractf128_ps (v15, 1));
    _mm_store_ps (out + 48, _mm256_extractf128_ps (v26, 1));
    _mm_store_ps (out + 56, _mm256_extractf128_ps (v37, 1));
}

/** The neighbours (p[i], p[i + 1]) for eight indices of one voice on eight consecutive
    samples. Such indices lie close together (at most maxSpread apart, ascending), so a
    few contiguous loads and in-register permutes give them; scattered ones are loaded
    one by one. Known: the caller has made sure they lie close together. */
template <bool Known>
__attribute__ ((target ("avx2")))
inline void loadNeighbours (const float* base, __m256i index, int maxSpread, __m256& a, __m256& b) noexcept
{
    const int first = _mm256_cvtsi256_si32 (index);
    const __m256i d = _mm256_sub_epi32 (index, _mm256_set1_epi32 (first));
    bool near = Known;

    if constexpr (! Known)
    {
        const __m256i outside = _mm256_or_si256 (_mm256_cmpgt_epi32 (d, _mm256_set1_epi32 (maxSpread)),
                                                 _mm256_cmpgt_epi32 (_mm256_setzero_si256(), d));
        near = _mm256_testz_si256 (outside, outside) != 0;
    }

    if (near)
    {
        const float* p = base + first;

        if (maxSpread < 8)
        {
            const __m256 points = _mm256_loadu_ps (p);
            a = _mm256_permutevar8x32_ps (points, d);
            b = _mm256_permutevar8x32_ps (points, _mm256_add_epi32 (d, _mm256_set1_epi32 (1)));
        }
        else
        {
            // Index bit 3 picks the second group of eight.
            const __m256 upper = _mm256_castsi256_ps (_mm256_slli_epi32 (d, 28));
            a = _mm256_blendv_ps (_mm256_permutevar8x32_ps (_mm256_loadu_ps (p), d),
                                  _mm256_permutevar8x32_ps (_mm256_loadu_ps (p + 8), d), upper);
            b = _mm256_blendv_ps (_mm256_permutevar8x32_ps (_mm256_loadu_ps (p + 1), d),
                                  _mm256_permutevar8x32_ps (_mm256_loadu_ps (p + 9), d), upper);
        }

        return;
    }

    alignas (32) int at[8];
    alignas (32) float first8[8], second8[8];
    _mm256_store_si256 (reinterpret_cast<__m256i*> (at), index);

    for (int i = 0; i < 8; ++i)
    {
        first8[i] = base[at[i]];
        second8[i] = base[at[i] + 1];
    }

    a = _mm256_load_ps (first8);
    b = _mm256_load_ps (second8);
}

/** Advances eight voices over eight samples and stores, per voice, the eight read
    positions and window phases (Masked: some voice may stop within these samples). */
template <bool Masked, bool CheckSpan>
__attribute__ ((target ("avx2")))
inline void advanceEightVoices (VoiceLanes& v, int first, int start, __m256 spanV, __m256& outOfSpan,
                                float* readAt, float* phaseAt) noexcept
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256i one = _mm256_set1_epi32 (1);
    __m256 position = _mm256_load_ps (v.position + first);
    __m256 phase = _mm256_load_ps (v.phase + first);
    const __m256 rate = _mm256_load_ps (v.rate + first);
    const __m256 offset = _mm256_load_ps (v.offset + first);
    const __m256 step = _mm256_load_ps (v.step + first);
    const __m256i count = _mm256_load_si256 (reinterpret_cast<const __m256i*> (v.count + first));
    __m256i sampleIndex = _mm256_set1_epi32 (start);

    // Two halves of four samples: their four rows of eight voices are transposed into
    // four samples per voice and stored straight away.
    for (int half = 0; half < 8; half += 4)
    {
        __m256 reads[4], phases[4];

        for (int j = 0; j < 4; ++j)
        {
            __m256 r = _mm256_sub_ps (position, offset);
            r = _mm256_add_ps (r, _mm256_and_ps (_mm256_cmp_ps (r, zero, _CMP_LT_OQ), spanV));

            if constexpr (CheckSpan)
                outOfSpan = _mm256_or_ps (outOfSpan, _mm256_cmp_ps (r, spanV, _CMP_GE_OQ));

            reads[j] = r;
            phases[j] = phase;

            __m256 moved;

            if constexpr (Masked)
            {
                const __m256 playing = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (count, sampleIndex));
                sampleIndex = _mm256_add_epi32 (sampleIndex, one);
                phase = _mm256_add_ps (phase, _mm256_and_ps (step, playing));
                moved = _mm256_add_ps (position, _mm256_and_ps (rate, playing));
            }
            else
            {
                phase = _mm256_add_ps (phase, step);
                moved = _mm256_add_ps (position, rate);
            }

            position = _mm256_sub_ps (moved, _mm256_and_ps (_mm256_cmp_ps (moved, spanV, _CMP_GE_OQ), spanV));
        }

        storeFourSamples (reads, readAt + 8 * first + half);
        storeFourSamples (phases, phaseAt + 8 * first + half);
    }

    _mm256_store_ps (v.position + first, position);
    _mm256_store_ps (v.phase + first, phase);
}

/** One voice's output over eight samples. Regular: its reads are known to stay close
    together over these samples (see renderVoicesBySample). */
template <bool Masked, bool Regular>
__attribute__ ((target ("avx2")))
inline __m256 voiceOutput (const VoiceLanes& v, int i, const float* readAt, const float* phaseAt,
                           const float* record, const float* table, __m256i sampleIndex) noexcept
{
    const __m256 r = _mm256_load_ps (readAt + 8 * i);
    const __m256i i0 = _mm256_cvttps_epi32 (r);
    const __m256 fraction = _mm256_sub_ps (r, _mm256_cvtepi32_ps (i0));
    __m256 a, b;
    loadNeighbours<Regular> (record, i0, 15, a, b);
    const __m256 s = _mm256_add_ps (a, _mm256_mul_ps (_mm256_sub_ps (b, a), fraction));

    const __m256 phase = _mm256_load_ps (phaseAt + 8 * i);
    const __m256i k = _mm256_cvttps_epi32 (phase);
    const __m256 wf = _mm256_sub_ps (phase, _mm256_cvtepi32_ps (k));
    __m256 w0, w1;
    loadNeighbours<Regular> (table, k, 6, w0, w1);
    const __m256 w = _mm256_add_ps (w0, _mm256_mul_ps (_mm256_sub_ps (w1, w0), wf));

    const __m256 out = _mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (s, w), _mm256_set1_ps (v.pan[i])),
                                      _mm256_set1_ps (v.gain[i]));

    if constexpr (Masked)
        return _mm256_and_ps (out, _mm256_castsi256_ps (_mm256_cmpgt_epi32 (_mm256_set1_epi32 (v.count[i]), sampleIndex)));
    else
        return out;
}

/** Eight samples of the sum over the active voices, in index order. */
template <bool Masked>
__attribute__ ((target ("avx2")))
inline __m256 sumVoices (const VoiceLanes& v, unsigned activeMask, unsigned regularMask, const float* readAt,
                         const float* phaseAt, const float* record, const float* table, int start) noexcept
{
    const __m256i sampleIndex = _mm256_add_epi32 (_mm256_set1_epi32 (start), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
    __m256 total = _mm256_setzero_ps();

    if (activeMask == 0xffffffffu && regularMask == 0xffffffffu)
    {
        // The usual case: a full pool of voices reading close together.
        for (int i = 0; i < GrainEngine::numGrains; ++i)
            total = _mm256_add_ps (total, voiceOutput<Masked, true> (v, i, readAt, phaseAt, record, table, sampleIndex));

        return total;
    }

    for (unsigned voices = activeMask; voices != 0; voices &= voices - 1)
    {
        const int i = __builtin_ctz (voices);

        if ((regularMask >> i) & 1u)
            total = _mm256_add_ps (total, voiceOutput<Masked, true> (v, i, readAt, phaseAt, record, table, sampleIndex));
        else
            total = _mm256_add_ps (total, voiceOutput<Masked, false> (v, i, readAt, phaseAt, record, table, sampleIndex));
    }

    return total;
}

/** All active voices, eight samples at a time. The voices' positions and window phases
    advance eight voices per register; the reads and the sum then go voice by voice over
    eight consecutive samples, where one voice's read positions are nearly contiguous.
    The sum still takes the voices in index order. regularMask marks voices whose reads
    stay close together for the whole run: no read wraps round the span, at most 15
    record points and 6 window points apart within eight samples. Chunks in which no
    voice stops need no masks. */
__attribute__ ((target ("avx2")))
bool renderVoicesBySample (VoiceLanes& v, unsigned activeMask, unsigned regularMask, int minimumCount,
                           bool silentRecord, const float* record, const float* table, float spanF,
                           int lanesLength, float* scratch, float* sum) noexcept
{
    const __m256 spanV = _mm256_set1_ps (spanF);
    float* readAt = scratch;                                   // [voice][8 samples]
    float* phaseAt = scratch + GrainEngine::numGrains * 8;     // [voice][8 samples]
    __m256 outOfSpan = _mm256_setzero_ps();

    for (int start = 0; start < lanesLength; start += 8)
    {
        const bool masked = start + 8 > minimumCount;

        for (int first = 0; first < GrainEngine::numGrains; first += 8)
        {
            const unsigned group = (activeMask >> first) & 0xffu;

            if (group == 0)
                continue;

            // Regular voices never read at or past the span; silent lanes read at 0.
            const bool checkSpan = (group & ~(regularMask >> first)) != 0;

            if (masked)
                advanceEightVoices<true, true> (v, first, start, spanV, outOfSpan, readAt, phaseAt);
            else if (checkSpan)
                advanceEightVoices<false, true> (v, first, start, spanV, outOfSpan, readAt, phaseAt);
            else
                advanceEightVoices<false, false> (v, first, start, spanV, outOfSpan, readAt, phaseAt);
        }

        // A recording of zeros gives +0 from every voice, and a sum of them is +0: the
        // voices only need to move on.
        if (silentRecord)
        {
            _mm256_storeu_ps (sum + start, _mm256_setzero_ps());
            continue;
        }

        const __m256 total = masked ? sumVoices<true> (v, activeMask, regularMask, readAt, phaseAt, record, table, start)
                                    : sumVoices<false> (v, activeMask, regularMask, readAt, phaseAt, record, table, start);
        _mm256_storeu_ps (sum + start, total);
    }

    return _mm256_movemask_ps (outOfSpan) == 0;
}
#endif
} // namespace
#endif

namespace
{
/** std::ceil for the small non-negative products above, without a library call. */
inline long long ceilOfNonNegative (double x) noexcept
{
    const auto whole = (long long) x;
    return (double) whole < x ? whole + 1 : whole;
}
} // namespace

bool GrainEngine::cpuHasAvx2() noexcept
{
#if MURMEL_GRAIN_AVX2
    static const bool hasAvx2 = __builtin_cpu_supports ("avx2") != 0;
    return hasAvx2;
#else
    return false;
#endif
}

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
    VoiceLanes v;
    unsigned activeMask = 0;
    unsigned regularMask = 0;
    int minimumCount = length;

    for (int i = 0; i < numGrains; ++i)
    {
        const auto& g = grains[(size_t) i];

        if (! g.active)
        {
            // Silent lane: frozen at a harmless read position.
            v.position[i] = v.rate[i] = v.offset[i] = 0.0f;
            v.phase[i] = v.step[i] = v.pan[i] = v.gain[i] = 0.0f;
            v.count[i] = 0;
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

        // The run writes from writeIndex on, one sample per sample. The voice must not
        // read anything the run has already written: it either reads ahead of the write
        // head and is not caught up (a slow voice drifts back by 1 - rate per sample),
        // or reads behind it without wrapping round to it. The margins cover the
        // float drift of the read position and the interpolation neighbour.
        float r = g.position - offsetSamples;

        if (r < 0.0f)
            r += spanF;

        if (! (r < spanF))
            return false;

        const auto readStart = (int) r;
        const auto readLength = ceilOfNonNegative ((double) g.rate * (double) count) + 8;
        const auto minimumLead = ceilOfNonNegative (std::max (0.0, 1.0 - (double) g.rate) * (double) count) + 8;
        const auto distance = (long long) (readStart >= writeIndex ? readStart - writeIndex : readStart - writeIndex + span);

        if (distance < minimumLead || distance + readLength > span)
            return false;

        v.position[i] = g.position;
        v.rate[i] = g.rate;
        v.offset[i] = offsetSamples;
        v.phase[i] = g.windowPhase;
        v.step[i] = g.windowStep;
        v.pan[i] = g.panLeft;
        v.gain[i] = g.gain;
        v.count[i] = count;
        activeMask |= 1u << i;
        minimumCount = std::min (minimumCount, count);

        // Reads that cannot wrap round the span during the run (with room for the float
        // drift of the read position) and that step 0.25 to 2.1 record points and up to 0.5
        // window points per sample lie close together over any eight samples.
        if (g.rate >= 0.25f && g.rate <= 2.1f && g.windowStep <= 0.5f
            && (double) r + (double) g.rate * (double) count + 4.0 < (double) span)
            regularMask |= 1u << i;
    }

    const float* record = recordBuffer.getReadPointer (0);
    const float* table = paddedWindow.data();
    float* laneOut = laneOutput.data();
    bool inSpan = true;

#if MURMEL_GRAIN_AVX2
    if (useAvx2)
    {
        inSpan = renderVoicesBySample (v, activeMask, regularMask, minimumCount, silentRecordSamples >= span,
                                       record, table, spanF, (length + 7) & ~7, laneOut, grainSum);
    }
    else
#endif
    {
        std::fill (grainSum, grainSum + lanesLength, 0.0f);

        for (int first = 0; first < numGrains; first += 4)
            if ((activeMask >> first) & 0xfu)
                inSpan = renderFourVoices (v, first, record, table, spanF, lanesLength, laneOut, grainSum) && inSpan;
    }

    if (! inSpan)
        return false;

    for (int i = 0; i < numGrains; ++i)
    {
        if (v.count[i] == 0)
            continue;

        auto& g = grains[(size_t) i];
        g.position = v.position[i];
        g.windowPhase = v.phase[i];
        g.remaining -= v.count[i];

        if (g.remaining <= 0)
            g.active = false;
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

    if (numSamples < 1)
        return;

    // The tap reads what was written k and k + 1 samples ago, so over up to k samples
    // every output can be read before any of them is written back: the loops below
    // then have no dependency from one sample to the next. A ramping feedback amount,
    // a tap shorter than a few samples or the unused clamp switch take the plain loop.
    const float fb = feedback.getNextValue();
    bool constantFeedback = ! feedback.isSmoothing();

    if (! constantFeedback || ! clampDelayInput || k < 8)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float fbi = i == 0 ? fb : feedback.getNextValue();
            float h = lastDelayOutput * fbi + samples[i];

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

        return;
    }

    alignas (16) float taps[maxRunLength];

    for (int done = 0; done < numSamples;)
    {
        // A piece never reaches past the tap, nor round the end of the delay line
        // (for the writes or for the two reads).
        const int writeStart = (delayWritePos - 1) & delayMask; // where sample 'done' goes
        const int readStart = (writeStart + k) & delayMask;     // its first tap point
        int length = std::min ({ numSamples - done, k, maxRunLength, writeStart + 1, readStart });

        if (length < 1)
            length = 1;

        float* x = samples + done;

        if (length == 1 || readStart + 1 > delayMask)
        {
            // Round the end of the line: one sample the plain way.
            float h = lastDelayOutput * fb + x[0];
            h = h < -1.0f ? -1.0f : (h > 1.0f ? 1.0f : h);
            delayWritePos = writeStart;
            delay[delayWritePos] = h;
            const int j = (delayWritePos + k) & delayMask;
            const float y = delay[j] * keep + delay[(j + 1) & delayMask] * f;
            lastDelayOutput = y;
            x[0] = y;
            done += 1;
            continue;
        }

        // Sample i reads delay[readStart - i] and the point after it, written before
        // this piece.
        const float* tap = delay + readStart;

        for (int i = 0; i < length; ++i)
            taps[i] = tap[-i] * keep + tap[1 - i] * f;

        // Sample i stores h_i = y_(i-1) * fb + x_i at writeStart - i.
        float* store = delay + writeStart;
        float h = lastDelayOutput * fb + x[0];
        store[0] = h < -1.0f ? -1.0f : (h > 1.0f ? 1.0f : h);

        for (int i = 1; i < length; ++i)
        {
            h = taps[i - 1] * fb + x[i];
            store[-i] = h < -1.0f ? -1.0f : (h > 1.0f ? 1.0f : h);
        }

        for (int i = 0; i < length; ++i)
            x[i] = taps[i];

        lastDelayOutput = taps[length - 1];
        delayWritePos = (writeStart - (length - 1)) & delayMask;
        done += length;
    }
}
