/*
 * Google Test cases run a CLAP plug-in through the harness classes and check its entry, factory,
 * instance lifetimes, parameter list and texts, state save and load, processing across block
 * shapes, and the parameter events it reports to the host. Each test gets a freshly loaded library
 * from the fixture's SetUp and creates instances through ClapPluginInstance, with one ClapTestHost
 * per instance. The ClapReportingPluginTest cases use the GUI test plug-in, whose state loads emit
 * value and gesture events; those tests cover event ordering, how overflow is handled, a host list
 * that refuses events, and which thread requests a flush.
 */
#include "ClapHostTest.h"
#include "ClapInputEventList.h"
#include "ClapMemoryInStream.h"
#include "ClapMemoryOutStream.h"
#include "ClapOutputEventList.h"
#include "ClapPluginInstance.h"
#include "ClapStateXml.h"
#include "ClapTestHost.h"
#include "LoadedClapPlugin.h"

#include "clap/plugin-features.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <thread>

namespace
{

// Returns false at the first NaN or infinity; an empty vector counts as finite.
bool allFinite (const std::vector<float>& samples)
{
    for (auto s : samples)
        if (! std::isfinite (s))
            return false;

    return true;
}
} // namespace

//==============================================================================
TEST_F (ClapHostTest, EntryReportsVersionAndOnlyThePluginFactory)
{
    // The entry must report CLAP version 1.2.0 exactly.
    auto* entry = library->getEntry();
    EXPECT_EQ (entry->clap_version.major, 1u);
    EXPECT_EQ (entry->clap_version.minor, 2u);
    EXPECT_EQ (entry->clap_version.revision, 0u);

    EXPECT_NE (entry->get_factory (CLAP_PLUGIN_FACTORY_ID), nullptr);

    // Only the exact plug-in factory id is served: an empty id, a lookalike, a different case and
    // the other standard factory ids all return null.
    for (const char* other : { "", "clap.plugin-factory.draft", "CLAP.PLUGIN-FACTORY", "clap.preset-discovery-factory",
                               "clap.plugin-invalidation-factory" })
        EXPECT_EQ (entry->get_factory (other), nullptr) << other;

    // A null id has to be handled as an unknown id and must not crash.
    EXPECT_EQ (entry->get_factory (nullptr), nullptr);
}

TEST_F (ClapHostTest, FactoryListsOneDescriptor)
{
    // Exactly one descriptor; index 1 is already out of range and must give null.
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    EXPECT_EQ (factory->get_plugin_descriptor (factory, 1), nullptr);

    auto* d = factory->get_plugin_descriptor (factory, 0);
    ASSERT_NE (d, nullptr);

    EXPECT_EQ (d->clap_version.major, 1u);
    EXPECT_EQ (d->clap_version.minor, 2u);
    EXPECT_EQ (d->clap_version.revision, 0u);
    EXPECT_STREQ (d->id, "com.Quenlow.Murmel");
    EXPECT_STREQ (d->name, "Murmel");
    EXPECT_STREQ (d->vendor, "Quenlow");
    EXPECT_STREQ (d->url, "");
    EXPECT_STREQ (d->manual_url, "https://www.quenlow.example");
    EXPECT_STREQ (d->support_url, "https://www.quenlow.example");
    EXPECT_STREQ (d->version, "1.1.2");
    EXPECT_STREQ (d->description, "");

    // The feature list is null-terminated and holds exactly one entry.
    ASSERT_NE (d->features, nullptr);
    EXPECT_STREQ (d->features[0], CLAP_PLUGIN_FEATURE_AUDIO_EFFECT);
    EXPECT_EQ (d->features[1], nullptr);
}

TEST_F (ClapHostTest, CreateRefusesForeignIdsAndMissingHost)
{
    ClapTestHost host;

    // Ids are compared exactly and case-sensitively, so a different case, an extra suffix or a
    // shortened id is refused.
    for (const char* id : { "com.Quenlow.murmel", "com.Quenlow.Murmel2", "", "Murmel" })
        EXPECT_EQ (factory->create_plugin (factory, host.get(), id), nullptr) << id;

    EXPECT_EQ (factory->create_plugin (factory, host.get(), nullptr), nullptr);
    // A null host must be refused even when the id is right.
    EXPECT_EQ (factory->create_plugin (factory, nullptr, pluginId), nullptr);
}

TEST_F (ClapHostTest, InstancesOfferTheirExtensionsAndOutliveEachOther)
{
    ClapTestHost hostA, hostB;
    auto a = createInstance (hostA);
    auto b = createInstance (hostB);
    ASSERT_TRUE (a->isValid() && b->isValid());

    for (auto* instance : { a.get(), b.get() })
    {
        ASSERT_NE (instance->params, nullptr);
        ASSERT_NE (instance->audioPorts, nullptr);
        ASSERT_NE (instance->state, nullptr);
        ASSERT_NE (instance->latency, nullptr);
        // The product has an editor: the GUI extension is offered.
        EXPECT_NE (instance->get()->get_extension (instance->get(), "clap.gui"), nullptr);
        EXPECT_EQ (instance->get()->get_extension (instance->get(), "clap.no-such-extension"), nullptr);
        // Each instance must report zero latency.
        EXPECT_EQ (instance->latency->get (instance->get()), 0u);

        for (bool isInput : { true, false })
        {
            // Each direction has one main stereo port with no in-place pair, and index 1 is out of
            // range.
            ASSERT_EQ (instance->audioPorts->count (instance->get(), isInput), 1u);
            clap_audio_port_info_t info {};
            ASSERT_TRUE (instance->audioPorts->get (instance->get(), 0, isInput, &info));
            EXPECT_EQ (info.channel_count, 2u);
            EXPECT_TRUE (info.flags & CLAP_AUDIO_PORT_IS_MAIN);
            ASSERT_NE (info.port_type, nullptr);
            EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
            EXPECT_EQ (info.in_place_pair, 0u);
            EXPECT_FALSE (instance->audioPorts->get (instance->get(), 1, isInput, &info));
        }
    }

    // The first instance goes while the second lives, then the last one goes;
    // a later instance must start from scratch just as well.
    a.reset();
    // Activating b after a has been destroyed checks that destroying one instance does not tear
    // down state the others still use.
    ASSERT_TRUE (b->activate (44100.0, 1, 256));
    b.reset();

    // A new instance created after every earlier one is gone checks that the library starts again
    // from nothing.
    ClapTestHost hostC;
    auto c = createInstance (hostC);
    EXPECT_TRUE (c->isValid());
}

