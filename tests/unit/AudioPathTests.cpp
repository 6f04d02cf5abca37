#include <gtest/gtest.h>

#include "GrainEngineTestAccess.h"
#include "TestProcessor.h"

#include <cmath>

namespace
{
    juce::AudioBuffer<float> noise (int channels, int samples, int seed, float level = 0.5f)
    {
        juce::AudioBuffer<float> b (channels, samples);
        juce::Random r (seed);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                b.setSample (ch, i, (r.nextFloat() * 2.0f - 1.0f) * level);
        return b;
    }

    /** Runs the whole signal through the processor in blocks of the given size, in place. */
    void run (MurmelProcessor& p, juce::AudioBuffer<float>& signal, int block)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < signal.getNumSamples(); start += block)
        {
            const auto n = juce::jmin (block, signal.getNumSamples() - start);
            juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
            p.processBlock (view, midi);
        }
    }

    void seedEngines (MurmelProcessor& p, juce::int64 seed)
    {
        for (int i = 0; i < 3; ++i)
            p.engines[i].setRandomSeedForTesting (seed + i);
    }

    bool allFinite (const juce::AudioBuffer<float>& b, int from = 0, int to = -1)
    {
        to = to < 0 ? b.getNumSamples() : to;
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = from; i < to; ++i)
                if (! std::isfinite (b.getSample (ch, i)))
                    return false;
        return true;
    }

    /** The first sample index from which the output differs from the input, or -1. */
    int firstDifference (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input, int from)
    {
        for (int i = from; i < output.getNumSamples(); ++i)
            for (int ch = 0; ch < output.getNumChannels(); ++ch)
                if (output.getSample (ch, i) != input.getSample (ch, i))
                    return i;
        return -1;
    }

    bool setLayout (MurmelProcessor& p, int ins, int outs)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (ins));
        layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outs));
        return p.setBusesLayout (layout);
    }
}

TEST (AudioPath, MixZeroGivesTheDryInputExactly)
{
    for (bool midSide : { false, true })
    {
        auto p = makeProcessor();
        p->mix->setValueNotifyingHost (0.0f);
        p->midSide->setValueNotifyingHost (midSide ? 1.0f : 0.0f);
        p->diffusion->setValueNotifyingHost (1.0f);
        p->prepareToPlay (48000.0, 256);

        auto signal = noise (2, 48000, 1);
        const auto input = signal;
        run (*p, signal, 256);

        // After the mode switch settles (mid/side starts from stereo), output == input.
        EXPECT_EQ (firstDifference (signal, input, 2048), -1) << "midSide " << midSide;
    }
}

TEST (AudioPath, BalanceOneStillDelaysBy98Milliseconds)
{
    auto p = makeProcessor();
    p->balance->setValueNotifyingHost (1.0f);
    p->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> signal (2, 48000);
    signal.clear();
    signal.setSample (0, 0, 1.0f);
    signal.setSample (1, 0, 1.0f);
    run (*p, signal, 512);

    const int delay = 4704; // 0.098 s at 48 kHz
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < delay; ++i)
            ASSERT_EQ (signal.getSample (ch, i), 0.0f) << ch << " " << i;

        EXPECT_GT (signal.getMagnitude (ch, delay, 48000 - delay), 1.0e-4f);
    }
}

TEST (AudioPath, BypassCrossfadesThenPassesBitExact)
{
    auto p = makeProcessor();
    seedEngines (*p, 5);
    p->prepareToPlay (48000.0, 480);

    auto warmUp = noise (2, 48000, 2);
    run (*p, warmUp, 480);
    EXPECT_GT (p->outputLevel.getLevel(), 0.01f);

    p->bypass->setValueNotifyingHost (0.0f); // power off
    auto signal = noise (2, 48000 * 3, 3);
    const auto input = signal;
    run (*p, signal, 480);

    // The crossfade takes 20 ms (960 samples, two blocks). The float ramp ends a hair above
    // its floor, so one more block fades; from the fourth block on the input passes untouched.
    EXPECT_NE (signal.getSample (0, 100), input.getSample (0, 100));
    EXPECT_EQ (firstDifference (signal, input, 1440), -1);

    EXPECT_TRUE (p->fullyBypassed);
    // Fully bypassed, the meter is fed silence and falls with its 1 s release (doubled).
    EXPECT_LT (p->outputLevel.getLevel(), 0.01f);

    p->bypass->setValueNotifyingHost (1.0f);
    auto back = noise (2, 4800, 4);
    const auto backInput = back;
    run (*p, back, 480);
    EXPECT_FALSE (p->fullyBypassed);
    EXPECT_EQ (back.getSample (0, 0), backInput.getSample (0, 0)); // fade starts from the dry signal
    EXPECT_NE (back.getSample (0, 2000), backInput.getSample (0, 2000));
}

