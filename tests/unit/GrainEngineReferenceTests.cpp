#include <gtest/gtest.h>

#include "GrainEngine.h"
#include "GrainEngineTestAccess.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// A second, fully separate per-sample model of the grain engine. Unlike the reference in
// GrainEngineTests.cpp it shares no voice, clipper or smoother code with the product, so
// a fault inside Grain or the framework smoother cannot cancel out on both sides.

using Access = GrainEngineTestAccess;

namespace
{

/** Linear ramp: a new target restarts the ramp from wherever the value stands. */
struct RefRamp
{
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int countdown = -1, stepsToTarget = 441;

    void reset (double rate, double seconds)
    {
        stepsToTarget = (int) std::floor (seconds * rate);
        current = target;
        countdown = -1;
    }

    void setTarget (float v)
    {
        if (v == target)
            return;

        target = v;
        countdown = stepsToTarget;

        if (stepsToTarget <= 0)
            current = v;
        else
            step = (v - current) / (float) stepsToTarget;
    }

    float next()
    {
        if (countdown <= 0)
            return target;

        current = --countdown > 0 ? current + step : target;
        return current;
    }
};

float refSoftClip (float s)
{
    const double a = std::fabs ((double) s), x = s, q = (double) (s * s);
    const double num = ((0.821226666969744 * a + 0.893229853513558) * q + (2.45550750702956 * a + 2.45550750702956)) * x;
    const double den = std::fabs (x + 0.814642734961073 * x * a) * (q + 2.44506634652299) + 2.44506634652299;
    return (float) (num / den);
}

/** One voice: a windowed read behind its own position in the circular recording. */
struct RefVoice
{
    static constexpr float spanSeconds = 2.0f, windowLength = 1024.0f;

    bool active = false;
    float gain = 1.0f, position = 0.0f, rate = 1.0f, offsetSeconds = 0.0f, pan = 0.70710677f;
    float windowPhase = 0.0f, windowStep = 0.0f, sampleRate = 44100.0f;
    int remaining = 0;

    void start (int length, int writeIndex, float offset, float newGain, float newRate)
    {
        gain = newGain;
        rate = newRate;
        offsetSeconds = offset;
        position = (float) writeIndex;
        pan = 0.70710677f;
        windowPhase = 0.0f;
        windowStep = windowLength / (float) length;
        remaining = length;
        active = true;
    }

    float render (const float* record, const float* window)
    {
        const int span = (int) (sampleRate * spanSeconds);
        const auto spanF = (float) span;
        float r = position - std::min (spanF, offsetSeconds * sampleRate);

        if (r < 0.0f)
            r += spanF;
        else if (r >= spanF)
            r -= spanF;

        int i0 = 0, i1 = 1;
        float fraction = 0.0f;

        if (r >= spanF)
        {
            i0 = span - 1;
            i1 = span;
        }
        else if (r >= 0.0f)
        {
            i0 = (int) r;
            fraction = r - (float) i0;
            i1 = i0 + 1;
        }

        const float second = i1 < span ? record[i1] : record[0];
        const float s = record[i0] + (second - record[i0]) * fraction;

        const int k = (int) windowPhase;
        const float wf = windowPhase - (float) k;
        const float nextPoint = (float) (k + 1) < windowLength ? window[k + 1] : window[0];
        const float w = window[k] + (nextPoint - window[k]) * wf;

        windowPhase += windowStep;
        position += rate;

        if (! (position < spanF))
            position -= spanF;

        if (--remaining <= 0)
            active = false;

        return ((s * w) * pan) * gain;
    }
};

/** The whole engine, one sample at a time, in the order GrainEngine::process documents
    in GrainEngine.h. */
struct RefEngine
{
    // Grain shape settings of this product.
    static constexpr float lengthCentre = 0.286f, lengthSpread = 0.1f, positionCentre = 0.0f, positionSpread = 0.5f;
    static constexpr float pitchSpread = 0.05f, gainSpreadDb = 0.0f, inputGainTarget = 0.5f;