//==============================================================================
TEST_F (ClapHostTest, ParametersMatchTheProduct)
{
    ClapTestHost host;
    auto instance = createInstance (host);
    const auto params = instance->listParams();

    // Printed only so a failing run shows what the plug-in actually reported.
    for (auto& p : params)
        std::cout << "  param " << p.name << " id=" << p.id << " flags=" << p.flags
                  << " range=[" << p.minValue << ", " << p.maxValue << "] default=" << p.defaultValue << "\n";

    struct Expected
    {
        const char* name;
        clap_id id;
        bool stepped;
        double maxValue;
        double defaultValue;
    };

    // The ids are what hosts store in projects and automation lanes: the
    // unsigned 32-bit juce::String::hashCode of each parameter ID, the rule of
    // clap-juce-extensions (h = 31 * h + character), written out here.
    // Discrete parameters are stepped, so the host sees their step index:
    // Pitch's three choices are 0, 1 and 2.
    const Expected expected[] = {
        { "MidSide", 2719296415u, true, 1.0, 0.0 },
        { "Diffusion", 3321457573u, true, 1.0, 0.0 },
        { "Pitch", 77124384u, true, 2.0, 1.0 },
        { "Balance", 1325467324u, false, 1.0, 0.5 },
        { "Mix", 77372u, false, 1.0, 1.0 },
        { "Bypass", 2004703496u, true, 1.0, 1.0 },
    };

    // Exactly six parameters, in the order listed; each row is compared by index.
    ASSERT_EQ (params.size(), std::size (expected));

    for (size_t i = 0; i < params.size(); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (params[i].name, expected[i].name);
        EXPECT_EQ (params[i].id, expected[i].id);
        // Every parameter is automatable and none carries the bypass flag, the one named Bypass
        // included.
        EXPECT_TRUE (params[i].flags & CLAP_PARAM_IS_AUTOMATABLE);
        EXPECT_EQ ((params[i].flags & CLAP_PARAM_IS_STEPPED) != 0, expected[i].stepped);
        EXPECT_FALSE (params[i].flags & CLAP_PARAM_IS_BYPASS);
        EXPECT_EQ (params[i].minValue, 0.0);
        EXPECT_EQ (params[i].maxValue, expected[i].maxValue);
        EXPECT_DOUBLE_EQ (params[i].defaultValue, expected[i].defaultValue);
        // Right after creation the live value has to equal the declared default.
        EXPECT_DOUBLE_EQ (instance->value (params[i].id), expected[i].defaultValue);
    }

    clap_param_info_t info {};
    // An index equal to the count is out of range.
    EXPECT_FALSE (instance->params->get_info (instance->get(), (std::uint32_t) params.size(), &info));

    // Ids do not depend on the instance.
    ClapTestHost otherHost;
    auto other = createInstance (otherHost);
    const auto otherParams = other->listParams();
    ASSERT_EQ (otherParams.size(), params.size());

    // The same names must map to the same ids in a second instance.
    for (size_t i = 0; i < params.size(); ++i)
        EXPECT_EQ (otherParams[i].id, params[i].id);
}

TEST_F (ClapHostTest, ParameterTextsConvertBothWays)
{
    ClapTestHost host;
    auto instance = createInstance (host);

    struct Case
    {
        const char* name;
        double value;
        const char* text;
    };

    // The discrete values map to fixed strings, and text_to_value must give back exactly the
    // stored number, compared with EXPECT_EQ.
    const Case cases[] = {
        { "Pitch", 0.0, "-12" },     { "Pitch", 1.0, "OFF" },   { "Pitch", 2.0, "+12" },
        { "Diffusion", 0.0, "SMALL" }, { "Diffusion", 1.0, "BIG" },
        { "MidSide", 0.0, "off" },   { "MidSide", 1.0, "on" },
        { "Bypass", 0.0, "off" },    { "Bypass", 1.0, "on" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.name) + " " + c.text);
        const auto id = instance->idOf (c.name);
        char text[CLAP_NAME_SIZE] = {};
        ASSERT_TRUE (instance->params->value_to_text (instance->get(), id, c.value, text, sizeof (text)));
        EXPECT_STREQ (text, c.text);

        double parsed = -1.0;
        ASSERT_TRUE (instance->params->text_to_value (instance->get(), id, c.text, &parsed));
        EXPECT_EQ (parsed, c.value);
    }

    // Continuous parameters survive the round trip through their text.
    for (const char* name : { "Mix", "Balance" })
    {
        const auto id = instance->idOf (name);
        char text[CLAP_NAME_SIZE] = {};
        // 0.25 written as text and parsed back has to come within 0.01, since the display may
        // round it.
        ASSERT_TRUE (instance->params->value_to_text (instance->get(), id, 0.25, text, sizeof (text)));
        double parsed = -1.0;
        ASSERT_TRUE (instance->params->text_to_value (instance->get(), id, text, &parsed));
        EXPECT_NEAR (parsed, 0.25, 0.01) << name << " text " << text;
    }

    // A tiny display buffer is filled, never overrun.
    char small[4] = { 'x', 'x', 'x', 'x' };
    // A size of 3 leaves room for two characters and a terminator; the fourth byte is a sentinel
    // that must keep its 'x'.
    ASSERT_TRUE (instance->params->value_to_text (instance->get(), instance->idOf ("Diffusion"), 0.0, small, 3));
    EXPECT_EQ (small[3], 'x');
    EXPECT_LT (std::strlen (small), 3u);

    const clap_id unknown = 12345;
    double v = 0.0;
    char text[64] = {};
    // An unknown id is refused by get_value, value_to_text and text_to_value alike.
    EXPECT_FALSE (instance->params->get_value (instance->get(), unknown, &v));
    EXPECT_FALSE (instance->params->value_to_text (instance->get(), unknown, 0.5, text, sizeof (text)));
    EXPECT_FALSE (instance->params->text_to_value (instance->get(), unknown, "1", &v));
}