TEST (AudioPath, BypassedAtTheFirstBlockFadesOutOver20Milliseconds)
{
    auto p = makeProcessor();
    p->bypass->setValueNotifyingHost (0.0f);
    p->prepareToPlay (44100.0, 441);

    auto signal = noise (2, 44100, 8);
    const auto input = signal;
    run (*p, signal, 441);

    EXPECT_EQ (firstDifference (signal, input, 882), -1);
}

TEST (AudioPath, ModeSwitchFadesOutThenInWithSilenceBetween)
{
    auto p = makeProcessor();
    p->balance->setValueNotifyingHost (0.0f); // reverb passes its input dry: the grain stage is audible as is
    seedEngines (*p, 9);
    p->prepareToPlay (48000.0, 512);

    auto warmUp = noise (2, 48000, 10);
    run (*p, warmUp, 512);

    p->midSide->setValueNotifyingHost (1.0f);
    auto signal = noise (2, 512 * 3, 11);
    run (*p, signal, 512);

    // Block 1: fade out over 240 samples (5 ms), then silence to the end of the block.
    EXPECT_NE (signal.getSample (0, 10), 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 241; i < 512; ++i)
            ASSERT_EQ (signal.getSample (ch, i), 0.0f) << ch << " " << i;

    // Block 2: engines cleared, mid/side mode, fading in from 0.
    EXPECT_EQ (p->midSideMode, 1);
    EXPECT_EQ (signal.getSample (0, 512), 0.0f);
    EXPECT_GT (signal.getMagnitude (0, 512 + 240, 512 - 240), 0.0f);
}

// After a switch the state machine stays fading in until "MidSide" changes again; the
// finished fade-in is then no longer stepped or applied, and the next switch still
// leaves the fading-in state in one block and starts its fade-out in the block after.
TEST (AudioPath, FinishedModeFadeInIsIdleUntilTheNextSwitch)
{
    auto p = makeProcessor();
    p->balance->setValueNotifyingHost (0.0f); // reverb passes its input dry: a fade shows at once
    p->prepareToPlay (48000.0, 256);
    juce::MidiBuffer midi;
    p->midSide->setValueNotifyingHost (1.0f);

    auto runBlocks = [&] (int count, int seed)
    {
        for (int block = 0; block < count; ++block)
        {
            auto b = noise (2, 256, seed + block);
            p->processBlock (b, midi);
        }
    };

    runBlocks (20, 0);
    ASSERT_EQ (p->midSideMode, 1);
    ASSERT_EQ (p->modeSwitchState, MurmelProcessor::ModeSwitchState::fadingIn);
    ASSERT_FALSE (p->modeFadeIn.isRunning());
    const float finishedGain = p->modeFadeIn.gain;

    runBlocks (40, 100);
    EXPECT_EQ (p->modeSwitchState, MurmelProcessor::ModeSwitchState::fadingIn);
    EXPECT_EQ (p->modeFadeIn.gain, finishedGain);

    // The block that leaves the fading-in state is not faded; the next one fades out over 240 samples.
    p->midSide->setValueNotifyingHost (0.0f);
    auto leaving = noise (2, 256, 200);
    p->processBlock (leaving, midi);
    EXPECT_EQ (p->modeSwitchState, MurmelProcessor::ModeSwitchState::idle);
    EXPECT_EQ (p->midSideMode, 1);
    EXPECT_GT (leaving.getMagnitude (0, 241, 15), 0.0f);

    auto fading = noise (2, 256, 300);
    p->processBlock (fading, midi);
    EXPECT_EQ (p->modeSwitchState, MurmelProcessor::ModeSwitchState::fadingOut);
    EXPECT_GT (fading.getMagnitude (0, 0, 10), 0.0f);
    EXPECT_EQ (fading.getMagnitude (0, 241, 15), 0.0f);
    EXPECT_EQ (fading.getMagnitude (1, 241, 15), 0.0f);
}

