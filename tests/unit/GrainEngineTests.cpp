/*
 * Unit tests for GrainEngine covering the soft clipper and window table, the times that prepare
 * derives from the rate, grain scheduling and voice lifetime, and the dry delay with feedback.
 * They also cover edge cases such as empty blocks, an unprepared engine and clear. The central
 * check runs a long seeded session through both GrainEngine and ReferenceEngine, a plain
 * per-sample model, and requires bit-identical output, once with AVX2 and once with it disabled.
 * Both sides draw from juce::Random with testSeed, so the random draws in schedule must come in
 * the same order on both sides for the streams to stay aligned.
 */
#include <gtest/gtest.h>

#include "GrainEngine.h"
#include "GrainEngineTestAccess.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using Access = GrainEngineTestAccess;

namespace
{

// Shared by makeEngine and the comparison session. ReferenceEngine::prepare reseeds with it on
// every call, so both streams restart together.
constexpr juce::int64 testSeed = 0x5eed1234;

/** Plain per-sample engine, written straight from the order that GrainEngine::process
    documents in GrainEngine.h; the block-wise GrainEngine must reproduce it bit for bit. */
struct ReferenceEngine
{
    // Record ring sized by the engine constant. Only the first spanSamples entries are written, at
    // writeIndex.
    std::vector<float> record = std::vector<float> (GrainEngine::recordBufferSize, 0.0f);
    std::vector<float> window = std::vector<float> (GrainEngine::windowTableSize, 0.0f);
    std::vector<float> delay = std::vector<float> (GrainEngine::delayBufferSize, 0.0f);
    // Schedule takes the lowest-indexed inactive voice from this pool of 32.
    std::array<Grain, 32> grains;
    GrainEngine::Parameters parameters;
    juce::SmoothedValue<float> inputGain { 0.0f };
    juce::SmoothedValue<float> wetMix { 0.0f };
    juce::Random random;
    vorlan::LinearSmoother feedback;
    bool active = false;
    // These start values must match GrainEngine's initial state, because the comparison never
    // resets them. A countdown of 1000 puts the first scheduling attempt on sample 1000.
    int countdown = 1000;
    float sampleRate = 44100.0f;
    // These model setPitch and setWetMix: they are copied into parameters only at the start of
    // process.
    float pendingPitch = 0.0f;
    float pendingWetMix = 0.75f;
    int spanSamples = 88200;
    int writeIndex = 0;
    // Process decrements before writing, so the first write lands at 131070.
    int delayWritePos = 131071;
    float lastDelayOutput = 0.0f;
    // Equals 0.098 s at 44.1 kHz, the value prepare computes. Its fractional part exercises the
    // interpolating read.
    float delayTimeSamples = 4321.8f;

    ReferenceEngine()
    {
        for (auto& g : grains)
        {
            g.reset();
            g.setWindow (1024.0f, 2.0f);
        }

        // Periodic Hann table over 1024 points. Entries 1024 and 1025 stay 0, matching the guard
        // points that the window test checks.
        window[0] = 0.0f;

        for (int i = 1; i < 1024; ++i)
            window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / 1024.0));