    juce::int64 seed;
    bool active = false;
    int countdown = 1000;
    float sampleRate = 44100.0f;
    float pendingPitch = 0.0f, pitchCentre = 0.0f;
    float pendingWet = 0.75f, wetTarget = 0.75f;
    std::vector<float> record = std::vector<float> (GrainEngine::recordBufferSize, 0.0f);
    int span = 88200, writeIndex = 0;
    std::vector<float> window = std::vector<float> (1026, 0.0f);
    std::array<RefVoice, 32> voices;
    juce::SmoothedValue<float> inputGain { 0.0f }, wetMix { 0.0f };
    juce::Random random;
    std::vector<float> delay = std::vector<float> (131072, 0.0f);
    int delayWritePos = 131071;
    RefRamp feedback;
    float lastDelayOutput = 0.0f, delayTimeSamples = 0.0f;

    explicit RefEngine (juce::int64 s) : seed (s)
    {
        for (int i = 1; i < 1024; ++i)
            window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / 1024.0));
    }

    void prepare (double requested)
    {
        const double rate = std::min (requested, 96000.0);
        std::fill (record.begin(), record.end(), 0.0f);
        sampleRate = (float) rate;
        span = (int) (rate + rate);

        // A shorter span after a rate drop: the write index restarts rather than run off the recording.
        if (writeIndex >= span)
            writeIndex = 0;

        for (auto& v : voices)
            v.sampleRate = (float) rate;

        const int steps = (int) std::floor (0.1 * rate);
        inputGain.reset (steps);
        inputGain.setTargetValue (inputGainTarget);
        wetMix.reset (steps);
        wetMix.setTargetValue (wetTarget);
        random.setSeed (seed);
        std::fill (delay.begin(), delay.end(), 0.0f);
        lastDelayOutput = 0.0f;
        feedback.reset (rate, 0.01);
        delayTimeSamples = (float) (0.098 * rate);
        active = true;
    }

    void clear()
    {
        std::fill (record.begin(), record.end(), 0.0f);
        std::fill (delay.begin(), delay.end(), 0.0f);
        lastDelayOutput = 0.0f;
    }

    void schedule()
    {
        auto free = std::find_if (voices.begin(), voices.end(), [] (const RefVoice& v) { return ! v.active; });

        if (free != voices.end())
        {
            const double u1 = random.nextFloat();
            auto L = (float) ((u1 * 2 - 1) * (double) lengthSpread + (double) lengthCentre);

            if ((double) L < 0.016)
                L += lengthSpread;
            else if ((double) L > 0.9)
                L -= lengthSpread;

            const double u2 = random.nextFloat();
            auto P = (float) ((u2 * 2 - 1) * (double) positionSpread + (double) positionCentre);

            if (P < 0.0f)
                P += positionSpread;
            else if (P > 1.0f)
                P -= positionSpread;

            const double u3 = random.nextFloat();
            const float rate = powf (1.0594631f, (float) ((u3 * 2 - 1) * (double) pitchSpread + (double) pitchCentre));
            float offset = 2.0f * P;
            const float d = L * rate - 2.0f * P;

            if (d > 0.0f)
                offset += d;

            if (L - d > 2.0f)
                offset -= d;

            const float dB = random.nextFloat() * gainSpreadDb;
            free->start ((int) (L * sampleRate), writeIndex, offset, dB > -100.0f ? powf (10.0f, 0.05f * dB) : 0.0f, rate);
        }

        const float u5 = std::min (0.9f, std::max (0.1f, random.nextFloat()));
        countdown = (int) ((-logf (u5) / 250.0f) * sampleRate);
    }

    void process (float* samples, int n)
    {
        if (! active)
            return;

        pitchCentre = pendingPitch;

        if (pendingWet != wetTarget)
            wetMix.setTargetValue (wetTarget = pendingWet);

        for (int i = 0; i < n; ++i)
        {
            if (--countdown <= 0)
                schedule();

            float sum = 0.0f;

            for (auto& v : voices)
                if (v.active)
                    sum += v.render (record.data(), window.data());

            const float x = samples[i];
            const float grainOut = refSoftClip (sum);
            record[(size_t) writeIndex] = refSoftClip (x * inputGain.getNextValue());
            const float w = wetMix.getNextValue();
            samples[i] = grainOut * w + (1.0f - w) * x;

            if (++writeIndex >= span)
                writeIndex = 0;
        }

        for (int i = 0; i < n; ++i)
        {
            const float h = juce::jlimit (-1.0f, 1.0f, lastDelayOutput * feedback.next() + samples[i]);
            delayWritePos = (delayWritePos - 1) & 131071;
            delay[(size_t) delayWritePos] = h;
            const int k = (int) delayTimeSamples;
            const float f = delayTimeSamples - (float) k;
            const int j = (delayWritePos + k) & 131071;
            lastDelayOutput = delay[(size_t) j] * (1.0f - f) + delay[(size_t) ((j + 1) & 131071)] * f;
            samples[i] = lastDelayOutput;
        }
    }
};

