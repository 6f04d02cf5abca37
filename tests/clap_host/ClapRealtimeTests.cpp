#include "AllocationCounter.h"
#include "ClapHostTest.h"
#include "ClapInputEventList.h"
#include "ClapMemoryInStream.h"
#include "ClapMemoryOutStream.h"
#include "ClapOutputEventList.h"
#include "ClapStateXml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

// The audio thread's rules, checked at the CLAP entry: this executable links
// the counting malloc & co. and pthread_mutex_lock (tests/realtime/AllocationCounter.cpp),
// and the plug-in, dlopen'ed into it, resolves those calls to them.
//
// Locks: the wrapper takes the processor's callback lock around every
// processBlock, as JUCE's own plug-in wrappers do, so that the main thread's
// reset and suspend calls never run inside a block. The main thread holds it
// only for such short calls, so process may take it once per slice and no
// more; any other lock is a fault.

namespace
{
// Blocks longer than the wrapper's slice length are cut into slices.
constexpr std::uint32_t sliceFrames = 32768;

std::int64_t slicesIn (std::uint32_t frames)
{
    return (std::int64_t) ((frames + sliceFrames - 1) / sliceFrames);
}

// Host buffers for one channel shape, allocated once, before anything is counted.
struct HostBuffers
{
    HostBuffers (std::uint32_t inputs, std::uint32_t outputs, bool inPlace, std::uint32_t maxFrames)
        : in (inputs, std::vector<float> (maxFrames)),
          out (outputs, std::vector<float> (maxFrames))
    {
        for (auto& channel : in)
            inPtrs.push_back (channel.data());

        for (std::uint32_t ch = 0; ch < outputs; ++ch)
            outPtrs.push_back (inPlace && ch < inputs ? in[ch].data() : out[ch].data());
    }

    void fill (std::uint32_t frames, std::mt19937& random)
    {
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

        for (auto& channel : in)
            for (std::uint32_t i = 0; i < frames; ++i)
                channel[i] = noise (random);
    }

    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPtrs, outPtrs;
};
} // namespace

//==============================================================================
// Without this, a counter that never sees the plug-in's calls would pass every
// check below.
TEST_F (ClapHostTest, CounterSeesThePluginsAllocationsAndLocks)
{
    ClapTestHost host;
    auto instance = createInstance (host);
    ASSERT_NE (instance->state, nullptr);
    ASSERT_TRUE (instance->activate (48000.0, 1, 512));

    std::vector<float> left (512), right (512);
    float* channels[] = { left.data(), right.data() };
    ASSERT_EQ (instance->process (512, channels, 2, channels, 2), CLAP_PROCESS_CONTINUE);

    // Saving builds the state in memory inside the plug-in; the stream's own
    // storage is reserved first, so every allocation counted is the plug-in's.
    ClapMemoryOutStream stream;
    stream.data.reserve (1u << 20);
    const auto reserved = stream.data.capacity();

    AllocationCounter::start();
    const bool saved = instance->state->save (instance->get(), stream.get());
    AllocationCounter::stop();

    ASSERT_TRUE (saved);
    ASSERT_FALSE (stream.data.empty());
    ASSERT_EQ (stream.data.capacity(), reserved); // the host side did not allocate
    EXPECT_GE (AllocationCounter::allocations(), 1);

    // reset takes the processor's callback lock.
    AllocationCounter::start();
    instance->get()->reset (instance->get());
    AllocationCounter::stop();

    EXPECT_GE (AllocationCounter::locks(), 1);
}

