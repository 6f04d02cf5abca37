/*
 * Checks that the processor's audio callback neither allocates nor locks, and that tails decaying
 * into silence never produce subnormal samples. ProcessorHarness owns a processor, a 2048-sample
 * scratch buffer and an empty MIDI buffer. setLayout must run before countedBlock so the buffer
 * has channels. countedBlock fills a prefix of the buffer with seeded noise and wraps it in a
 * view, so processBlock sees the requested length and the test does no buffer work inside the
 * counted window. The first test shows that the counter itself sees a new[] and a CriticalSection
 * lock.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "MurmelProcessor.h"

namespace
{
    struct ProcessorHarness
    {
        ProcessorHarness()
        {
            std::unique_ptr<juce::AudioProcessor> p (createPluginProcessor());
            // The factory returns the base class; ownership moves into the typed pointer so tests
            // can reach processor members.
            processor.reset (dynamic_cast<MurmelProcessor*> (p.release()));
        }

        void setLayout (int ins, int outs)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (ins));
            layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outs));
            ASSERT_TRUE (processor->setBusesLayout (layout));
            // Sized for the wider bus side and the largest block tested, so every countedBlock
            // call takes a view instead of resizing.
            buffer.setSize (juce::jmax (ins, outs), 2048);
        }

        /** Processes one block with counting on; returns {allocations, locks}. */
        std::pair<std::int64_t, std::int64_t> countedBlock (int numSamples)
        {
            // Seeded by the length, so each block size always gets the same noise.
            juce::Random r (numSamples);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < numSamples; ++i)
                    buffer.setSample (ch, i, r.nextFloat() - 0.5f);

            // Built before start(), so whatever constructing the view costs stays outside the
            // counted window.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);
            AllocationCounter::start();
            processor->processBlock (view, midi);
            AllocationCounter::stop();
            return { AllocationCounter::allocations(), AllocationCounter::locks() };
        }

        std::unique_ptr<MurmelProcessor> processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };
}

TEST (Realtime, CounterSeesAllocationsAndLocks)
{
    static int* volatile sink = nullptr; // keeps the compiler from eliding the allocation
    juce::CriticalSection cs;

    AllocationCounter::start();
    sink = new int[100];
    { const juce::ScopedLock sl (cs); }
    AllocationCounter::stop();
    delete[] sink;
    EXPECT_GE (AllocationCounter::allocations(), 1);
    EXPECT_GE (AllocationCounter::locks(), 1);
}

TEST (Realtime, ProcessBlockNeitherAllocatesNorLocks)
{
    // Input and output channel counts: stereo, mono in to stereo out, and mono.
    const int layouts[][2] = { { 2, 2 }, { 1, 2 }, { 1, 1 } };
    const int sizes[] = { 1, 64, 333, 512, 2048 };

    for (const auto& layout : layouts)
    {
        ProcessorHarness h;
        h.setLayout (layout[0], layout[1]);
        // Prepared for 512 while blocks of up to 2048 arrive, so blocks larger than prepared are
        // counted too.
        h.processor->prepareToPlay (48000.0, 512);

        // The first block of the largest size may grow the work buffers.
        h.countedBlock (2048);

        auto& params = h.processor->getParameters();
        // Seeded from the layout, e.g. 1->2 gives 12, so each layout gets its own repeatable
        // parameter sequence.
        juce::Random r (layout[0] * 10 + layout[1]);

        for (int round = 0; round < 60; ++round)
        {
            // Parameter changes from the host, mode switches and bypass switches between blocks.
            if (round % 3 == 0)
                params[r.nextInt (params.size())]->setValueNotifyingHost (r.nextFloat());
            // Rounds 0, 14, 28 ... switch mid/side on and rounds 7, 21, 35 ... switch it off.
            if (round % 7 == 0)
                h.processor->midSide->setValueNotifyingHost (round % 14 == 0 ? 1.0f : 0.0f);
            // Rounds 0 and 44 set bypass to 0, rounds 11, 33 and 55 set it to 1, so both
            // directions happen between counted blocks.
            if (round % 11 == 0)
                h.processor->bypass->setValueNotifyingHost (round % 22 == 0 ? 0.0f : 1.0f);

            for (auto size : sizes)
            {
                const auto counts = h.countedBlock (size);
                // ASSERT stops at the first block that allocates, and the message names its layout
                // and size.
                ASSERT_EQ (counts.first, 0) << "allocations, layout " << layout[0] << "->" << layout[1] << ", block " << size;
                ASSERT_EQ (counts.second, 0) << "locks, layout " << layout[0] << "->" << layout[1] << ", block " << size;
            }
        }
    }
}

TEST (Realtime, DecayIntoSilenceNeverProducesDenormals)
{
    // Denormals are flushed while the chain runs, so the feedback delay and reverb tails
    // decaying into silence never reach the (slow) subnormal range.
    ProcessorHarness h;
    h.setLayout (2, 2);
    h.processor->diffusion->setValueNotifyingHost (1.0f); // longest tails
    h.processor->prepareToPlay (48000.0, 512);

    // 200 blocks of noise, about 2.1 s at 48 kHz, fill the delay lines and reverb before the
    // silence begins.
    for (int i = 0; i < 200; ++i)
        h.countedBlock (512);

    std::int64_t subnormals = 0, nonZero = 0;

    // 3000 silent blocks, 32 s at 48 kHz, give the tails time to decay through the subnormal
    // range.
    for (int block = 0; block < 3000; ++block)
    {
        h.buffer.clear();
        // The same two channels, limited to 512 samples.
        juce::AudioBuffer<float> view (h.buffer.getArrayOfWritePointers(), 2, 512);
        h.processor->processBlock (view, h.midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                const auto x = view.getSample (ch, i);
                subnormals += std::fpclassify (x) == FP_SUBNORMAL ? 1 : 0;
                nonZero += x != 0.0f ? 1 : 0;
            }
    }

    EXPECT_EQ (subnormals, 0);
    EXPECT_GT (nonZero, 0); // the tails did ring into the silence
}