TEST_F (ClapHostTest, HostValuesApplyWithoutEcho)
{
    ClapTestHost host, otherHost;
    auto instance = createInstance (host);
    auto other = createInstance (otherHost);
    // A second instance is snapshotted to prove that setting values on one instance leaves the
    // other alone.
    const auto untouched = other->allValues();

    ClapInputEventList in;
    in.addParamValue (instance->idOf ("Mix"), 0.25);
    in.addParamValue (instance->idOf ("Pitch"), 2.0);
    in.addParamValue (instance->idOf ("Bypass"), 0.0);
    in.addParamValue (instance->idOf ("Balance"), 5.0); // beyond the range: held at the maximum
    in.addParamValue (987654u, 0.5);                     // unknown id: ignored
    ClapOutputEventList out;
    // flush applies the events on an instance that has not been activated.
    instance->flush (in, out);

    EXPECT_DOUBLE_EQ (instance->value (instance->idOf ("Mix")), 0.25);
    EXPECT_DOUBLE_EQ (instance->value (instance->idOf ("Pitch")), 2.0);
    EXPECT_DOUBLE_EQ (instance->value (instance->idOf ("Bypass")), 0.0);
    EXPECT_DOUBLE_EQ (instance->value (instance->idOf ("Balance")), 1.0);
    // Values that came from the host must not come back to it as output events, and must not
    // trigger a flush request either.
    EXPECT_TRUE (out.records.empty()) << out.records.size() << " events echoed";
    EXPECT_EQ (host.flushRequests, 0);

    EXPECT_EQ (other->allValues(), untouched);
}

