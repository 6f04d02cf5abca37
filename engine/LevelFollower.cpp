/*
 * Follows the peak level of two channels for a meter. prepare() turns attack and release times
 * into one-pole coefficients and queues a gain reset. processBlock() runs update() on every second
 * sample and then publishes both envelopes. getLevel() applies any queued reset, advances the
 * output gain one step and scales the mean envelope by it.
 */
#include "LevelFollower.h"

#include <algorithm>
#include <cmath>

namespace vorlan
{

LevelFollower::LevelFollower() noexcept
{
    publishedEnvelope[0].store (0.0);
    publishedEnvelope[1].store (0.0);

    // A 44-step ramp from 0.01 to 1.0 over the first meter reads.
    outputGain.reset (44100.0, 0.001);
    outputGain.setTargetValue (1.0f);
}

double LevelFollower::coefficientFor (double ms, double rate) noexcept
{
    return std::pow (0.01, 1.0 / (rate * ms * 0.001));
}

void LevelFollower::prepare (int newSampleRate, double newAttackMs, double newReleaseMs, double gain) noexcept
{
    sampleRate = (double) newSampleRate;

    const double attack = newAttackMs > 0.0 ? newAttackMs : 0.01;
    attackCoefficient = std::pow (0.01, 1.0 / (sampleRate * attack * 0.001));
    attackMs = attack;

    const double release = newReleaseMs > 0.0 ? newReleaseMs : 0.01;
    releaseCoefficient = std::pow (0.01, 1.0 / (release * sampleRate * 0.001));
    releaseMs = release;

    // The gain smoother belongs to the meter's thread: it applies the reset there.
    gainResetRate.store (sampleRate, std::memory_order_relaxed);
    gainResetTarget.store ((float) gain, std::memory_order_relaxed);
    gainResetPending.store (true, std::memory_order_release);
}

void LevelFollower::update (int channel, float sample) noexcept
{
    // A non-finite sample would poison the envelope for good: it counts as silence.
    const double x = std::isfinite (sample) ? std::abs ((double) sample) : 0.0;
    // Rising input takes the attack factor, falling input the release one; the envelope keeps the
    // fraction c of its distance to x, e.g. envelope 0.5, x 0.1, c 0.998956 gives about 0.49958.
    const double c = x > envelope[channel] ? attackCoefficient : releaseCoefficient;
    envelope[channel] = (envelope[channel] - x) * c + x;
}

void LevelFollower::publish() noexcept
{
    publishedEnvelope[0].store (envelope[0], std::memory_order_relaxed);
    publishedEnvelope[1].store (envelope[1], std::memory_order_relaxed);
}

void LevelFollower::processBlock (int numSamples, const float* const* channels, bool mono) noexcept
{
    const int numChannels = mono ? 1 : 2;

    for (int c = 0; c < numChannels; ++c)
    {
        // Indices with the parity of numSamples are used: for 4 samples 0 and 2, for 5 samples 1
        // and 3. In mono, channels[1] is never read.
        const float* data = channels[c];

        // Every second sample, counted back from the block's end.
        for (int i = numSamples & 1; i < numSamples; i += 2)
            update (c, data[i]);
    }

    publish();
}

float LevelFollower::getLevel() noexcept
{
    // exchange() clears the flag as it reads it, so each prepare() is applied once, here on the
    // meter's thread; its 1 ms ramp is 44 steps at 44100 Hz.
    if (gainResetPending.exchange (false, std::memory_order_acquire))
    {
        outputGain.reset (gainResetRate.load (std::memory_order_relaxed), 0.001);
        outputGain.setTargetValue (gainResetTarget.load (std::memory_order_relaxed));
    }

    const float g = outputGain.getNextValue();
    const double e0 = publishedEnvelope[0].load (std::memory_order_relaxed);
    const double e1 = publishedEnvelope[1].load (std::memory_order_relaxed);
    return std::min (1.0f, (float) (0.5 * (e0 + e1) * (double) g));
}

float LevelFollower::getChannelLevel (int channel) const noexcept
{
    return (float) publishedEnvelope[channel == 0 ? 0 : 1].load (std::memory_order_relaxed);
}

float LevelFollower::getChannelLevelDb (int channel) const noexcept
{
    const float level = getChannelLevel (channel);

    // Levels above 1 report +3 dB; zero, negative or NaN levels report -97 dB, as do levels under
    // -100 dB. Otherwise 3 dB is added, so 0.5 gives about -3.02 dB.
    if (level > 1.0f)
        return 3.0f;

    if (! (level > 0.0f))
        return -97.0f;

    const float db = 20.0f * std::log10 (level);
    return db < -100.0f ? -97.0f : db + 3.0f;
}

void LevelFollower::setAttackMs (double ms) noexcept
{
    attackMs = ms > 0.0 ? ms : 0.01;
    attackCoefficient = coefficientFor (attackMs, sampleRate);
}

void LevelFollower::setReleaseMs (double ms) noexcept
{
    releaseMs = ms > 0.0 ? ms : 0.01;
    releaseCoefficient = coefficientFor (releaseMs, sampleRate);
}

void LevelFollower::processSample (int channel, float sample) noexcept
{
    update (channel == 0 ? 0 : 1, sample);
    publish();
}

void LevelFollower::reset() noexcept
{
    envelope[0] = envelope[1] = 0.0;
    publish();
    attackCoefficient = coefficientFor (attackMs, sampleRate);
    releaseCoefficient = coefficientFor (releaseMs, sampleRate);
}

} // namespace vorlan