        feedback.setCurrentAndTargetValue (0.0f);
    }

    // Rates above 96 kHz are capped, so 192000 behaves exactly like 96000.
    void prepare (double requestedRate)
    {
        const double rate = std::min (requestedRate, 96000.0);
        std::fill (record.begin(), record.end(), 0.0f);
        sampleRate = (float) rate;
        // The span is two seconds of the capped rate, for example 88200 samples at 44.1 kHz.
        spanSamples = (int) (rate + rate);

        // The write index survives a re-prepare unless it lies beyond the new, shorter span, and
        // voices keep playing either way.
        if (writeIndex >= spanSamples)
            writeIndex = 0;

        for (auto& g : grains)
            g.setSampleRate (rate);

        // Ramps last 100 ms, which is 4410 steps at 44.1 kHz. SmoothedValue::reset snaps the
        // current value to the old target, and the new target then starts a fresh ramp; the
        // input-gain ramp starts from 0 this way.
        const auto steps = (int) std::floor (0.1 * rate);
        inputGain.reset (steps);
        inputGain.setTargetValue (parameters.inputGain);
        wetMix.reset (steps);
        wetMix.setTargetValue (parameters.wetMix);
        // Reseeding on every prepare keeps this stream in step with the engine across the
        // comparison's four rate changes.
        random.setSeed (testSeed);
        std::fill (delay.begin(), delay.end(), 0.0f);
        lastDelayOutput = 0.0f;
        // Feedback ramps over 10 ms, which is 441 steps at 44.1 kHz.
        feedback.reset (rate, 0.01);
        // The echo time is 98 ms of the capped rate, for example 4704 samples at 48 kHz.
        delayTimeSamples = (float) (0.098 * rate);
        active = true;
    }

    void clear()
    {
        // Only recording and delay memory are emptied; voices, write index, countdown and ramps
        // keep their state.
        std::fill (record.begin(), record.end(), 0.0f);
        std::fill (delay.begin(), delay.end(), 0.0f);
        lastDelayOutput = 0.0f;
    }

    void schedule()
    {
        // When all 32 voices play, no grain starts and only the countdown draw below is consumed.
        // The stream then advances by one value instead of five.
        Grain* voice = nullptr;

        for (auto& g : grains)
            if (! g.active && voice == nullptr)
                voice = &g;

        if (voice != nullptr)
        {
            const double u1 = random.nextFloat();
            // Length in seconds is uniform in centre ± spread. A value outside 0.016..0.9 is
            // pulled back by one spread rather than clamped: with centre 0.85 and spread 0.1, a
            // length of 0.92 becomes 0.82.
            auto L = (float) ((u1 * 2 - 1) * parameters.lengthSpread + parameters.lengthCentre);

            if ((double) L < 0.016)
                L = L + parameters.lengthSpread;
            else if ((double) L > 0.9)
                L = L - parameters.lengthSpread;

            // Truncation to whole samples fixes the grain's exact length in samples.
            const auto lengthSamples = (int) (L * sampleRate);
            const double u2 = random.nextFloat();
            // Position is drawn the same way and folded back by one spread if it leaves 0..1.
            auto P = (float) ((u2 * 2 - 1) * parameters.positionSpread + parameters.positionCentre);

            if (P < 0)
                P += parameters.positionSpread;
            else if (P > 1)
                P -= parameters.positionSpread;

            const double u3 = random.nextFloat();
            const auto semitones = (float) ((u3 * 2 - 1) * parameters.pitchSpread + parameters.pitchCentre);
            // Converts semitones to a playback rate: +12 gives about 2.0 and -12 about 0.5.
            const float rate = powf (1.0594631f, semitones);
            // With L = 0.3, rate = 1 and P = 0.1, offset starts at 0.2 and d = 0.1 > 0, so offset
            // becomes 0.3. Then L - d = 0.2 is not above 2, so the offset stays 0.3. These float
            // steps must match the engine's order exactly for bit equality.
            float offset = 2 * P;
            const float d = L * rate - 2 * P;

            if (d > 0)
                offset = offset + d;

            if (L - d > 2.0f)
                offset = offset - d;

            // The fourth draw sets the gain in dB, which is converted to linear: -6 dB gives about
            // 0.501. Anything at or below -100 dB gives silence.
            const float dB = random.nextFloat() * parameters.gainSpreadDb;
            const float gain = dB > -100.0f ? powf (10.0f, 0.05f * dB) : 0.0f;
            // The voice starts at the current write index, before this sample has been recorded.
            voice->start (lengthSamples, writeIndex, offset, gain, rate);
        }

        // This fifth draw happens whether or not a voice started. Clamping bounds the wait to
        // 18..406 samples at 44.1 kHz.
        float u5 = random.nextFloat();
        u5 = u5 < 0.1f ? 0.1f : (u5 > 0.9f ? 0.9f : u5);
        countdown = (int) ((-logf (u5) / 250.0f) * sampleRate);
    }

    void process (float* samples, int n)
    {
        // Unprepared: the block is left untouched and pending values are not taken over.
        if (! active)
            return;

        // Pending values are taken over before the empty-block return, so a zero-length call
        // applies them without advancing anything else.
        if (pendingPitch != parameters.pitchCentre)
            parameters.pitchCentre = pendingPitch;

        if (pendingWetMix != parameters.wetMix)
        {
            parameters.wetMix = pendingWetMix;
            // Only a changed wet mix restarts the ramp; sending the same value again leaves a
            // running ramp alone.
            wetMix.setTargetValue (pendingWetMix);
        }

        if (n < 1)
            return;

        for (int i = 0; i < n; ++i)
        {
            // Pre-decrement: a countdown of 1 schedules on this sample, so the initial 1000 fires
            // on the 1000th sample.
            if (--countdown <= 0)
                schedule();

            float sum = 0.0f;

            // Voices are summed in pool order, and the order of float additions matters for bit
            // equality.
            for (auto& g : grains)
                if (g.active)
                    sum += g.renderMono (record.data(), window.data());

            // The summed grains are soft-clipped once. After the grains have rendered for this
            // sample, the dry input is recorded through the input-gain ramp and its own soft clip.
            const float grainOut = GrainEngine::softClip (sum);
            const float x = samples[i];
            record[(size_t) writeIndex] = GrainEngine::softClip (x * inputGain.getNextValue());
            const float w = wetMix.getNextValue();
            // Crossfade: w = 0 leaves the dry input and w = 1 leaves only grains.
            samples[i] = grainOut * w + (1 - w) * x;

            // Wraps at the span, not at the buffer size.
            if (++writeIndex == spanSamples)
                writeIndex = 0;
        }

        // The delay runs over the whole mixed block after the grain loop, so it delays wet and dry
        // together.
        for (int i = 0; i < n; ++i)
        {
            const float fb = feedback.getNextValue();
            // Previous output times feedback plus the new sample, hard-limited to -1..1 before it
            // is written.
            float h = lastDelayOutput * fb + samples[i];
            h = h < -1.0f ? -1.0f : (h > 1.0f ? 1.0f : h);
            // The write position moves downward and wraps through the mask, so the buffer needs at
            // least 131072 entries. Reading at position + k then finds the value written k samples
            // ago.
            delayWritePos = (delayWritePos - 1) & 131071;
            delay[(size_t) delayWritePos] = h;
            const float t = delayTimeSamples;
            // At 4321.8, k = 4321 and f = 0.8, so y = 0.2 * delay[j] + 0.8 * delay[j + 1]. At a
            // whole delay such as 4704.0, f is 0 and the input reappears exactly 4704 samples
            // later.
            const int k = (int) t;
            const float f = t - (float) k;
            const int j = (delayWritePos + k) & 131071;
            const float y = delay[(size_t) j] * (1 - f) + delay[(size_t) ((j + 1) & 131071)] * f;
            // Kept for the next sample's feedback, so each echo round arrives one sample after a
            // whole delay period.
            lastDelayOutput = y;
            samples[i] = y;
        }
    }
};

