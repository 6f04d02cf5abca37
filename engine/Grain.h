#pragma once

/** One voice of the grain engine: a Hann-windowed read from the engine's circular
    recording, played at its own rate behind the write head.

    A plain voice record: the engine schedules voices and, on its block-wise path,
    advances their state itself, so the fields are public. */
class Grain
{
public:
    /** Marks the voice inactive. */
    void reset() noexcept;

    /** Window table points traversed per grain and length of the circular recording. */
    void setWindow (float newWindowLength, float newSpanSeconds) noexcept;

    void setSampleRate (double newSampleRate) noexcept;

    void start (int lengthSamples, int writeIndex, float newOffsetSeconds, float newGain, float newRate) noexcept;

    /** Renders this voice's next sample from the recording and advances it. */
    float renderMono (const float* record, const float* window) noexcept;

    /** As renderMono, panned and added into two outputs. */
    void renderStereo (const float* record, const float* window, float& left, float& right) noexcept;

    bool isActive() const noexcept { return active; }

    bool active = false;
    float gain = 1.0f;
    float position = 0.0f;
    float rate = 1.0f;
    float offsetSeconds = 0.0f;
    float spanSeconds = 2.0f;
    float panLeft = 0.70710677f;
    float panRight = 0.70710677f;
    float windowPhase = 0.0f;
    float windowStep = 0.0f;
    float windowLength = 1024.0f;
    float sampleRate = 44100.0f;
    int remaining = 0;

private:
    /** Windowed, un-panned sample; advances the voice. */
    float readAndAdvance (const float* record, const float* window) noexcept;
};