TEST_F (ClapHostTest, ProcessNeverAllocatesAndTakesOnlyTheCallbackLock)
{
    const std::uint32_t maxFrames = 2048;
    const std::uint32_t sizes[] = { 1, 64, 333, 512, 1023, maxFrames };

    // Two states that differ in every parameter, so loading one while the
    // other is in place leaves changes for the host in the next block.
    std::vector<std::vector<std::uint8_t>> states;
    {
        ClapTestHost sourceHost;
        auto source = createInstance (sourceHost);
        const struct { const char* name; double first, second; } values[] = {
            { "MidSide", 1.0, 0.0 }, { "Diffusion", 1.0, 0.0 }, { "Pitch", 0.0, 2.0 },
            { "Balance", 0.2, 0.9 }, { "Mix", 0.3, 0.7 }, { "Bypass", 1.0, 0.0 },
        };

        for (int which = 0; which < 2; ++which)
        {
            for (auto& v : values)
                ASSERT_TRUE (source->setValue (v.name, which == 0 ? v.first : v.second)) << v.name;

            states.push_back (source->saveState());
            ASSERT_FALSE (states.back().empty());
        }
    }

    std::mt19937 random (4242);
    std::int64_t locksSeen = 0, processCalls = 0;

    for (auto& shape : clapBlockShapes)
    {
        SCOPED_TRACE (shape.what);

        ClapTestHost host;
        auto instance = createInstance (host);
        const auto params = instance->listParams();
        ASSERT_EQ (params.size(), 6u);

        bool sawMidSide = false, sawBypass = false;

        for (auto& p : params)
        {
            sawMidSide = sawMidSide || p.name == "MidSide";
            sawBypass = sawBypass || p.name == "Bypass";
        }

        ASSERT_TRUE (sawMidSide && sawBypass);

        HostBuffers buffers (shape.inputs, shape.outputs, shape.inPlace, maxFrames);
        ClapInputEventList in;
        ClapOutputEventList out;
        out.records.reserve (8192); // the host's list must not be what allocates

        ASSERT_TRUE (instance->activate (48000.0, 1, maxFrames));

        // The first block of the largest size may still settle things in.
        buffers.fill (maxFrames, random);
        ASSERT_EQ (instance->process (maxFrames, buffers.inPtrs.data(), shape.inputs,
                                      buffers.outPtrs.data(), shape.outputs, &in, &out),
                   CLAP_PROCESS_CONTINUE);

        for (int round = 0; round < 24; ++round)
        {
            SCOPED_TRACE ("round " + std::to_string (round));
            const bool hostEvents = round % 3 == 0;
            const bool stateLoaded = round % 3 == 1;
            const auto firstFrames = sizes[(size_t) round % std::size (sizes)];

            // Host automation of every parameter, the MidSide and Bypass
            // switches included, spread over the first block.
            in.clear();

            if (hostEvents)
            {
                std::uint32_t time = 0;
                const auto spacing = firstFrames / (std::uint32_t) params.size();

                for (auto& p : params)
                {
                    double value = p.minValue + std::uniform_real_distribution<double> (0.0, 1.0) (random) * (p.maxValue - p.minValue);

                    if (p.flags & CLAP_PARAM_IS_STEPPED)
                        value = std::round (value);

                    if (p.name == "MidSide" || p.name == "Bypass")
                        value = (round / 3) % 2 == 0 ? p.minValue : p.maxValue;

                    in.addParamValue (p.id, value, time);
                    time += spacing;
                }
            }

            // A state restored on the main thread between blocks.
            if (stateLoaded)
                ASSERT_TRUE (instance->loadState (states[(size_t) (round / 3) % 2]));

            for (size_t s = 0; s < std::size (sizes); ++s)
            {
                const auto frames = sizes[(s + (size_t) round) % std::size (sizes)];
                buffers.fill (frames, random);
                out.records.clear();

                AllocationCounter::start();
                const auto status = instance->process (frames, buffers.inPtrs.data(), shape.inputs,
                                                       buffers.outPtrs.data(), shape.outputs,
                                                       s == 0 ? &in : nullptr, &out);
                AllocationCounter::stop();

                const auto allocations = AllocationCounter::allocations();
                const auto locks = AllocationCounter::locks();
                locksSeen += locks;
                ++processCalls;

                ASSERT_EQ (status, CLAP_PROCESS_CONTINUE) << frames << " frames";
                ASSERT_EQ (allocations, 0) << frames << " frames";
                ASSERT_LE (locks, slicesIn (frames)) << frames << " frames";

                // The host restored those values itself: none goes back to it.
                if (stateLoaded)
                    ASSERT_TRUE (out.records.empty()) << "a state load was reported to the host";

                if (s == 0 && hostEvents)
                {
                    for (auto& p : params)
                    {
                        double sent = 0.0;

                        for (std::uint32_t i = 0; i < in.get()->size (in.get()); ++i)
                        {
                            auto* e = reinterpret_cast<const clap_event_param_value_t*> (in.get()->get (in.get(), i));

                            if (e->param_id == p.id)
                                sent = e->value;
                        }

                        ASSERT_NEAR (instance->value (p.id), sent, 1e-6) << p.name << " was not applied";
                    }
                }
            }
        }
    }

    std::cout << "  " << processCalls << " counted process calls took " << locksSeen << " locks\n";
}