TEST (AudioPath, FastModeTogglingRunsOneSwitchAtATime)
{
    auto p = makeProcessor();
    p->prepareToPlay (48000.0, 64);
    juce::MidiBuffer midi;

    for (int block = 0; block < 200; ++block)
    {
        p->midSide->setValueNotifyingHost ((block / 3) % 2 == 0 ? 1.0f : 0.0f);
        auto b = noise (2, 64, block);
        p->processBlock (b, midi);
        ASSERT_TRUE (p->modeSwitchState >= MurmelProcessor::ModeSwitchState::idle
                     && p->modeSwitchState <= MurmelProcessor::ModeSwitchState::fadingIn);
        ASSERT_TRUE (allFinite (b));
        // A mode only changes at the end of a fade-out.
        ASSERT_FALSE (p->modeSwitchState == MurmelProcessor::ModeSwitchState::fadingOut && p->modeFadeOut.gain > 1.0f);
    }
}

TEST (AudioPath, NonFiniteInputIsContainedInStereoAndMidSide)
{
    // Two processors with the same seeds and input; the second gets a 0 where the first
    // gets a NaN. The NaN enters the first one's recording; when a voice plays it, the
    // guard zeroes that output and clears every engine. The second processor has its
    // engines cleared by hand after the same block: with "Balance" at 0 the reverb passes
    // the grains through, so outside that block the outputs must be identical.
    for (bool midSide : { false, true })
    {
        std::unique_ptr<MurmelProcessor> processors[2] = { makeProcessor(), makeProcessor() };

        for (auto& p : processors)
        {
            p->midSide->setValueNotifyingHost (midSide ? 1.0f : 0.0f);
            p->balance->setValueNotifyingHost (0.0f);
            seedEngines (*p, 3);
            p->prepareToPlay (48000.0, 256);
            auto warmUp = noise (2, 4800, 1);
            run (*p, warmUp, 256);
        }

        const int at = 1000, block = 256, length = 188 * block;
        auto signal = noise (2, length, 2);
        auto reference = signal;
        signal.setSample (0, at, std::numeric_limits<float>::quiet_NaN());
        reference.setSample (0, at, 0.0f);

        auto& watched = processors[0]->engines[midSide ? 2 : 0];
        int clearedBlock = -1;
        juce::MidiBuffer midi;

        for (int start = 0; start < length; start += block)
        {
            juce::AudioBuffer<float> a (signal.getArrayOfWritePointers(), 2, start, block);
            juce::AudioBuffer<float> b (reference.getArrayOfWritePointers(), 2, start, block);
            processors[0]->processBlock (a, midi);
            processors[1]->processBlock (b, midi);

            if (clearedBlock < 0 && GrainEngineTestAccess::recordingIsSilent (watched))
            {
                clearedBlock = start;

                for (int e = 0; e < 3; ++e)
                {
                    const auto* record = GrainEngineTestAccess::record (processors[0]->engines[e]);
                    for (int i = 0; i < GrainEngineTestAccess::spanSamples (processors[0]->engines[e]); ++i)
                        ASSERT_EQ (record[i], 0.0f) << "engine " << e << " recording at " << i;
                    EXPECT_EQ (GrainEngineTestAccess::lastDelayOutput (processors[0]->engines[e]), 0.0f);

                    processors[1]->engines[e].clear();
                }
            }
        }

        // The NaN was caught: the engines were cleared once a voice played it.
        ASSERT_GE (clearedBlock, at - at % block) << "midSide " << midSide;

        // The NaN reaches the output through the dry blend at its own position only.
        EXPECT_TRUE (std::isnan (signal.getSample (0, at)));

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                if (ch == 0 && i == at)
                    continue;

                if (i >= clearedBlock && i < clearedBlock + block)
                    ASSERT_TRUE (std::isfinite (signal.getSample (ch, i))) << "midSide " << midSide << " ch " << ch << " at " << i;
                else
                    ASSERT_EQ (signal.getSample (ch, i), reference.getSample (ch, i)) << "midSide " << midSide << " ch " << ch << " at " << i;
            }

        EXPECT_GT (signal.getMagnitude (0, clearedBlock + block, length - clearedBlock - block), 0.01f);
        EXPECT_TRUE (std::isfinite (processors[0]->outputLevel.getLevel()));
    }
}

TEST (AudioPath, MonoLayoutsProcessTwoIdenticalChannels)
{
    for (int outs : { 1, 2 })
    {
        auto p = makeProcessor();
        ASSERT_TRUE (setLayout (*p, 1, outs));
        p->midSide->setValueNotifyingHost (1.0f);
        p->balance->setValueNotifyingHost (0.0f); // the reverb passes its input: both channels stay equal
        p->prepareToPlay (48000.0, 128);

        juce::AudioBuffer<float> signal (outs, 48000);
        auto mono = noise (1, 48000, 4);
        for (int ch = 0; ch < outs; ++ch)
            signal.copyFrom (ch, 0, mono, 0, 0, 48000);

        run (*p, signal, 128);
        EXPECT_TRUE (allFinite (signal));
        EXPECT_GT (signal.getMagnitude (0, 24000, 24000), 0.0f);

        // Once in mid/side mode (after the switch from stereo), the side of a mono signal is
        // 0: no grains, and 0.393973 x the input is what passes.
        for (int i = 4800; i < 48000; ++i)
        {
            ASSERT_NEAR (signal.getSample (0, i), 0.393973f * mono.getSample (0, i), 1.0e-6f) << i;
            if (outs == 2)
                ASSERT_EQ (signal.getSample (0, i), signal.getSample (1, i)) << i;
        }
    }
}

