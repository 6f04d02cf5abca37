/*
 * Tests GainRamp and BufferTools. restart() sets the ramp's starting gain, and apply() scales
 * every channel sample by sample while stepping that gain. Once the ramp finishes, a fade-out
 * keeps writing zeros, while a fade-in leaves later buffers unchanged. The BufferTools checks
 * trace the add, blend, sum and crop helpers through small, hand-computed numbers.
 */
#include <gtest/gtest.h>

#include "BufferTools.h"
#include "GainRamp.h"

namespace
{

juce::AudioBuffer<float> filled (int channels, int n, float value)
{
    juce::AudioBuffer<float> b (channels, n);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, value);

    return b;
}

} // namespace

TEST (GainRamp, FadeOutReachesFloorAndHoldsIt)
{
    const float rate = 48000.0f;
    // At 48 kHz the step is 1/960, so the fade covers 960 samples; the 962-sample buffer leaves
    // room for the leftover step and one sample at the floor.
    vorlan::GainRamp ramp { 1.0f / (0.02f * rate), 0.0f, 0.0f, 1 };
    EXPECT_FALSE (ramp.isRunning());

    ramp.restart();
    EXPECT_EQ (ramp.gain, 1.0f);
    EXPECT_TRUE (ramp.isRunning());

    // 0.02 s of samples cover 1 -> 0; float accumulation leaves a few millionths for the
    // next sample, after which the gain sits at the floor.
    auto buffer = filled (2, 962, 1.0f);
    ramp.apply (buffer, 962);
    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);
    EXPECT_EQ (buffer.getSample (1, 0), 1.0f);
    // After 480 steps of 1/960, the gain is 0.5.
    EXPECT_NEAR (buffer.getSample (1, 480), 0.5f, 1.0e-4f);
    EXPECT_NEAR (buffer.getSample (1, 959), 1.0f / 960.0f, 1.0e-5f);
    EXPECT_LT (buffer.getSample (0, 960), 1.0e-5f);
    EXPECT_EQ (buffer.getSample (0, 961), 0.0f);
    EXPECT_FALSE (ramp.isRunning());

    auto later = filled (2, 100, 0.8f);
    ramp.apply (later, 100);

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (later.getSample (1, i), 0.0f);
}

TEST (GainRamp, FadeInRisesFromFloorAndLeavesAFinishedBlockUnchanged)
{
    vorlan::GainRamp ramp { 0.25f, 1.0f, 0.0f, 0 };
    ramp.restart();
    EXPECT_EQ (ramp.gain, 0.0f);

    auto buffer = filled (2, 6, 1.0f);
    ramp.apply (buffer, 6);
    // With a step of 0.25 starting from 0, the gain reaches 1.0 at the fifth sample and is held
    // there.
    const float expected[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f };

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (buffer.getSample (0, i), expected[i]);
        EXPECT_EQ (buffer.getSample (1, i), expected[i]);
    }

    EXPECT_FALSE (ramp.isRunning());
    // The stored gain keeps stepping (6 × 0.25 = 1.5) even though the factor actually applied
    // stopped at 1.0.
    EXPECT_EQ (ramp.gain, 1.5f);

    auto untouched = filled (2, 4, -0.3f);
    ramp.apply (untouched, 4);
    EXPECT_EQ (untouched.getSample (0, 3), -0.3f);
    EXPECT_EQ (untouched.getSample (1, 0), -0.3f);
}

TEST (GainRamp, EmptyApplyMarksBufferAndKeepsState)
{
    vorlan::GainRamp ramp { 0.1f, 0.5f, 0.0f, 1 };
    juce::AudioBuffer<float> buffer (2, 8);
    buffer.clear();
    ASSERT_TRUE (buffer.hasBeenCleared());

    ramp.apply (buffer, 0);
    // A zero-sample apply still clears the buffer's cleared flag, and the gain stays at 0.5.
    EXPECT_FALSE (buffer.hasBeenCleared());
    EXPECT_EQ (ramp.gain, 0.5f);
}

TEST (BufferTools, AddStereoAndBlends)
{
    vorlan::BufferTools tools;
    auto source = filled (2, 16, 0.0f);

    for (int i = 0; i < 16; ++i)
    {
        source.setSample (0, i, (float) i);
        source.setSample (1, i, -(float) i);
    }

    juce::AudioBuffer<float> destination (2, 16);
    destination.clear();
    tools.addStereo (destination, source, 16);

    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (destination.getSample (0, i), (float) i);
        EXPECT_EQ (destination.getSample (1, i), -(float) i);
    }

    tools.addStereo (destination, source, 10); // only the first 10 grow
    // Sample 9 was 9 after the first pass and gains 9 more; sample 10 lies outside the 10-sample
    // count, so it stays 10.
    EXPECT_EQ (destination.getSample (0, 9), 18.0f);
    EXPECT_EQ (destination.getSample (0, 10), 10.0f);

    auto ones = filled (2, 16, 1.0f);
    tools.blendStereo (ones, source, 0.5f, 2.0f, 16);
    // Sample 3 gives 1 × 0.5 + 3 × 2 = 6.5, and on channel 1, 0.5 + (−3) × 2 = −5.5.
    EXPECT_EQ (ones.getSample (0, 3), 6.5f);
    EXPECT_EQ (ones.getSample (1, 3), -5.5f);

    juce::AudioBuffer<float> sum (2, 16);
    tools.sumStereo (source, source, sum, 16);
    EXPECT_EQ (sum.getSample (1, 7), -14.0f);
}

TEST (BufferTools, CropWithLinearFades)
{
    vorlan::BufferTools tools;
    const auto source = filled (2, 100, 1.0f);
    // The range 0.2 to 0.6 of 100 samples keeps 40. Sample 5 at 0.5 fits a 10-sample fade-in, a
    // quarter of 40, and sample 39 at 0 ends the fade-out.
    const auto cropped = tools.cropWithFades (source, 0.2, 0.6, true, true, 0.25, 0.5);

    ASSERT_EQ (cropped.getNumSamples(), 40);
    ASSERT_EQ (cropped.getNumChannels(), 2);
    EXPECT_EQ (cropped.getSample (0, 0), 0.0f);
    EXPECT_EQ (cropped.getSample (1, 5), 0.5f);
    EXPECT_EQ (cropped.getSample (0, 20), 1.0f);
    EXPECT_EQ (cropped.getSample (1, 39), 0.0f);
}