//==============================================================================
TEST_F (ClapHostTest, StateRoundTripsIntoAnotherInstance)
{
    ClapTestHost hostA, hostB;
    auto a = createInstance (hostA);
    auto b = createInstance (hostB);

    // Every value differs from its default where possible, so a load that fell back to defaults
    // would fail the checks.
    const std::map<std::string, double> values {
        { "MidSide", 1.0 }, { "Diffusion", 1.0 }, { "Pitch", 0.0 },
        { "Balance", 0.8 }, { "Mix", 0.3 }, { "Bypass", 0.0 },
    };

    for (auto& [name, v] : values)
        ASSERT_TRUE (a->setValue (name, v));

    // A stream that takes a few bytes at a time makes the plug-in loop.
    ClapMemoryOutStream saved (7);
    // The stream's constructor argument of 7 gives a plug-in that writes in one pass more than one
    // call once the state is over 8 bytes, which calls > 1 then confirms.
    ASSERT_TRUE (a->state->save (a->get(), saved.get()));
    ASSERT_GT (saved.data.size(), 8u);
    EXPECT_GT (saved.calls, 1);

    // Hands out 5 bytes per read; bytesHandedOut equal to the saved size shows that load read the
    // whole state.
    ClapMemoryInStream source (saved.data, 5);
    ASSERT_TRUE (b->state->load (b->get(), source.get()));
    EXPECT_EQ (source.bytesHandedOut, saved.data.size());

    const auto params = a->listParams();

    // Every parameter, not only the ones set above, must agree between the two instances.
    for (auto& p : params)
        EXPECT_NEAR (b->value (p.id), a->value (p.id), 1e-6) << p.name;

    for (auto& [name, v] : values)
        EXPECT_NEAR (b->value (b->idOf (name)), v, 1e-6) << name;

    // B's host restored those values itself: a project just opened must not look edited,
    // so no flush request and no value or gesture event, in a flush or in the next block.
    EXPECT_EQ (hostB.flushRequests, 0);

    ClapInputEventList none;
    ClapOutputEventList out;
    b->flush (none, out);
    EXPECT_TRUE (out.records.empty()) << out.records.size() << " events after a state load";

    // The second load happens after activation, and one block is then processed in place, with the
    // same buffers as input and output, to check that nothing is reported there either.
    ASSERT_TRUE (b->activate (48000.0, 1, 64));
    ClapMemoryInStream again (saved.data, 5);
    ASSERT_TRUE (b->state->load (b->get(), again.get()));
    std::vector<float> left (64), right (64);
    float* channels[] = { left.data(), right.data() };
    ClapOutputEventList inBlock;
    ASSERT_EQ (b->process (64, channels, 2, channels, 2, &none, &inBlock), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE (inBlock.records.empty()) << inBlock.records.size() << " events after a state load";
    EXPECT_EQ (hostB.flushRequests, 0);
}

TEST_F (ClapHostTest, BadStateIsRefusedAndChangesNothing)
{
    ClapTestHost host;
    auto instance = createInstance (host);

    // Non-default values make it visible if a failed load reset the instance to its defaults.
    ASSERT_TRUE (instance->setValue ("Mix", 0.4));
    ASSERT_TRUE (instance->setValue ("Pitch", 2.0));

    const auto good = instance->saveState();
    ASSERT_FALSE (good.empty());
    const auto before = instance->allValues();

    // A fixed seed keeps the random bytes the same on every run.
    std::mt19937 random (1234);
    std::vector<std::uint8_t> noise (300);

    for (auto& byte : noise)
        byte = (std::uint8_t) random();

    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        ClapMemoryInStream::Mode mode;
    };

    std::vector<Case> cases {
        { "empty", {}, ClapMemoryInStream::Mode::normal },
        { "random", noise, ClapMemoryInStream::Mode::normal },
        { "read error", good, ClapMemoryInStream::Mode::errorAfterFirstChunk },
        { "endless", {}, ClapMemoryInStream::Mode::endless },
    };

    // Truncated copies of the good state: half its length and a few short fixed lengths, each used
    // only if it is shorter than the whole; for a 20-byte state that gives 10, 12, 9, 8 and 1
    // bytes.
    for (size_t keep : { good.size() / 2, (size_t) 12, (size_t) 9, (size_t) 8, (size_t) 1 })
        if (keep < good.size())
            cases.push_back ({ "truncated", std::vector<std::uint8_t> (good.begin(), good.begin() + (long) keep),
                               ClapMemoryInStream::Mode::normal });

    // Text that is not UTF-8 in the stored form: cut off inside a sequence (JUCE's XML
    // parser reads past its buffer there), or well-formed XML that the parser would take.
    const auto binaryXml = [] (const std::string& text)
    {
        // Builds a header of two 32-bit little-endian words, ClapStateXml::magic and the text
        // length, then the text and a trailing zero that the length does not count; a 4-byte text
        // writes its length as 04 00 00 00.
        std::vector<std::uint8_t> bytes;
        for (const auto word : { ClapStateXml::magic, (std::uint32_t) text.size() })
            for (int k = 0; k < 4; ++k)
                bytes.push_back ((std::uint8_t) (word >> (8 * k)));
        bytes.insert (bytes.end(), text.begin(), text.end());
        bytes.push_back (0);
        return bytes;
    };

    cases.push_back ({ "cut-off lead byte", binaryXml ("<M\xec"), ClapMemoryInStream::Mode::normal });
    cases.push_back ({ "cut-off sequence", binaryXml ("<Murmel_SETTINGS Mix=\"0.9\" Preset=\"\xe2\x82"), ClapMemoryInStream::Mode::normal });
    cases.push_back ({ "overlong", binaryXml ("<Murmel_SETTINGS Mix=\"0.9\" Preset=\"\xc0\xaf\"/>"), ClapMemoryInStream::Mode::normal });
    cases.push_back ({ "surrogate", binaryXml ("<Murmel_SETTINGS Mix=\"0.9\" Preset=\"\xed\xa0\x80\"/>"), ClapMemoryInStream::Mode::normal });

    // Each case is offered in 64-byte reads; load must fail and must leave every value as it was.
    for (auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.what) + ", " + std::to_string (c.bytes.size()) + " bytes");
        ClapMemoryInStream stream (c.bytes, 64, c.mode);
        EXPECT_FALSE (instance->state->load (instance->get(), stream.get()));
        EXPECT_EQ (instance->allValues(), before);

        // A stream that never ends has to be given up before 64 MiB have been handed out.
        if (c.mode == ClapMemoryInStream::Mode::endless)
            EXPECT_LE (stream.bytesHandedOut, 64u * 1024u * 1024u);
    }

    // Null streams must be refused by both load and save.
    EXPECT_FALSE (instance->state->load (instance->get(), nullptr));
    EXPECT_FALSE (instance->state->save (instance->get(), nullptr));

    ClapMemoryOutStream failing (UINT64_MAX, true);
    // save must report failure when the stream does, and must leave the values unchanged as well.
    EXPECT_FALSE (instance->state->save (instance->get(), failing.get()));

    EXPECT_EQ (instance->allValues(), before);

    // The instance still takes a good state afterwards.
    EXPECT_TRUE (instance->loadState (good));
}