// The paths a misbehaving host opens inside process: events with unknown ids,
// NaN and out-of-range values (each looked up by id), and a resync of every
// parameter after the change queue overflowed, stopped again and again by a
// host list that refuses after a few events.
TEST_F (ClapReportingPluginTest, IdLookupsAndResyncNeverAllocateOrLock)
{
    ClapTestHost sourceHost, host;
    auto source = createInstance (sourceHost);
    std::vector<std::vector<std::uint8_t>> states;

    for (double mix : { 0.2, 0.8 })
    {
        ASSERT_TRUE (source->setValue ("Mix", mix));
        ASSERT_TRUE (source->setValue ("Pitch", mix < 0.5 ? 0.0 : 2.0));
        ASSERT_TRUE (source->setValue ("MidSide", mix < 0.5 ? 1.0 : 0.0));
        states.push_back (source->saveState());
    }

    auto instance = createInstance (host);
    const auto params = instance->listParams();
    ASSERT_EQ (params.size(), 6u);

    constexpr std::uint32_t maxFrames = 256;
    HostBuffers buffers (2, 2, true, maxFrames);
    std::mt19937 random (77);
    ASSERT_TRUE (instance->activate (48000.0, 1, maxFrames));

    // Every real id with a value past either end, a NaN for each, and ids no
    // parameter has.
    ClapInputEventList in;

    for (auto& p : params)
    {
        in.addParamValue (p.id, std::numeric_limits<double>::quiet_NaN(), 0);
        in.addParamValue (p.id, p.maxValue + 3.0, 1);
        in.addParamValue (p.id + 1, 0.5, 2);
    }

    for (clap_id unknown : { (clap_id) 0, (clap_id) 12345, CLAP_INVALID_ID })
        in.addParamValue (unknown, 0.5, 3);

    ClapInputEventList none;
    ClapOutputEventList out;
    out.records.reserve (8192);

    std::map<clap_id, double> lastValue;
    std::int64_t calls = 0;

    for (int load = 0; load < 200; ++load)
        ASSERT_TRUE (instance->loadState (states[(size_t) load % 2]));

    for (bool more = true; more; ++calls)
    {
        ASSERT_LT (calls, 5000) << "the plug-in never stops sending";
        const auto frames = (std::uint32_t) (1 + calls * 37 % maxFrames);
        buffers.fill (frames, random);
        out.records.clear();
        out.refuseAfter = calls % 4 == 1 ? 0 : 3;

        AllocationCounter::start();
        const auto status = instance->process (frames, buffers.inPtrs.data(), 2, buffers.outPtrs.data(), 2,
                                               calls == 0 ? &in : &none, &out);
        AllocationCounter::stop();

        ASSERT_EQ (status, CLAP_PROCESS_CONTINUE);
        ASSERT_EQ (AllocationCounter::allocations(), 0) << "call " << calls;
        ASSERT_LE (AllocationCounter::locks(), slicesIn (frames)) << "call " << calls;

        more = out.refuseAfter == 0 || (int) out.records.size() == out.refuseAfter;

        for (auto& r : out.records)
            if (r.type == CLAP_EVENT_PARAM_VALUE)
                lastValue[r.paramId] = r.value;
    }

    // The events of the first call were all out of range or unusable: each
    // parameter stands at its maximum, and the host hears it.
    for (auto& p : params)
    {
        EXPECT_NEAR (instance->value (p.id), p.maxValue, 1e-6) << p.name;
        ASSERT_TRUE (lastValue.count (p.id)) << p.name << " was never reported";
        EXPECT_NEAR (lastValue[p.id], instance->value (p.id), 1e-6) << p.name;
    }

    std::cout << "  resync took " << calls << " counted process calls\n";
}

// Not the audio thread, but counted the same way: a host that hands the state
// over a few bytes per read must not make the plug-in's buffer grow by each
// read's bytes (a reallocation per read, quadratic copying: minutes for a
// large state).
TEST_F (ClapHostTest, StateFromTinyReadsDoesNotReallocatePerRead)
{
    ClapTestHost sourceHost, host;
    auto source = createInstance (sourceHost);
    ClapStateXml state;
    ASSERT_TRUE (state.decode (source->saveState())) << state.error;
    // 4 MiB: a preset path as long as a value may be, and attributes the plug-in ignores.
    state.set ("Preset", "/" + std::string ((1u << 20) - 1, 'p'));
    for (int i = 0; i < 3; ++i)
        state.set ("Padding" + std::to_string (i), std::string (1u << 20, 'x'));
    state.set ("Mix", "0.375");
    const auto bytes = state.encode();

    auto instance = createInstance (host);

    for (std::uint64_t readSize : { (std::uint64_t) 1, (std::uint64_t) 7, (std::uint64_t) 4096, UINT64_MAX })
    {
        SCOPED_TRACE ("reads of " + std::to_string (readSize) + " bytes");
        ClapMemoryInStream stream (bytes, readSize);

        AllocationCounter::start();
        const bool loaded = instance->state->load (instance->get(), stream.get());
        AllocationCounter::stop();

        ASSERT_TRUE (loaded);
        EXPECT_EQ (stream.bytesHandedOut, bytes.size());
        EXPECT_NEAR (instance->value (instance->idOf ("Mix")), 0.375, 1e-6);

        // Over four million reads of one byte; the buffer, the parse and the
        // parameter changes need a few hundred allocations at most.
        std::cout << "  " << bytes.size() << " bytes in reads of at most " << readSize << ": "
                  << AllocationCounter::allocations() << " allocations\n";
        EXPECT_LT (AllocationCounter::allocations(), 1000);
    }
}
