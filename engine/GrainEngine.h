#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "Grain.h"
#include "LinearSmoother.h"

#include <array>

/** The granular effect for one channel: records its input into a two-second circular
    buffer, replays up to 32 overlapping Hann-windowed grains from it (at the input's
    pitch, an octave down or up), blends their soft-clipped sum with the input and
    runs the result through a 98 ms feedback delay.

    prepare() runs on the host's thread while no block is processed; process(),
    clear() and the setters run on the audio thread. Nothing allocates after
    construction. */
class GrainEngine
{
public:
    /** Grain shape settings; only the scheduler and prepare() read them. */
    struct Parameters
    {
        float inputGain = 0.5f;
        float wetMix = 0.75f;
        float gainSpreadDb = 0.0f;
        float positionCentre = 0.0f;
        float positionSpread = 0.5f;
        float pitchCentre = 0.0f;
        float pitchSpread = 0.05f;
        float lengthCentre = 0.286f;
        float lengthSpread = 0.1f;
    };

    static constexpr int numGrains = 32;
    static constexpr int recordBufferSize = 192020;
    static constexpr int windowPoints = 1024;
    static constexpr int windowTableSize = 1026;
    static constexpr int delayBufferSize = 131072;
    static constexpr double maxSampleRate = 96000.0;

    GrainEngine();

    void prepare (double newSampleRate);
    /** Processes one channel in place. A changed pitch and wet mix are taken once per
        block; then, sample by sample and in this order: the countdown drops by one and, at
        0 or below, a grain is scheduled (the first idle voice, if any, starts with a drawn
        length, position, pitch and gain; then the next countdown is drawn); the active
        voices are summed in index order and the sum soft-clipped; the input times the
        input gain is soft-clipped into the recording; the output is the clipped sum times
        the wet mix plus the input times one minus it. Last, the whole block passes the
        feedback delay: each sample plus the previous delay output times the feedback,
        clamped to -1 ... 1, is written, and the point 98 ms back is read, interpolated
        linearly. The block-wise rendering gives the same result bit for bit. */
    void process (float* samples, int numSamples) noexcept;
    void clear() noexcept;

    void setPitch (float semitones) noexcept       { pendingPitch = semitones; }
    void setWetMix (float wet) noexcept            { pendingWetMix = wet; }
    void setFeedback (float amount) noexcept       { feedback.setTargetValue (amount); }

    /** Replaces all grain settings and retargets input gain and wet mix. */
    void setParameters (const Parameters& newParameters) noexcept;

    /** Rational tanh approximation; odd, slope 1.00427 at 0, limits at +-1.00808. */
    static float softClip (float s) noexcept;

    /** Fills a table of windowTableSize points with the Hann window. */
    static void fillWindowTable (float* table) noexcept;

    /** Later prepare() calls seed the grain stream with this value instead of the clock,
        so that runs can be reproduced. */
    void setRandomSeedForTesting (juce::int64 seed) noexcept;

    /** Later prepare() calls render with the 4-lane voice kernel even where the
        8-lane one is available, so that both can be checked. */
    void disableAvx2ForTesting() noexcept { avx2DisabledForTesting = true; }

private:
    friend struct GrainEngineTestAccess;

    static constexpr int maxRunLength = 256;           // samples rendered block-wise at once
    static constexpr int paddedWindowSize = 1040;      // window table with zeros after its end

    void scheduleGrain() noexcept;
    int drawCountdown() noexcept;
    int voicesBusyUntil() const noexcept;
    void processRun (float* samples, int length) noexcept;
    void processRunPerSample (float* samples, int length) noexcept;
    bool renderGrainsBlockwise (float* grainSum, int length) noexcept;
    void writeRecord (float value) noexcept;
    static void clipAndMix (float* samples, float* grainSum, const float* gains, const float* wets,
                            float* toRecord, int length) noexcept;
    static void clipAndMixAvx2 (float* samples, float* grainSum, const float* gains, const float* wets,
                                float* toRecord, int length) noexcept;
    void runDelay (float* samples, int numSamples) noexcept;
    static bool cpuHasAvx2() noexcept;

    bool active = false;
    int countdown = 1000;
    float sampleRate = 44100.0f;
    float semitoneRatio = 1.0594631f;
    float pendingPitch = 0.0f;
    float pendingWetMix = 0.75f;
    juce::AudioBuffer<float> recordBuffer;
    int spanSamples = 88200;
    int writeIndex = 0;
    juce::AudioBuffer<float> window;
    std::array<Grain, numGrains> grains;
    Parameters parameters;
    juce::SmoothedValue<float> inputGain { 0.0f };
    juce::SmoothedValue<float> wetMix { 0.0f };
    juce::Random random;
    juce::AudioBuffer<float> delayBuffer;
    int delayMask = delayBufferSize - 1;
    int delayWritePos = delayBufferSize - 1;
    vorlan::LinearSmoother feedback;
    float lastDelayOutput = 0.0f;
    float delayTimeSamples = 4321.8f;
    bool clampDelayInput = true;

    // The window again, padded with zeros so that the block-wise path can always read
    // two neighbouring points.
    alignas (16) std::array<float, paddedWindowSize> paddedWindow {};
    // Work space of the voice kernels, kept off the audio thread's stack: per-voice output
    // of one run, four lanes per sample (4-lane kernel), or each voice's read positions and
    // window phases for eight samples (8-lane kernel).
    alignas (32) std::array<float, maxRunLength * 8> laneOutput {};
    // How many of the latest samples written into the recording were zero (up to the
    // buffer's size; all of it after a clear). From spanSamples on, the recording holds
    // only zeros and the voices give nothing.
    int silentRecordSamples = recordBufferSize;
    bool blockwiseAllowed = false;
    bool useAvx2 = false;
    bool avx2DisabledForTesting = false;
    bool useFixedSeed = false;
    juce::int64 fixedSeed = 0;
};