//==============================================================================
TEST_F (ClapHostTest, ProcessesEveryBlockShape)
{
    ClapTestHost host;
    auto instance = createInstance (host);
    const std::uint32_t maxFrames = 1024;
    ASSERT_TRUE (instance->activate (48000.0, 1, maxFrames));

    // The block sizes include a single frame, zero frames, the maximum and odd lengths; each shape
    // runs the whole list four times.
    const std::uint32_t sizes[] = { 1, 64, 512, maxFrames, 17, 333, 1023, 0, 5 };

    std::mt19937 random (99);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    double phase = 0.0;

    for (auto& shape : clapBlockShapes)
    {
        SCOPED_TRACE (shape.what);
        bool heardSomething = false;

        for (int repeat = 0; repeat < 4; ++repeat)
        {
            for (auto frames : sizes)
            {
                std::vector<std::vector<float>> in (shape.inputs, std::vector<float> (maxFrames));
                // Out-of-place outputs are prefilled with 123.0f so that an unwritten sample, or a
                // write past the block, stands out.
                std::vector<std::vector<float>> out (shape.outputs, std::vector<float> (maxFrames, 123.0f));

                // The phase carries on from block to block, so the input is one continuous sine
                // with noise added.
                for (auto& channel : in)
                    for (std::uint32_t i = 0; i < frames; ++i)
                        channel[i] = 0.4f * (float) std::sin (phase + 0.05 * i) + noise (random);

                phase += 0.05 * frames;

                std::vector<float*> inPtrs, outPtrs;

                for (auto& channel : in)
                    inPtrs.push_back (channel.data());

                // Both in-place shapes have as many inputs as outputs, so the outputs are the
                // input buffers and the resize leaves the list unchanged.
                if (shape.inPlace)
                {
                    outPtrs = inPtrs;
                    outPtrs.resize (shape.outputs);
                }
                else
                {
                    for (auto& channel : out)
                        outPtrs.push_back (channel.data());
                }

                ASSERT_EQ (instance->process (frames, inPtrs.data(), shape.inputs, outPtrs.data(), shape.outputs),
                           CLAP_PROCESS_CONTINUE) << frames << " frames";

                for (std::uint32_t ch = 0; ch < shape.outputs; ++ch)
                {
                    std::vector<float> written (outPtrs[ch], outPtrs[ch] + frames);
                    ASSERT_TRUE (allFinite (written)) << "channel " << ch << ", " << frames << " frames";

                    for (auto s : written)
                    {
                        ASSERT_NE (s, 123.0f) << "output left unwritten";
                        heardSomething = heardSomething || s != 0.0f;
                    }

                    // For out-of-place shapes the sample just after the block must still hold the
                    // sentinel, checked only while there is room after it.
                    if (! shape.inPlace && frames < maxFrames)
                        EXPECT_EQ (out[ch][frames], 123.0f) << "wrote past the block of " << frames;
                }
            }
        }

        // heardSomething is collected over all repeats and sizes of a shape, so a single silent
        // block does not fail the test.
        EXPECT_TRUE (heardSomething) << "output stayed silent";
    }

    instance->deactivate();

    // Activating again, with another rate and size, works as well.
    ASSERT_TRUE (instance->activate (44100.0, 32, 32));
    std::vector<float> left (32, 0.1f), right (32, -0.1f);
    float* channels[] = { left.data(), right.data() };
    EXPECT_EQ (instance->process (32, channels, 2, channels, 2), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE (allFinite (left) && allFinite (right));
}

namespace
{
// Runs the signal through the instance in place, cut into blocks of the given sizes.
void processInBlocks (ClapPluginInstance& instance, std::vector<float>& left, std::vector<float>& right,
                      const std::vector<std::uint32_t>& sizes)
{
    // Cycles through sizes, cutting the last block to whatever remains: 100 frames with sizes { 64
    // } run as 64 and then 36; sizes must not be empty.
    size_t next = 0;

    for (size_t start = 0; start < left.size();)
    {
        const auto frames = (std::uint32_t) std::min<size_t> (sizes[next++ % sizes.size()], left.size() - start);
        float* channels[] = { left.data() + start, right.data() + start };
        // An ASSERT inside a void helper only returns from the helper; the test carries on after
        // it.
        ASSERT_EQ (instance.process (frames, channels, 2, channels, 2), CLAP_PROCESS_CONTINUE);
        start += frames;
    }
}
} // namespace

TEST_F (ClapHostTest, OutputDoesNotDependOnBlockSizesAndPowerOffPassesTheInput)
{
    // In mid/side mode with both channels equal the side is 0, so the randomly seeded
    // grains add nothing and the output is fixed by the input: two instances fed the same
    // signal in different block sizes must agree bit for bit. The mode switch from stereo
    // runs during a stretch of silence first.
    ClapTestHost hostA, hostB;
    auto a = createInstance (hostA);
    auto b = createInstance (hostB);

    std::mt19937 random (5);
    std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
    // Two seconds at 48 kHz.
    std::vector<float> signal (2 * 48000);

    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.4f * (float) std::sin (0.05 * (double) i) + noise (random);

    const std::vector<std::uint32_t> mixedSizes { 1, 17, 333, 1023, 64, 2 };
    // Indexed as [instance][channel], with a as 0 and b as 1.
    std::vector<float> outputs[2][2];

    for (auto* instance : { a.get(), b.get() })
    {
        // MidSide is set before activation, and the second of silence that follows (100 blocks of
        // 480) lets the mode switch finish.
        ASSERT_TRUE (instance->setValue ("MidSide", 1.0));
        ASSERT_TRUE (instance->activate (48000.0, 1, 1024));
        std::vector<float> silentLeft (48000, 0.0f), silentRight (48000, 0.0f);
        processInBlocks (*instance, silentLeft, silentRight, { 480 });

        auto left = signal, right = signal;
        // a gets the mixed sizes and b gets blocks of 512; the outputs must still match.
        processInBlocks (*instance, left, right, instance == a.get() ? mixedSizes : std::vector<std::uint32_t> { 512 });
        outputs[instance == a.get() ? 0 : 1][0] = left;
        outputs[instance == a.get() ? 0 : 1][1] = right;
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        ASSERT_TRUE (allFinite (outputs[0][ch]));
        // The output must differ from the input, so the bit-for-bit match below is not just two
        // plain pass-throughs.
        EXPECT_NE (outputs[0][ch], signal);

        for (size_t i = 0; i < signal.size(); ++i)
            ASSERT_EQ (outputs[0][ch][i], outputs[1][ch][i]) << "channel " << ch << " sample " << i;
    }

    // Powered off, once the 20 ms crossfade has run, any block comes back untouched.
    ClapInputEventList off;
    off.addParamValue (a->idOf ("Bypass"), 0.0);
    std::vector<float> fadeLeft (480, 0.1f), fadeRight (480, -0.1f);
    float* fadeChannels[] = { fadeLeft.data(), fadeRight.data() };
    // The Bypass event comes with the first 480-frame block and two more blocks follow: 1440
    // frames, or 30 ms at 48 kHz, longer than the 960 frames that 20 ms takes.
    ASSERT_EQ (a->process (480, fadeChannels, 2, fadeChannels, 2, &off), CLAP_PROCESS_CONTINUE);
    processInBlocks (*a, fadeLeft, fadeRight, { 480 });
    processInBlocks (*a, fadeLeft, fadeRight, { 480 });

    auto left = signal, right = signal;
    // The right channel is reversed so the two channels differ, and each must come back exactly as
    // it went in.
    std::reverse (right.begin(), right.end());
    const auto inputRight = right;
    processInBlocks (*a, left, right, mixedSizes);
    EXPECT_EQ (left, signal);
    EXPECT_EQ (right, inputRight);
}

TEST_F (ClapReportingPluginTest, ProcessAppliesHostEventsAndReportsOwnChanges)
{
    ClapTestHost host, sourceHost;
    auto instance = createInstance (host);
    auto source = createInstance (sourceHost);
    // The source state has Mix 0.6 and Diffusion 1.0 and leaves Pitch at its default.
    ASSERT_TRUE (source->setValue ("Mix", 0.6));
    ASSERT_TRUE (source->setValue ("Diffusion", 1.0));
    const auto state = source->saveState();
    ASSERT_FALSE (state.empty());

    ASSERT_TRUE (instance->activate (48000.0, 1, 256));

    std::vector<float> left (256), right (256);
    float* channels[] = { left.data(), right.data() };

    // Host automation inside a block is applied before the audio and not echoed.
    ClapInputEventList in;
    // The events sit at sample offsets 10 and 20 within the block.
    in.addParamValue (instance->idOf ("Mix"), 0.0, 10);
    in.addParamValue (instance->idOf ("Pitch"), 0.0, 20);
    ClapOutputEventList out;
    ASSERT_EQ (instance->process (256, channels, 2, channels, 2, &in, &out), CLAP_PROCESS_CONTINUE);
    EXPECT_DOUBLE_EQ (instance->value (instance->idOf ("Mix")), 0.0);
    EXPECT_DOUBLE_EQ (instance->value (instance->idOf ("Pitch")), 0.0);
    EXPECT_TRUE (out.records.empty());

    // A state loaded while the host processes reaches it with the next block,
    // without a flush request. A full host queue holds the events back.
    const int requestsBefore = host.flushRequests;
    ASSERT_TRUE (instance->loadState (state));
    EXPECT_EQ (host.flushRequests, requestsBefore);

    ClapOutputEventList refusing;
    // refuseAfter = 1 lets the list accept one event; the rest must arrive in the next block.
    refusing.refuseAfter = 1;
    ClapInputEventList none;
    ASSERT_EQ (instance->process (256, channels, 2, channels, 2, &none, &refusing), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ (refusing.records.size(), 1u);

    ClapOutputEventList next;
    ASSERT_EQ (instance->process (256, channels, 2, channels, 2, &none, &next), CLAP_PROCESS_CONTINUE);

    std::map<clap_id, double> lastValue;

    // Keeps the last value seen for each id over both blocks.
    for (auto& r : refusing.records)
        if (r.type == CLAP_EVENT_PARAM_VALUE)
            lastValue[r.paramId] = r.value;

    for (auto& r : next.records)
        if (r.type == CLAP_EVENT_PARAM_VALUE)
            lastValue[r.paramId] = r.value;

    // Every parameter was set by the state, the one held back included.
    for (auto& p : instance->listParams())
    {
        ASSERT_TRUE (lastValue.count (p.id)) << p.name << " was not reported";
        EXPECT_NEAR (lastValue[p.id], instance->value (p.id), 1e-6) << p.name;
    }

    EXPECT_NEAR (instance->value (instance->idOf ("Mix")), 0.6, 1e-6);
    EXPECT_EQ (instance->value (instance->idOf ("Diffusion")), 1.0);
    // The state restored Pitch's default of 1.0 on top of the earlier automation to 0.
    EXPECT_EQ (instance->value (instance->idOf ("Pitch")), 1.0);
}

TEST_F (ClapReportingPluginTest, StateLoadsWhileAudioRuns)
{
    ClapTestHost host, sourceHost;
    auto instance = createInstance (host);
    auto source = createInstance (sourceHost);
    ASSERT_TRUE (source->setValue ("Mix", 0.2));
    // The first state has Mix 0.2; the second has Mix 0.9 and Pitch 2.0.
    const auto first = source->saveState();
    ASSERT_TRUE (source->setValue ("Mix", 0.9));
    ASSERT_TRUE (source->setValue ("Pitch", 2.0));
    const auto second = source->saveState();

    ASSERT_TRUE (instance->activate (48000.0, 1, 128));

    std::map<clap_id, double> reported;
    bool finite = true;
    double phase = 0.0;

    // Processes one 128-frame block with no input events, keeps the last reported value for each
    // parameter and tracks whether the output stayed finite; it runs on the audio thread and once
    // more after the join.
    auto runBlock = [&]
    {
        std::vector<float> left (128), right (128);
        float* channels[] = { left.data(), right.data() };

        for (int i = 0; i < 128; ++i)
            left[(size_t) i] = right[(size_t) i] = 0.3f * (float) std::sin (phase + 0.03 * i);

        phase += 0.03 * 128;

        ClapInputEventList none;
        ClapOutputEventList out;
        instance->process (128, channels, 2, channels, 2, &none, &out);

        for (auto& r : out.records)
            if (r.type == CLAP_EVENT_PARAM_VALUE)
                reported[r.paramId] = r.value;

        finite = finite && allFinite (left) && allFinite (right);
    };

    // The host's main thread restores states while its audio thread runs;
    // the changes (more than the change queue holds) reach the host anyway.
    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        while (! stop.load())
            runBlock();
    });

    int loaded = 0;

    // The loads alternate, and the last one (i = 199, an odd index) loads the second state, hence
    // Mix 0.9 below.
    for (int i = 0; i < 200; ++i)
        loaded += instance->loadState (i % 2 == 0 ? first : second) ? 1 : 0;

    stop = true;
    audio.join();
    // One more block after the join collects any changes queued after the audio thread's last
    // block.
    runBlock();

    EXPECT_EQ (loaded, 200);
    EXPECT_TRUE (finite);
    // Only loads on the main thread may ask for a flush; the audio thread must never do so.
    EXPECT_EQ (host.flushRequestsFromAudioThread.load(), 0);
    EXPECT_NEAR (instance->value (instance->idOf ("Mix")), 0.9, 1e-6);

    for (auto& p : instance->listParams())
    {
        ASSERT_TRUE (reported.count (p.id)) << p.name << " was never reported";
        EXPECT_NEAR (reported[p.id], instance->value (p.id), 1e-6) << p.name;
    }
}

