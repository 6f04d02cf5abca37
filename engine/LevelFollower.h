#pragma once

#include "LinearSmoother.h"

#include <atomic>

namespace vorlan
{

/** Two-channel peak envelope follower feeding a level meter.

    processBlock() runs on the audio thread and keeps the working envelopes; once per
    block it publishes them as atomics, which getLevel() reads on the message thread,
    so the meter never sees a torn value (it may lag by one block). getLevel() alone
    advances the output gain; prepare() hands its gain reset over to it. */
class LevelFollower
{
public:
    LevelFollower() noexcept;

    void prepare (int newSampleRate, double newAttackMs, double newReleaseMs, double gain) noexcept;

    /** Updates the envelopes from every second sample of the block; mono feeds channel 0 only. */
    void processBlock (int numSamples, const float* const* channels, bool mono) noexcept;

    /** The meter value 0..1: mean of both envelopes times the output gain. */
    float getLevel() noexcept;

    // Framework extras, unused by the product.
    float getChannelLevel (int channel) const noexcept;
    float getChannelLevelDb (int channel) const noexcept;
    void setAttackMs (double ms) noexcept;
    void setReleaseMs (double ms) noexcept;
    void setOutputGain (float gain) noexcept     { outputGain.setTargetValue (gain); }
    void processSample (int channel, float sample) noexcept;
    void reset() noexcept;

private:
    static double coefficientFor (double ms, double rate) noexcept;
    void update (int channel, float sample) noexcept;
    void publish() noexcept;

    double envelope[2] = { 0.0, 0.0 };
    double attackCoefficient = 0.9793314582608171;
    double releaseCoefficient = 0.9989562887678463;
    double attackMs = 5.0;
    double releaseMs = 100.0;
    double sampleRate = 44100.0;
    LinearSmoother outputGain;

    std::atomic<double> publishedEnvelope[2];
    std::atomic<bool> gainResetPending { false };
    std::atomic<double> gainResetRate { 44100.0 };
    std::atomic<float> gainResetTarget { 1.0f };

    static_assert (std::atomic<double>::is_always_lock_free, "the meter hand-over must be lock-free");
};

} // namespace vorlan