bool same (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0 || (std::isnan (a) && std::isnan (b));
}

::testing::AssertionResult sameSamples (const float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        if (! same (a[i], b[i]))
            return ::testing::AssertionFailure() << "sample " << i << ": " << a[i] << " vs reference " << b[i];

    return ::testing::AssertionSuccess();
}

/** Every piece of state that the two engines share, compared bit for bit. */
::testing::AssertionResult sameState (GrainEngine& e, const RefEngine& r)
{
    if (Access::writeIndex (e) != r.writeIndex || Access::countdown (e) != r.countdown
        || Access::delayWritePos (e) != r.delayWritePos || ! same (Access::lastDelayOutput (e), r.lastDelayOutput)
        || ! same (Access::wetMixCurrent (e), r.wetMix.getCurrentValue()))
        return ::testing::AssertionFailure() << "engine scalars differ (write index " << Access::writeIndex (e)
                                             << " vs " << r.writeIndex << ", countdown " << Access::countdown (e)
                                             << " vs " << r.countdown << ")";

    for (int i = 0; i < 32; ++i)
    {
        const Grain& g = Access::grain (e, i);
        const RefVoice& v = r.voices[(size_t) i];

        if (g.active != v.active || g.remaining != v.remaining || ! same (g.position, v.position)
            || ! same (g.windowPhase, v.windowPhase) || ! same (g.windowStep, v.windowStep) || ! same (g.rate, v.rate)
            || ! same (g.offsetSeconds, v.offsetSeconds) || ! same (g.gain, v.gain))
            return ::testing::AssertionFailure() << "voice " << i << " differs: position " << g.position << " vs "
                                                 << v.position << ", remaining " << g.remaining << " vs " << v.remaining;
    }

    if (auto rec = sameSamples (Access::record (e), r.record.data(), r.span); ! rec)
        return ::testing::AssertionFailure() << "recording differs at " << rec.message();

    if (auto del = sameSamples (Access::delayLine (e), r.delay.data(), (int) r.delay.size()); ! del)
        return ::testing::AssertionFailure() << "delay line differs at " << del.message();

    return ::testing::AssertionSuccess();
}

struct Pair
{
    GrainEngine engine;
    RefEngine ref;

    Pair (juce::int64 seed, bool eightLanes) : ref (seed)
    {
        engine.setRandomSeedForTesting (seed);

        if (! eightLanes)
            engine.disableAvx2ForTesting();
    }

    void prepare (double rate)        { engine.prepare (rate); ref.prepare (rate); }
    void clear()                      { engine.clear(); ref.clear(); }
    void setPitch (float p)           { engine.setPitch (p); ref.pendingPitch = p; }
    void setWet (float w)             { engine.setWetMix (w); ref.pendingWet = w; }
    void setFeedback (float f)        { engine.setFeedback (f); ref.feedback.setTarget (f); }

    /** Feeds the same block to both; returns whether the outputs agree bit for bit. */
    ::testing::AssertionResult process (std::vector<float>& block, int n)
    {
        copy.assign (block.begin(), block.begin() + n);
        engine.process (block.data(), n);
        ref.process (copy.data(), n);
        return sameSamples (block.data(), copy.data(), n);
    }

    std::vector<float> copy;
};

class GrainEngineReference : public ::testing::TestWithParam<bool> {};

} // namespace