TEST (AudioPath, SeededRunsAreIdenticalAndBlockSizeDoesNotMatter)
{
    auto render = [] (int block)
    {
        auto p = makeProcessor();
        p->pitch->setValueNotifyingHost (1.0f);
        seedEngines (*p, 77);
        p->prepareToPlay (44100.0, 512);
        auto signal = noise (2, 44100 * 2, 5);
        run (*p, signal, block);
        return signal;
    };

    const auto a = render (512);
    const auto b = render (512);
    const auto c = render (100);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
            // Parameters apply at block starts; the reverb is block-size independent.
            ASSERT_EQ (a.getSample (ch, i), c.getSample (ch, i)) << ch << " " << i;
        }
}

TEST (AudioPath, EmptyAndOversizedBlocksAndHighRates)
{
    for (double rate : { 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        auto p = makeProcessor();
        p->prepareToPlay (rate, 64);
        juce::MidiBuffer midi;

        juce::AudioBuffer<float> empty (2, 0);
        p->processBlock (empty, midi);

        auto big = noise (2, 5000, 6); // far longer than prepared
        p->processBlock (big, midi);
        EXPECT_TRUE (allFinite (big)) << rate;

        auto signal = noise (2, (int) rate, 7);
        run (*p, signal, 333);
        EXPECT_TRUE (allFinite (signal)) << rate;
        EXPECT_GT (signal.getMagnitude (0, 0, signal.getNumSamples()), 0.0f);
    }
}

TEST (AudioPath, BadPrepareArgumentsFallBack)
{
    auto p = makeProcessor();
    p->prepareToPlay (0.0, 0);
    EXPECT_EQ (p->sampleRate, 44100.0);
    EXPECT_EQ (p->blockSize, 256);
    p->prepareToPlay (std::numeric_limits<double>::quiet_NaN(), -5);
    EXPECT_EQ (p->sampleRate, 44100.0);
    EXPECT_EQ (p->blockSize, 256);
}

TEST (AudioPath, SilenceInGivesSilenceOut)
{
    auto p = makeProcessor();
    p->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> signal (2, 48000 * 2);
    signal.clear();
    run (*p, signal, 256);
    EXPECT_EQ (signal.getMagnitude (0, 0, signal.getNumSamples()), 0.0f);
    EXPECT_EQ (signal.getMagnitude (1, 0, signal.getNumSamples()), 0.0f);
}

TEST (AudioPath, ParametersReachTheEnginesAndReverb)
{
    auto p = makeProcessor();
    p->diffusion->setValueNotifyingHost (1.0f);
    p->balance->setValueNotifyingHost (0.75f);
    p->prepareToPlay (48000.0, 256);

    EXPECT_FLOAT_EQ (p->reverbParameters.roomSize, 0.85f);
    EXPECT_FLOAT_EQ (p->reverbParameters.damping, 0.2f);
    EXPECT_FLOAT_EQ (p->reverbParameters.wetLevel, 0.5f);
    EXPECT_FLOAT_EQ (p->reverbParameters.dryLevel, 0.25f);
    EXPECT_FLOAT_EQ (p->postReverbGain.getTargetValue(), 0.7f);

    p->diffusion->setValueNotifyingHost (0.0f);
    p->balance->setValueNotifyingHost (0.25f);
    juce::AudioBuffer<float> b (2, 16);
    b.clear();
    juce::MidiBuffer midi;
    p->processBlock (b, midi);

    EXPECT_FLOAT_EQ (p->reverbParameters.roomSize, 0.62f);
    EXPECT_FLOAT_EQ (p->reverbParameters.damping, 0.52f);
    EXPECT_FLOAT_EQ (p->reverbParameters.wetLevel, 0.25f);
    EXPECT_FLOAT_EQ (p->reverbParameters.dryLevel, 0.5f);
    EXPECT_FLOAT_EQ (p->postReverbGain.getTargetValue(), 1.0f);
}