/** Deterministic test signal: noise with loud bursts and silent stretches. */
struct Signal
{
    juce::Random random { 77 };
    long long t = 0;

    float next()
    {
        // Five stretches of 20000 samples repeat: stretch 1 is loud at up to ±3, stretch 3 is
        // silent, and the rest are at up to ±0.6.
        const long long phase = (t++ / 20000) % 5;
        // The draw comes before the silent return, so the random sequence is the same in every
        // stretch.
        const float noise = random.nextFloat() * 2.0f - 1.0f;

        if (phase == 3)
            return 0.0f;

        return phase == 1 ? noise * 3.0f : noise * 0.6f;
    }
};

// The seed is set before prepare.
std::unique_ptr<GrainEngine> makeEngine (double rate)
{
    auto e = std::make_unique<GrainEngine>();
    e->setRandomSeedForTesting (testSeed);
    e->prepare (rate);
    return e;
}

// Compares bits: unlike ==, it tells -0.0f from 0.0f and treats identical NaNs as equal.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

} // namespace

//==============================================================================
TEST (GrainEngine, SoftClipValues)
{
    EXPECT_EQ (GrainEngine::softClip (0.0f), 0.0f);
    EXPECT_NEAR (GrainEngine::softClip (1.0f), 0.761844f, 1.0e-6f);
    EXPECT_NEAR (GrainEngine::softClip (2.0f), 0.963717f, 1.0e-6f);
    EXPECT_NEAR (GrainEngine::softClip (0.5f), 0.4617346f, 1.0e-7f);
    // Near zero the slope is slightly above 1, and huge inputs settle just above 1.
    EXPECT_NEAR (GrainEngine::softClip (1.0e-4f) / 1.0e-4f, 1.00427f, 1.0e-5f);
    EXPECT_NEAR (GrainEngine::softClip (1.0e6f), 1.00808f, 1.0e-5f);
    EXPECT_NEAR (GrainEngine::softClip (-1.0e6f), -1.00808f, 1.0e-5f);

    // Odd symmetry is checked exactly, not within a tolerance.
    for (float s = 0.0f; s < 20.0f; s += 0.37f)
        EXPECT_EQ (GrainEngine::softClip (-s), -GrainEngine::softClip (s)) << s;
}

