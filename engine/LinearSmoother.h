#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vorlan
{

/** Linear value smoother: a ramp of a fixed number of steps towards the last target.

    Cross-thread hand-over: parameters retarget their smoothers from whatever thread
    sets them (host automation, state restore, editor) while the audio thread advances
    them. setTargetValue() therefore only publishes the request — the float's bits and
    a sequence number packed into one lock-free 64-bit atomic — and the thread that
    advances the smoother (getNextValue/reset) takes it over before its next step.
    The ramp fields are only ever written by that one thread, so it can never observe
    a half-updated ramp, and nothing here locks or allocates. Requests published between
    two steps are merged into the last one: a target set away and back again before the
    next step leaves the running ramp as it is. The state queries read the advancing
    thread's view. */
class LinearSmoother
{
public:
    LinearSmoother() noexcept = default;
    LinearSmoother (const LinearSmoother&) = delete;
    LinearSmoother& operator= (const LinearSmoother&) = delete;

    /** Starts a ramp towards v (taken over at the next getNextValue or reset). */
    void setTargetValue (float v) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof (bits));
        const auto seq = (std::uint32_t) (request.load (std::memory_order_relaxed) >> 32) + 1u;
        request.store (((std::uint64_t) seq << 32) | bits, std::memory_order_release);
    }

    /** Advances one step and returns the value for this sample. */
    float getNextValue() noexcept
    {
        takeOverRequest();

        if (countdown <= 0)
            return target;

        --countdown;

        if (countdown > 0)
            current += step;
        else
            current = target;

        return current;
    }

    /** Sets the length of later ramps for this rate and ends any ramp at once. */
    void reset (double newSampleRate, double rampLengthSeconds) noexcept
    {
        takeOverRequest();
        sampleRate = newSampleRate;
        stepsToTarget = (int) std::floor (rampLengthSeconds * newSampleRate);
        current = target;
        countdown = -1;
    }

    /** Owner set-up before any other use: an idle smoother holding v. Not thread-safe. */
    void setCurrentAndTargetValue (float v) noexcept
    {
        takeOverRequest();
        current = target = v;
        countdown = -1;
    }

    /** The ramp state, as the advancing thread last left it. */
    float getCurrentValue() const noexcept { return current; }
    /** The target the ramp is heading for, a pending request included. */
    float getTargetValue() const noexcept
    {
        const auto r = request.load (std::memory_order_acquire);

        if (r == appliedRequest)
            return target;

        const auto bits = (std::uint32_t) (r & 0xffffffffu);
        float v;
        std::memcpy (&v, &bits, sizeof (v));
        return v;
    }
    bool isSmoothing() const noexcept      { return countdown > 0; }
    int getStepsToTarget() const noexcept  { return stepsToTarget; }
    double getSampleRate() const noexcept  { return sampleRate; }

private:
    void takeOverRequest() noexcept
    {
        const auto r = request.load (std::memory_order_acquire);

        // The whole word is compared: two setters racing may publish the same sequence
        // number, but then with different values.
        if (r == appliedRequest)
            return;

        appliedRequest = r;
        const auto bits = (std::uint32_t) (r & 0xffffffffu);
        float v;
        std::memcpy (&v, &bits, sizeof (v));
        retarget (v);
    }

    void retarget (float v) noexcept
    {
        if (v == target) // exact; a NaN never equals, so it always restarts
            return;

        target = v;
        countdown = stepsToTarget;

        if (stepsToTarget <= 0)
            current = v;
        else
            step = (v - current) / (float) stepsToTarget;
    }

    double sampleRate = 44100.0;
    float current = 0.01f;
    float target = 0.01f;
    float step = 0.0f;
    int countdown = -1;
    int stepsToTarget = 441;

    std::atomic<std::uint64_t> request { 0 };
    std::uint64_t appliedRequest = 0;

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free, "the hand-over must be lock-free");
};

} // namespace vorlan