//==============================================================================
TEST_F (ClapReportingPluginTest, ResyncAfterOverflowOutlastsARefusingHostList)
{
    // Two hundred state loads overflow the change queue, so changes are lost
    // and every current value has to go out again. A host list that refuses
    // part way (in the queued changes or in the resync itself) must not end
    // that: whatever stops the round, a later flush or block finishes it.
    ClapTestHost sourceHost;
    auto source = createInstance (sourceHost);
    std::vector<std::vector<std::uint8_t>> states;
    const std::map<std::string, double> values[] = {
        { { "MidSide", 1.0 }, { "Diffusion", 1.0 }, { "Pitch", 0.0 }, { "Balance", 0.2 }, { "Mix", 0.3 }, { "Bypass", 0.0 } },
        { { "MidSide", 0.0 }, { "Diffusion", 0.0 }, { "Pitch", 2.0 }, { "Balance", 0.7 }, { "Mix", 0.8 }, { "Bypass", 1.0 } },
    };

    // The two states differ in every parameter, so each load changes all six values.
    for (auto& stateValues : values)
    {
        for (auto& [name, v] : stateValues)
            ASSERT_TRUE (source->setValue (name, v));

        states.push_back (source->saveState());
    }

    struct Case
    {
        const char* what;
        bool processing;
        int firstRefuseAfter; // the first list the plug-in sees
        int laterRefuseAfter; // every list after it (-1: takes everything)
    };

    const Case cases[] = {
        { "flush, first list refuses after 3", false, 3, -1 },
        { "flush, first list refuses everything", false, 0, -1 },
        { "flush, every list refuses after 5", false, 5, 5 },
        { "flush, every list refuses after 1", false, 1, 1 },
        { "process, first list refuses after 3", true, 3, -1 },
        { "process, every list refuses after 4", true, 4, 4 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ClapTestHost host;
        auto instance = createInstance (host);
        std::vector<float> left (64), right (64);
        float* channels[] = { left.data(), right.data() };

        if (c.processing)
        {
            ASSERT_TRUE (instance->activate (48000.0, 1, 64));
        }

        // The last load (i = 199) uses states[1], which is why Mix has to end at 0.8.
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE (instance->loadState (states[(size_t) i % 2]));

        std::map<clap_id, double> lastValue;
        std::map<clap_id, int> openGestures;
        ClapInputEventList none;
        int calls = 0;

        // Until a call's list is left with room to spare, the plug-in may have more.
        for (bool more = true; more; ++calls)
        {
            // A limit of 5000 calls, so a plug-in that never stops sending fails instead of
            // hanging.
            ASSERT_LT (calls, 5000) << "the plug-in never stops sending";
            ClapOutputEventList out;
            out.refuseAfter = calls == 0 ? c.firstRefuseAfter : c.laterRefuseAfter;

            if (c.processing)
                ASSERT_EQ (instance->process (64, channels, 2, channels, 2, &none, &out), CLAP_PROCESS_CONTINUE);
            else
                instance->flush (none, out);

            EXPECT_EQ (out.malformed, 0);
            more = out.refuseAfter >= 0 && (int) out.records.size() == out.refuseAfter;

            for (auto& r : out.records)
            {
                if (r.type == CLAP_EVENT_PARAM_VALUE)
                    lastValue[r.paramId] = r.value;
                else if (r.type == CLAP_EVENT_PARAM_GESTURE_BEGIN)
                    ++openGestures[r.paramId];
                else if (r.type == CLAP_EVENT_PARAM_GESTURE_END)
                    --openGestures[r.paramId];
            }
        }

        // More than one call shows that a refusing list actually cut the round short at least
        // once.
        EXPECT_GT (calls, 1);

        for (auto& p : instance->listParams())
        {
            ASSERT_TRUE (lastValue.count (p.id)) << p.name << " was never reported";
            EXPECT_NEAR (lastValue[p.id], instance->value (p.id), 1e-6) << p.name << " is stale at the host";
            // Each begin must be matched by an end, even where a list refused between them.
            EXPECT_EQ (openGestures[p.id], 0) << p.name << " gestures unbalanced";
        }

        EXPECT_NEAR (instance->value (instance->idOf ("Mix")), 0.8, 1e-6);

        // The round is over: nothing more goes out.
        ClapOutputEventList after;

        if (c.processing)
            instance->process (64, channels, 2, channels, 2, &none, &after);
        else
            instance->flush (none, after);

        EXPECT_TRUE (after.records.empty()) << after.records.size() << " events after the resync";
    }
}

TEST_F (ClapReportingPluginTest, HostIsNeverCalledUnderTheCallbackLock)
{
    // A host may flush at once from inside request_flush, or wait there on a
    // lock its audio thread holds while that thread waits on the processor's
    // callback lock. So request_flush must come with that lock free: the probe
    // saves the state from another thread, which takes the callback lock, and
    // waits for it to finish.
    ClapTestHost sourceHost, host;
    auto source = createInstance (sourceHost);
    ASSERT_TRUE (source->setValue ("Mix", 0.3));
    ASSERT_TRUE (source->setValue ("Pitch", 2.0));
    const auto state = source->saveState();

    auto instance = createInstance (host);
    int probes = 0, blocked = 0;
    // The probes are joined only after loadState returns, so a probe stuck on the lock cannot
    // deadlock the thread that holds it.
    std::vector<std::thread> probeThreads; // joined once the plug-in has returned

    host.onRequestFlush = [&]
    {
        ++probes;
        // The promise is held by a shared_ptr so the probe thread keeps it alive after this
        // callback has returned.
        auto done = std::make_shared<std::promise<bool>>();
        auto saved = done->get_future();

        probeThreads.emplace_back ([&instance, done]
        {
            ClapMemoryOutStream stream;
            done->set_value (instance->state->save (instance->get(), stream.get()));
        });

        // Free, the save takes milliseconds; held, it cannot finish before
        // this call returns.
        if (saved.wait_for (std::chrono::milliseconds (ClapTestHost::waitCeilingMs)) != std::future_status::ready)
            ++blocked;
    };

    bool loaded = false;
    const auto joinProbes = [&]
    {
        for (auto& t : probeThreads)
            t.join();

        probeThreads.clear();
    };

    // The load runs on the thread that created the instance and triggers request_flush once; the
    // probe runs inside that call.
    loaded = instance->loadState (state);
    joinProbes();
    ASSERT_TRUE (loaded);
    EXPECT_EQ (probes, 1);
    EXPECT_EQ (blocked, 0) << "request_flush was called with the callback lock held";
    EXPECT_NEAR (instance->value (instance->idOf ("Mix")), 0.3, 1e-6);

    // The changes reach the host with its flush; the next load asks again.
    ClapInputEventList none;
    ClapOutputEventList out;
    instance->flush (none, out);
    EXPECT_FALSE (out.records.empty());

    // After the flush has emptied the queue, a new load must request a flush again.
    loaded = instance->loadState (state);
    joinProbes();
    ASSERT_TRUE (loaded);
    EXPECT_EQ (probes, 2);
    EXPECT_EQ (blocked, 0);
}

TEST_F (ClapReportingPluginTest, MainThreadIsTheThreadThatInits)
{
    // A host may create the plug-in on any thread; init and state loads come
    // on its main thread. Without thread-check the plug-in must tell the main
    // thread by itself, and only the main thread asks for a flush.
    ClapTestHost sourceHost;
    auto source = createInstance (sourceHost);
    ASSERT_TRUE (source->setValue ("Mix", 0.4));
    const auto first = source->saveState();
    ASSERT_TRUE (source->setValue ("Mix", 0.6));
    const auto second = source->saveState();

    for (bool threadCheck : { false, true })
    {
        SCOPED_TRACE (threadCheck ? "host offers thread-check" : "host without thread-check");
        ClapTestHost host;
        host.offersThreadCheck = threadCheck;

        const clap_plugin_t* created = nullptr;
        // The plug-in is created on a separate thread, so the creating thread differs from the
        // thread that loads state below.
        std::thread creator ([&] { created = factory->create_plugin (factory, host.get(), pluginId); });
        creator.join();
        ASSERT_NE (created, nullptr);

        ClapPluginInstance instance (created, host);
        ASSERT_TRUE (instance.isValid());

        ASSERT_TRUE (instance.loadState (first));
        // The load on this thread must request exactly one flush.
        EXPECT_EQ (host.flushRequests, 1);

        ClapInputEventList none;
        ClapOutputEventList out;
        instance.flush (none, out);
        EXPECT_FALSE (out.records.empty());

        // A load on another thread leaves the request to the main thread.
        bool loaded = false;
        // A load on yet another thread must still apply its values, but must not add a request.
        std::thread other ([&] { loaded = instance.loadState (second); });
        other.join();
        EXPECT_TRUE (loaded);
        EXPECT_EQ (host.flushRequests, 1);
        EXPECT_NEAR (instance.value (instance.idOf ("Mix")), 0.6, 1e-6);
    }
}