TEST (GrainEngine, WindowTableIsHannWithGuardPoints)
{
    GrainEngine e;
    // 1024 Hann points plus two trailing guard entries.
    ASSERT_EQ (Access::windowSize (e), 1026);
    const float* w = Access::window (e);

    EXPECT_EQ (w[0], 0.0f);
    EXPECT_EQ (w[1024], 0.0f);
    EXPECT_EQ (w[1025], 0.0f);
    // The exact values at the peak and the quarter point show that the table is periodic over
    // 1024, not 1023.
    EXPECT_EQ (w[512], 1.0f);
    EXPECT_EQ (w[256], 0.5f);
    EXPECT_EQ (w[1], (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi / 1024.0)));

    // Symmetry around index 512.
    for (int i = 1; i < 1024; ++i)
        EXPECT_EQ (w[i], w[1024 - i]) << i;
}

TEST (GrainEngine, PrepareDerivesTimesFromRateCappedAt96k)
{
    struct Case { double rate; float engineRate; int span; float delay; int feedbackSteps; int firstRamp; };
    // Each row gives the requested rate, the capped rate, a two-second span, a 98 ms delay, a 10
    // ms feedback ramp and a 100 ms input ramp. All times are in samples of the capped rate.
    const Case cases[] = {
        { 44100.0, 44100.0f, 88200, 4321.8f, 441, 4410 },
        { 48000.0, 48000.0f, 96000, 4704.0f, 480, 4800 },
        { 96000.0, 96000.0f, 192000, 9408.0f, 960, 9600 },
        { 192000.0, 96000.0f, 192000, 9408.0f, 960, 9600 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        auto e = makeEngine (c.rate);
        EXPECT_EQ (Access::sampleRate (*e), c.engineRate);
        EXPECT_EQ (Access::spanSamples (*e), c.span);
        EXPECT_EQ (Access::delayTimeSamples (*e), c.delay);
        EXPECT_EQ (Access::feedbackSteps (*e), c.feedbackSteps);
        EXPECT_EQ (Access::grain (*e, 31).sampleRate, c.engineRate);

        // The write index runs over the span and wraps to 0.
        std::vector<float> block ((size_t) c.span - 1, 0.0f);
        e->process (block.data(), (int) block.size());
        EXPECT_EQ (Access::writeIndex (*e), c.span - 1);
        float one = 0.0f;
        e->process (&one, 1);
        EXPECT_EQ (Access::writeIndex (*e), 0);

        // The input gain rises over 100 ms of the (capped) rate.
        auto fresh = makeEngine (c.rate);
        std::vector<float> ones ((size_t) c.firstRamp, 1.0f);
        // After firstRamp - 1 steps the gain is still below its 0.5 target. The next step reaches
        // it, so that sample records softClip(0.5).
        fresh->process (ones.data(), c.firstRamp - 1);
        EXPECT_LT (Access::record (*fresh)[c.firstRamp - 2], 0.4617346f);
        float last = 1.0f;
        fresh->process (&last, 1);
        EXPECT_EQ (Access::record (*fresh)[c.firstRamp - 1], GrainEngine::softClip (0.5f));
    }
}

TEST (GrainEngine, FullScaleInputIsRecordedSoftClippedAtHalfGain)
{
    auto e = makeEngine (44100.0);
    std::vector<float> ones (6000, 1.0f);
    e->process (ones.data(), 6000);

    const float* record = Access::record (*e);
    // The gain ramps linearly from 0 to 0.5 over 4410 samples, so the first sample is recorded
    // with a gain of 0.5 / 4410.
    EXPECT_EQ (record[0], GrainEngine::softClip (1.0f * (0.5f / 4410.0f)));
    EXPECT_NEAR (record[5999], 0.4617346f, 1.0e-7f);
    // Sample 4409 is the first at full gain, and every later one holds the same value.
    EXPECT_EQ (record[4409], record[5999]);
}

TEST (GrainEngine, FirstGrainIsAttemptedAtSample1000)
{
    auto e = makeEngine (44100.0);
    std::vector<float> block (999, 0.0f);
    // 999 samples bring the countdown from 1000 to 1 without a scheduling attempt.
    e->process (block.data(), 999);
    EXPECT_EQ (Access::activeGrains (*e), 0);
    EXPECT_EQ (Access::countdown (*e), 1);

    float x = 0.0f;
    // The 1000th sample schedules, and voice 0 is the first free voice.
    e->process (&x, 1);
    ASSERT_EQ (Access::activeGrains (*e), 1);
    const Grain& g = Access::grain (*e, 0);
    EXPECT_EQ (g.position, 999.0f + g.rate); // started at write index 999, played once

    // The countdown was redrawn from the truncated exponential: 18..406 samples at 44.1 kHz.
    EXPECT_GE (Access::countdown (*e), (int) ((-std::log (0.9f) / 250.0f) * 44100.0f));
    EXPECT_LE (Access::countdown (*e), (int) ((-std::log (0.1f) / 250.0f) * 44100.0f));
}

TEST (GrainEngine, FullVoicePoolStartsNothingButRedrawsCountdown)
{
    auto e = makeEngine (44100.0);

    // Every voice is busy with a 50000-sample grain, so schedule finds no free voice.
    for (int i = 0; i < 32; ++i)
        Access::grain (*e, i).start (50000, 0, 1.0f, 1.0f, 1.0f);

    Access::setCountdown (*e, 1);
    float x = 0.0f;
    e->process (&x, 1);

    EXPECT_EQ (Access::activeGrains (*e), 32);

    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (Access::grain (*e, i).remaining, 49999);

    // Only the countdown draw was taken from the seeded stream.
    juce::Random expected (testSeed);
    // The first value of a fresh stream with the same seed must be the one the countdown used.
    float u5 = juce::jlimit (0.1f, 0.9f, expected.nextFloat());
    EXPECT_EQ (Access::countdown (*e), (int) ((-std::log (u5) / 250.0f) * 44100.0f));
}

TEST (GrainEngine, GrainPlaysExactlyItsLengthThenFreesItsVoice)
{
    // At the engine level: a voice freed after its last sample is the next one picked.
    auto e = makeEngine (48000.0);

    // Voice 5 gets a 300-sample grain, while all other voices stay busy far longer.
    for (int i = 0; i < 32; ++i)
        Access::grain (*e, i).start (i == 5 ? 300 : 50000, 0, 1.0f, 1.0f, 1.0f);

    std::vector<float> block (299, 0.0f);
    // A huge countdown keeps scheduling out of the first 299 samples.
    Access::setCountdown (*e, 100000);
    e->process (block.data(), 299);
    EXPECT_TRUE (Access::grain (*e, 5).active);
    EXPECT_EQ (Access::grain (*e, 5).remaining, 1);

    // With 2, the next sample only brings the countdown to 1, so voice 5 finishes without being
    // restarted in the same step.
    Access::setCountdown (*e, 2);
    e->process (block.data(), 1); // sample 300: its last one
    EXPECT_FALSE (Access::grain (*e, 5).active);
    EXPECT_EQ (Access::activeGrains (*e), 31);

    e->process (block.data(), 1); // the countdown runs out: voice 5 starts again
    ASSERT_TRUE (Access::grain (*e, 5).active);

    // A grain of L seconds lasts (int) (L * rate) samples.
    juce::Random expected (testSeed);
    // Replays the first draw using a length centre of 0.286 and a spread of 0.1. Remaining is one
    // less than the length because the voice has already played one sample.
    const double u1 = expected.nextFloat();
    const auto L = (float) ((u1 * 2 - 1) * 0.1f + 0.286f);
    EXPECT_EQ (Access::grain (*e, 5).remaining, (int) (L * 48000.0f) - 1);
    // The window is read in steps of 1024 / length, so a full grain sweeps the 1024-point table.
    EXPECT_EQ (Access::grain (*e, 5).windowStep, 1024.0f / (float) (int) (L * 48000.0f));

    // At the voice level, for lengths around the block-wise run length.
    const std::vector<float> record (192020, 0.25f);
    // fillWindowTable fills a 1026-entry table for the standalone voice.
    std::vector<float> table (1026, 0.0f);
    GrainEngine::fillWindowTable (table.data());

    for (int length : { 1, 2, 255, 256, 257, 8200 })
    {
        Grain g;
        g.setWindow (1024.0f, 2.0f);
        g.setSampleRate (44100.0);
        // Each grain starts at record index 1000 with rate 2.0. The cap of 100000 stops a voice
        // that never ends.
        g.start (length, 1000, 0.2f, 1.0f, 2.0f);
        int played = 0;

        while (g.active && played < 100000)
        {
            g.renderMono (record.data(), table.data());
            ++played;
        }

        EXPECT_EQ (played, length);
    }
}

TEST (GrainEngine, DryPathIsDelayedWithFeedbackEchoes)
{
    GrainEngine e;
    e.setRandomSeedForTesting (testSeed);
    e.setFeedback (0.32f);
    e.prepare (48000.0);
    e.setWetMix (0.0f);
    e.process (nullptr, 0); // takes the wet mix over: it stays at 0 from the start

    // 98 ms at 48 kHz.
    const int delay = 4704;
    std::vector<float> x (3 * delay + 100, 0.0f);
    x[10] = 0.5f;
    // Splitting the input at 700 checks that a block boundary does not shift the echoes.
    e.process (x.data(), 700);
    e.process (x.data() + 700, (int) x.size() - 700);

    for (int i = 0; i < (int) x.size(); ++i)
    {
        // Each echo round adds one sample beyond the delay because feedback uses the previous
        // sample's output, and each round scales by 0.32 again.
        if (i == 10 + delay)
            EXPECT_EQ (x[(size_t) i], 0.5f);
        else if (i == 10 + 2 * delay + 1)
            EXPECT_EQ (x[(size_t) i], 0.5f * 0.32f);
        else if (i == 10 + 3 * delay + 2)
            EXPECT_EQ (x[(size_t) i], 0.5f * 0.32f * 0.32f);
        else
            ASSERT_EQ (x[(size_t) i], 0.0f) << i;
    }
}

TEST (GrainEngine, DelayLineInputIsLimitedToUnity)
{
    auto e = makeEngine (48000.0);
    e->setWetMix (0.0f);
    e->setFeedback (0.32f);
    std::vector<float> x (10000, 10.0f);
    // With wet mix 0, the input reaches the delay directly, and 10 plus any feedback is limited to
    // 1.
    e->process (x.data(), (int) x.size());

    // During the first 4704 samples nothing has come out of the delay yet.
    for (int i = 0; i < 4704; ++i)
        ASSERT_EQ (x[(size_t) i], 0.0f) << i;

    for (int i = 4704; i < 10000; ++i)
        ASSERT_EQ (x[(size_t) i], 1.0f) << i;

    const float* line = Access::delayLine (*e);
    // The newest entry, at the write position, holds the limited value.
    EXPECT_EQ (line[Access::delayWritePos (*e)], 1.0f);
}

TEST (GrainEngine, SilenceInGivesSilenceOut)
{
    auto e = makeEngine (44100.0);
    e->setFeedback (0.32f);
    std::vector<float> x (44100, 0.0f);

    for (int block = 0; block < 10; ++block)
    {
        // Grains reading a zero recording, softClip(0) and the delay all yield exact zeros.
        e->process (x.data(), (int) x.size());

        for (float s : x)
            ASSERT_EQ (s, 0.0f);
    }

    EXPECT_GT (Access::activeGrains (*e), 24); // the voices did play (over zeros)
}

TEST (GrainEngine, EmptyBlockTakesOverPitchAndWetMixOnly)
{
    auto e = makeEngine (44100.0);
    std::vector<float> x (3000, 0.1f);
    e->process (x.data(), 3000);

    const int writeIndex = Access::writeIndex (*e);
    const int countdown = Access::countdown (*e);
    const int delayPos = Access::delayWritePos (*e);
    const float wetNow = Access::wetMixCurrent (*e);

    e->setPitch (12.0f);
    e->setWetMix (0.2f);
    // setPitch and setWetMix only store pending values; parameters stay unchanged until process.
    EXPECT_EQ (Access::parameters (*e).pitchCentre, 0.0f);
    EXPECT_EQ (Access::wetMixTarget (*e), 0.75f);

    e->process (x.data(), 0);
    EXPECT_EQ (Access::parameters (*e).pitchCentre, 12.0f);
    EXPECT_EQ (Access::parameters (*e).wetMix, 0.2f);
    EXPECT_EQ (Access::wetMixTarget (*e), 0.2f);
    // The wet-mix ramp got its new target without stepping, and no sample counters moved.
    EXPECT_EQ (Access::wetMixCurrent (*e), wetNow);
    EXPECT_EQ (Access::writeIndex (*e), writeIndex);
    EXPECT_EQ (Access::countdown (*e), countdown);
    EXPECT_EQ (Access::delayWritePos (*e), delayPos);
}

TEST (GrainEngine, UnpreparedEnginePassesAudioAndClearKeepsVoices)
{
    GrainEngine e;
    std::vector<float> x { 0.3f, -2.0f, 5.0f };
    // Without prepare, process leaves even out-of-range samples untouched.
    e.process (x.data(), 3);
    EXPECT_EQ (x, (std::vector<float> { 0.3f, -2.0f, 5.0f }));

    auto p = makeEngine (44100.0);
    std::vector<float> noise (20000);
    Signal signal;

    for (auto& s : noise)
        s = signal.next();

    p->process (noise.data(), (int) noise.size());
    const int voices = Access::activeGrains (*p);
    const int writeIndex = Access::writeIndex (*p);
    ASSERT_GT (voices, 0);

    // clear keeps the engine prepared, with its voices and write index.
    p->clear();
    EXPECT_TRUE (Access::isActive (*p));
    EXPECT_EQ (Access::activeGrains (*p), voices);
    EXPECT_EQ (Access::writeIndex (*p), writeIndex);
    EXPECT_EQ (Access::lastDelayOutput (*p), 0.0f);

    // The whole two-second span at 44.1 kHz is zero again.
    for (int i = 0; i < 88200; ++i)
        ASSERT_EQ (Access::record (*p)[i], 0.0f);
}

// Runs a long seeded session (block sizes around the run length, full voice pools,
// pitch, wet mix and feedback changes, a clear, new rates with voices in flight)
// through the engine and the plain reference; every output sample must match bit for bit.
static void expectSameAsReference (bool withAvx2)
{
    GrainEngine engine;
    engine.setRandomSeedForTesting (testSeed);

    // Without AVX2 the engine runs the four-lane kernel named by the second test.
    if (! withAvx2)
        engine.disableAvx2ForTesting();

    ReferenceEngine reference;

    // Feedback is set before prepare on both sides, so both start their first ramp the same way.
    engine.setFeedback (0.07f);
    reference.feedback.setTargetValue (0.07f);
    engine.prepare (44100.0);
    reference.prepare (44100.0);

    Signal signal;
    // The sizes include 0 and 1, plus values around 256 that split runs at and across the
    // block-wise length.
    const int sizes[] = { 512, 0, 1, 7, 64, 255, 256, 257, 1000, 4096, 333, 2 };
    const float pitches[] = { 0.0f, 12.0f, -12.0f };
    const float wets[] = { 0.75f, 1.0f, 0.3f, 0.0f, 0.5f };
    std::vector<float> a (4096), b (4096);
    long long samples = 0;
    int sawFullPool = 0;

    // 150 cycles of the 12 sizes, each cycle 6783 samples, give 1017450 samples, above the 1000000
    // checked below.
    for (int block = 0; block < 1800; ++block)
    {
        // Changes come at periods 40, 55 and 70, so they fall on different block sizes over the
        // run.
        if (block % 40 == 39)
        {
            engine.setPitch (pitches[(block / 40) % 3]);
            reference.pendingPitch = pitches[(block / 40) % 3];
        }

        if (block % 55 == 54)
        {
            engine.setWetMix (wets[(block / 55) % 5]);
            reference.pendingWetMix = wets[(block / 55) % 5];
        }

        if (block % 70 == 69)
        {
            const float fb = (block / 70) % 2 == 0 ? 0.32f : 0.07f;
            engine.setFeedback (fb);
            reference.feedback.setTargetValue (fb);
        }

        // Clearing at block 700 checks that both sides empty the same memory while voices keep
        // playing.
        if (block == 700)
        {
            engine.clear();
            reference.clear();
        }

        // New rates while voices play: 96 kHz, above the cap, then a lower rate whose
        // span is shorter than the write index had reached.
        const double rates[] = { 48000.0, 96000.0, 192000.0, 44100.0 };

        if (block == 400 || block == 900 || block == 1200 || block == 1500)
        {
            // 192000 at block 1200 is capped to 96000, the rate already set at block 900. 44100 at
            // block 1500 shortens the span from 192000 to 88200.
            const double rate = rates[block == 400 ? 0 : block == 900 ? 1 : block == 1200 ? 2 : 3];
            engine.prepare (rate);
            reference.prepare (rate);
        }

        const int n = sizes[block % 12];

        for (int i = 0; i < n; ++i)
            a[(size_t) i] = b[(size_t) i] = signal.next();

        engine.process (a.data(), n);
        reference.process (b.data(), n);

        for (int i = 0; i < n; ++i)
            ASSERT_TRUE (sameBits (a[(size_t) i], b[(size_t) i]))
                << "block " << block << " sample " << i << ": " << a[(size_t) i] << " vs " << b[(size_t) i];

        samples += n;
        // Counts the blocks that end with every voice busy, so the no-free-voice branch is shown
        // to run.
        sawFullPool += Access::activeGrains (engine) == 32 ? 1 : 0;

        // Index and countdown are compared after each block to catch drift before it shows in the
        // audio.
        ASSERT_EQ (Access::writeIndex (engine), reference.writeIndex) << block;
        ASSERT_EQ (Access::countdown (engine), reference.countdown) << block;
    }

    // After the run, voice state must also match bit for bit.
    for (int i = 0; i < 32; ++i)
    {
        const Grain& g = Access::grain (engine, i);
        const Grain& r = reference.grains[(size_t) i];
        EXPECT_EQ (g.active, r.active) << i;
        EXPECT_EQ (g.remaining, r.remaining) << i;
        EXPECT_TRUE (sameBits (g.position, r.position)) << i;
        EXPECT_TRUE (sameBits (g.windowPhase, r.windowPhase)) << i;
    }

    EXPECT_GT (samples, 1000000);
    EXPECT_GT (sawFullPool, 100);

    // The run above went through the block-wise path (not only the per-sample fallback).
    alignas (16) float grainSum[256];
    // 200 samples fit in the aligned 256-float scratch buffer.
    EXPECT_TRUE (Access::renderBlockwise (engine, grainSum, 200));
}

TEST (GrainEngine, BlockwiseRenderingMatchesPlainPerSampleEngine)
{
    expectSameAsReference (true);
}

TEST (GrainEngine, FourLaneKernelMatchesPlainPerSampleEngine)
{
    expectSameAsReference (false);
}
