/*
 * Gives tests direct read access to a GrainEngine's members, plus two hooks that change its state:
 * overwriting the scheduling countdown and running the block-wise grain renderer once. Every
 * helper is a static one-liner that takes the engine by reference. The helpers hold no state of
 * their own, so each result reflects the engine at the moment of the call.
 */
#pragma once

#include "GrainEngine.h"

/** Read and set-up access to a GrainEngine's internals for tests. */
struct GrainEngineTestAccess
{
    static int countdown (const GrainEngine& e)                  { return e.countdown; }
    /* The tests rely on a value of 1 making the very next processed sample attempt to schedule a
       grain. */
    static void setCountdown (GrainEngine& e, int c)             { e.countdown = c; }
    static int writeIndex (const GrainEngine& e)                 { return e.writeIndex; }
    static int spanSamples (const GrainEngine& e)                { return e.spanSamples; }
    static float sampleRate (const GrainEngine& e)               { return e.sampleRate; }
    static float delayTimeSamples (const GrainEngine& e)         { return e.delayTimeSamples; }
    static int delayWritePos (const GrainEngine& e)              { return e.delayWritePos; }
    static bool isActive (const GrainEngine& e)                  { return e.active; }
    /* Points into channel 0 of the engine's live buffer rather than a copy, so later processing
       changes what it shows. It is valid only while that buffer keeps its storage. */
    static const float* record (const GrainEngine& e)            { return e.recordBuffer.getReadPointer (0); }
    static const float* delayLine (const GrainEngine& e)         { return e.delayBuffer.getReadPointer (0); }
    static const float* window (const GrainEngine& e)            { return e.window.getReadPointer (0); }
    static int windowSize (const GrainEngine& e)                 { return e.window.getNumSamples(); }
    /* Returns a mutable reference, so tests can start or inspect a voice in place. The index must
       lie within the voice pool. */
    static Grain& grain (GrainEngine& e, int i)                  { return e.grains[(size_t) i]; }
    static const GrainEngine::Parameters& parameters (const GrainEngine& e) { return e.parameters; }
    static float wetMixTarget (const GrainEngine& e)             { return e.wetMix.getTargetValue(); }
    static float wetMixCurrent (const GrainEngine& e)            { return e.wetMix.getCurrentValue(); }
    static float inputGainTarget (const GrainEngine& e)          { return e.inputGain.getTargetValue(); }
    static float feedbackTarget (const GrainEngine& e)           { return e.feedback.getTargetValue(); }
    static int feedbackSteps (const GrainEngine& e)              { return e.feedback.getStepsToTarget(); }
    static float lastDelayOutput (const GrainEngine& e)          { return e.lastDelayOutput; }
    /* Turns true only after the silence counter has reached spanSamples, one full span of counted
       silent samples. */
    static bool recordingIsSilent (const GrainEngine& e)         { return e.silentRecordSamples >= e.spanSamples; }

    /* Counts the voices whose active flag is set by scanning the whole pool. Tests compare the
       result with 32 to detect a full pool. */
    static int activeGrains (const GrainEngine& e)
    {
        int n = 0;

        for (const auto& g : e.grains)
            n += g.active ? 1 : 0;

        return n;
    }

    /** Renders the voices block-wise once; true when that path could be taken. */
    static bool renderBlockwise (GrainEngine& e, float* grainSum, int length)
    {
        return e.renderGrainsBlockwise (grainSum, length);
    }
};