//==============================================================================
// A long seeded session: block sizes 0..4096, pitch, wet mix and feedback changes, a
// non-finite burst followed by a clear (as the processor does), and new rates with voices
// in flight (up, above the cap, and down below the write index reached).
TEST_P (GrainEngineReference, LongSessionMatchesBitForBit)
{
    int shortenedPastWriteIndex = 0;

    for (const juce::int64 seed : { 0x5eedLL, 987654321LL })
    {
        Pair p (seed, GetParam());
        p.setFeedback (0.32f);
        p.prepare (44100.0);

        const double rates[] = { 48000.0, 192000.0, 96000.0, 8000.0, 88200.0, 44100.0 };
        const int fixedSizes[] = { 0, 1, 2, 3, 255, 256, 257, 4096, 4095, 17 };
        juce::Random dice (seed + 1);
        std::vector<float> block (4096);
        long long done = 0;
        int prepares = 0, fullPools = 0;

        for (int b = 0; b < 900; ++b)
        {
            if (b % 37 == 36)
                p.setPitch ((b / 37) % 3 == 0 ? -12.0f : (b / 37) % 3 == 1 ? 12.0f : 0.0f);

            if (b % 53 == 52)
                p.setWet ((float) ((b / 53) % 5) / 4.0f);

            if (b % 61 == 60)
                p.setFeedback ((b / 61) % 2 != 0 ? 0.07f : 0.32f);

            if (b % 130 == 129)
            {
                const double rate = rates[prepares++ % 6];
                shortenedPastWriteIndex += Access::writeIndex (p.engine) >= (int) (2.0 * std::min (rate, 96000.0)) ? 1 : 0;
                p.prepare (rate);
            }

            const int n = b < 10 ? fixedSizes[b] : (b % 3 == 0 ? dice.nextInt (4097) : dice.nextInt (300));
            const float level = (b / 40) % 4 == 1 ? 4.0f : (b / 40) % 4 == 3 ? 0.0f : 0.7f;

            for (int i = 0; i < n; ++i)
                block[(size_t) i] = (dice.nextFloat() * 2.0f - 1.0f) * level;

            if (b == 450 && n > 3)
                block[2] = std::numeric_limits<float>::quiet_NaN();

            if (b == 451)
                p.clear();

            ASSERT_TRUE (p.process (block, n)) << "seed " << seed << ", block " << b << " of " << n;
            ASSERT_TRUE (sameState (p.engine, p.ref)) << "seed " << seed << ", after block " << b;

            done += n;
            fullPools += Access::activeGrains (p.engine) == 32 ? 1 : 0;
        }

        EXPECT_GT (done, 600000);
        EXPECT_EQ (prepares, 6);
        EXPECT_GT (fullPools, 100);
    }

    EXPECT_GT (shortenedPastWriteIndex, 0);
}

// Silence longer than the recording: while the recording holds only zeros the voices
// render nothing, but they must go on moving exactly as they would over real samples.
// Output alone cannot show a wrong position, so the whole state is compared after every
// block, and sound afterwards shows any drift.
TEST_P (GrainEngineReference, SilenceLongerThanTheRecordingKeepsVoicesInStep)
{
    int silentBlocksWithVoices = 0;

    for (const double rate : { 44100.0, 96000.0 })
    {
        Pair p (0x51e7ce + (juce::int64) rate, GetParam());
        p.setFeedback (0.32f);
        p.prepare (rate);

        juce::Random dice (3);
        std::vector<float> block (2048);
        const auto span = (long long) (2.0 * rate);
        long long done = 0;

        // Sound, then silence for twice the recording's length, then sound again.
        for (int b = 0; done < span * 4; ++b)
        {
            const int n = 1 + dice.nextInt (b % 4 == 0 ? 2048 : 300);
            const bool silent = done >= span / 2 && done < span * 5 / 2;

            for (int i = 0; i < n; ++i)
                block[(size_t) i] = silent ? 0.0f : (dice.nextFloat() * 2.0f - 1.0f) * 0.7f;

            if (Access::recordingIsSilent (p.engine) && Access::activeGrains (p.engine) > 0)
                ++silentBlocksWithVoices;

            ASSERT_TRUE (p.process (block, n)) << "rate " << rate << ", block " << b;
            ASSERT_TRUE (sameState (p.engine, p.ref)) << "rate " << rate << ", after block " << b;
            done += n;
        }

        EXPECT_FALSE (Access::recordingIsSilent (p.engine));
    }

    EXPECT_GT (silentBlocksWithVoices, 200);
}

// Voices placed where the block-wise renderer must refuse or take care: reads starting
// within a thousand samples of the write head on either side, slow and fast rates that
// catch up with it or wrap round to it inside one block, reads that wrap to just below
// the span, zero and whole-span offsets, positions beyond the span, voices with no
// samples left.
TEST_P (GrainEngineReference, HostileVoicesNearTheWriteHeadMatchBitForBit)
{
    const float rates[] = { 0.5f, 0.4999f, 1.0f, 1.0001f, 2.0f, 2.0003f, 0.99f, 1.5f };
    const double sampleRates[] = { 44100.0, 48000.0, 96000.0, 8000.0 };
    int blockwise = 0, fallback = 0;

    for (juce::int64 seed = 1; seed <= 24; ++seed)
    {
        const double sr = sampleRates[seed % 4];
        Pair p (seed, GetParam());
        p.prepare (sr);

        juce::Random signal (seed * 7), dice (seed * 13);
        std::vector<float> block (2048);

        for (long long filled = 0; filled < (long long) (sr * 2.2);)
        {
            const int n = 1 + signal.nextInt (1024);

            for (int i = 0; i < n; ++i)
                block[(size_t) i] = signal.nextFloat() * 2.0f - 1.0f;

            ASSERT_TRUE (p.process (block, n));
            filled += n;
        }

        for (int round = 0; round < 40; ++round)
        {
            const int wi = p.ref.writeIndex;
            const int span = p.ref.span;

            // Every other round places only one or two such voices, so that the
            // block-wise renderer also gets runs it may accept.
            const int placed = round % 2 == 0 ? 1 + dice.nextInt (2) : 8 + dice.nextInt (25);

            for (int n = 0; n < placed; ++n)
            {
                const int i = dice.nextInt (32);
                RefVoice v;
                v.active = true;
                v.sampleRate = (float) sr;
                v.rate = rates[dice.nextInt (8)];
                v.position = (float) ((wi + dice.nextInt (span)) % span) + (dice.nextBool() ? 0.0f : dice.nextFloat());

                // Read start a few samples ahead of or behind the write head.
                float offsetSamples = v.position - (float) ((wi + dice.nextInt (2000) - 1000 + span) % span);

                if (offsetSamples < 0.0f)
                    offsetSamples += (float) span;

                v.offsetSeconds = offsetSamples / (float) sr;

                switch (dice.nextInt (12))
                {
                    case 0: v.offsetSeconds = 0.0f; break;
                    case 1: v.offsetSeconds = 2.0f; break;
                    case 2: // reads just below zero, which wraps to (or rounds up to) the span
                        v.position = dice.nextFloat() * 0.001f;
                        v.offsetSeconds = (v.position + 1.0e-5f) / (float) sr;
                        break;
                    case 3: // left beyond a span that a rate drop shortened
                        v.position = (float) span * (1.0f + dice.nextFloat());
                        break;
                    default: break;
                }

                v.windowStep = 1024.0f / (float) (1 + dice.nextInt ((int) (0.4 * sr)));
                v.windowPhase = dice.nextFloat() * 1000.0f;
                v.remaining = dice.nextInt (20) == 0 ? 0 : std::max (1, (int) ((1024.0f - v.windowPhase) / v.windowStep));

                p.ref.voices[(size_t) i] = v;
                Grain& g = Access::grain (p.engine, i);
                g.active = true;
                g.gain = v.gain;
                g.rate = v.rate;
                g.offsetSeconds = v.offsetSeconds;
                g.position = v.position;
                g.panLeft = g.panRight = v.pan;
                g.windowPhase = v.windowPhase;
                g.windowStep = v.windowStep;
                g.remaining = v.remaining;
            }

            const int n = 1 + signal.nextInt (2048);

            // Which path the first run will take; the probe advances the voices when it
            // succeeds, so they are put back afterwards.
            {
                std::array<Grain, 32> saved;

                for (int i = 0; i < 32; ++i)
                    saved[(size_t) i] = Access::grain (p.engine, i);

                alignas (16) float sum[256];
                (Access::renderBlockwise (p.engine, sum, std::min (n, 256)) ? blockwise : fallback) += 1;

                for (int i = 0; i < 32; ++i)
                    Access::grain (p.engine, i) = saved[(size_t) i];
            }

            for (int i = 0; i < n; ++i)
                block[(size_t) i] = signal.nextFloat() * 2.0f - 1.0f;

            ASSERT_TRUE (p.process (block, n)) << "seed " << seed << ", round " << round;
            ASSERT_TRUE (sameState (p.engine, p.ref)) << "seed " << seed << ", round " << round;
        }
    }

    // Both paths were exercised, not just the safe per-sample fallback.
    EXPECT_GT (blockwise, 50) << fallback;
    EXPECT_GT (fallback, 50);
}

INSTANTIATE_TEST_SUITE_P (, GrainEngineReference, ::testing::Bool(),
                          [] (const ::testing::TestParamInfo<bool>& paramInfo) { return paramInfo.param ? "EightLanes" : "FourLanes"; });
