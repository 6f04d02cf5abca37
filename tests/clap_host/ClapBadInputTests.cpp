/*
 * Drives a CLAP plug-in through hosts that break the rules: parameter events it cannot use,
 * flushes with missing lists, instances destroyed at any stage of their life, and typed texts that
 * are malformed or too long. Most cases first set every parameter to startValues, then apply the
 * bad input and check with hasValues that only the listed parameters moved. The event cases run
 * once through flush and once through process on an activated instance, so both ways host events
 * arrive are covered. Later tests check that instances can still be created, saved and loaded
 * afterwards.
 */
#include "ClapHostTest.h"
#include "ClapInputEventList.h"
#include "ClapOutputEventList.h"
#include "HostTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

// Hosts that break the rules: events the plug-in cannot use, flushes without
// lists, instances destroyed out of order. None may crash the plug-in, read
// outside what it was given or cost it any of its current state.

namespace
{
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Plain values every case starts from, none of them a default.
const std::map<std::string, double> startValues {
    { "MidSide", 1.0 }, { "Diffusion", 1.0 }, { "Pitch", 2.0 },
    { "Balance", 0.6 }, { "Mix", 0.4 }, { "Bypass", 1.0 },
};

// Float parameters keep float precision, so values compare within 1e-6.
::testing::AssertionResult hasValues (ClapPluginInstance& instance, const std::map<std::string, double>& expected)
{
    for (auto& [name, v] : expected)
    {
        const auto actual = instance.value (instance.idOf (name));

        // The test is written negated so that a NaN reading fails: every comparison with NaN is
        // false. For example, an actual value of NaN gives an abs of NaN, the <= is false, and the
        // failure names that parameter.
        if (! (std::abs (actual - v) <= 1e-6))
            return ::testing::AssertionFailure() << name << " is " << actual << ", expected " << v;
    }

    return ::testing::AssertionSuccess();
}

// Sends all six start values in a single flush. The output list is passed so the call is
// well-formed, but it is not inspected.
void setStartValues (ClapPluginInstance& instance)
{
    ClapInputEventList in;

    for (auto& [name, v] : startValues)
        in.addParamValue (instance.idOf (name), v);

    ClapOutputEventList out;
    instance.flush (in, out);
}
} // namespace

//==============================================================================
TEST_F (ClapHostTest, UnusableHostEventsAreIgnoredAndOutOfRangeValuesHeld)
{
    using Fill = std::function<void (ClapInputEventList&, ClapPluginInstance&)>;

    struct Case
    {
        const char* what;
        Fill fill;
        // Only these entries are laid over startValues to form the expected result, so an empty
        // map means the case must change nothing.
        std::map<std::string, double> changed; // every other parameter keeps its value
    };

    const auto id = [] (ClapPluginInstance& instance, const char* name) { return instance.idOf (name); };

    const Case cases[] = {
        { "unknown ids",
          [&] (ClapInputEventList& in, ClapPluginInstance& i)
          {
              // Zero, one, a large id, CLAP_INVALID_ID and the ids next to two real parameters.
              // The case expects no change, so none of these may be mapped to any parameter.
              for (clap_id unknown : { (clap_id) 0, (clap_id) 1, (clap_id) 12345, CLAP_INVALID_ID, id (i, "Mix") + 1, id (i, "Pitch") - 1 })
                  in.addParamValue (unknown, 0.0);
          },
          {} },
        { "NaN and infinities",
          [&] (ClapInputEventList& in, ClapPluginInstance& i)
          {
              in.addParamValue (id (i, "Mix"), notANumber);
              in.addParamValue (id (i, "Balance"), infinity);
              in.addParamValue (id (i, "Pitch"), -infinity);
              in.addParamValue (id (i, "Bypass"), -notANumber);
              in.addParamValue (id (i, "MidSide"), notANumber);
          },
          {} },
        { "above the range",
          [&] (ClapInputEventList& in, ClapPluginInstance& i)
          {
              // Each value is expected to clamp to the top of its range: Mix 7.5 becomes 1.0,
              // Pitch 9.0 becomes 2.0 and Bypass 3.0 becomes 1.0. Balance 1e308 must clamp to 1.0
              // rather than overflow.
              in.addParamValue (id (i, "Mix"), 7.5);
              in.addParamValue (id (i, "Balance"), 1e308);
              in.addParamValue (id (i, "Pitch"), 9.0);
              in.addParamValue (id (i, "Bypass"), 3.0);
          },
          { { "Mix", 1.0 }, { "Balance", 1.0 }, { "Pitch", 2.0 }, { "Bypass", 1.0 } } },
        { "below the range",
          [&] (ClapInputEventList& in, ClapPluginInstance& i)
          {
              in.addParamValue (id (i, "Mix"), -2.0);
              in.addParamValue (id (i, "Balance"), -1e308);
              in.addParamValue (id (i, "Pitch"), -4.0);
              in.addParamValue (id (i, "MidSide"), -1.0);
              // A negative zero for Diffusion must land on 0.0, down from its start of 1.0.
              in.addParamValue (id (i, "Diffusion"), -0.0);
          },
          { { "Mix", 0.0 }, { "Balance", 0.0 }, { "Pitch", 0.0 }, { "MidSide", 0.0 }, { "Diffusion", 0.0 } } },
        { "malformed events, then a good one",
          [&] (ClapInputEventList& in, ClapPluginInstance& i)
          {
              // Events for Mix with a foreign space id, a wrong type, a header-only size and a
              // zero size, then a null entry. Only Balance is expected to change, which shows that
              // each bad entry is skipped and reading continues to the good event after them.
              in.addParamValue (id (i, "Mix"), 0.1).header.space_id = 0x7abc;
              in.addParamValue (id (i, "Mix"), 0.1).header.type = CLAP_EVENT_PARAM_MOD;
              in.addParamValue (id (i, "Mix"), 0.1).header.size = sizeof (clap_event_header_t);
              in.addParamValue (id (i, "Mix"), 0.1).header.size = 0;
              in.addNullEntry();
              in.addParamValue (id (i, "Balance"), 0.25);
          },
          { { "Balance", 0.25 } } },
        { "a bad value, then a good one for the same parameter",
          [&] (ClapInputEventList& in, ClapPluginInstance& i)
          {
              // Order matters here. For Mix, a NaN followed by 0.2 ends at 0.2. For Pitch, a good
              // 0.0 followed by an infinity keeps 0.0, so a bad event never undoes an earlier good
              // one.
              in.addParamValue (id (i, "Mix"), notANumber);
              in.addParamValue (id (i, "Mix"), 0.2);
              in.addParamValue (id (i, "Pitch"), 0.0);
              in.addParamValue (id (i, "Pitch"), infinity);
          },
          { { "Mix", 0.2 }, { "Pitch", 0.0 } } },
    };

    // The first pass delivers the events by flush and the second by process. Only the process pass
    // activates the instance, because CLAP lets a plug-in process only while it is active.
    for (bool inProcess : { false, true })
    {
        SCOPED_TRACE (inProcess ? "in process" : "in flush");
        ClapTestHost host;
        auto instance = createInstance (host);

        if (inProcess)
        {
            ASSERT_TRUE (instance->activate (48000.0, 1, 128));
        }

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.what);

            {
                // Each case is reset to the start values, so no case depends on what the one
                // before it left behind. The ASSERT ends the pass if the reset itself does not
                // take.
                ClapInputEventList reset;

                for (auto& [name, v] : startValues)
                    reset.addParamValue (instance->idOf (name), v);

                ClapOutputEventList out;
                instance->flush (reset, out);
                ASSERT_TRUE (hasValues (*instance, startValues));
            }

            ClapInputEventList in;
            c.fill (in, *instance);
            ClapOutputEventList out;

            if (inProcess)
            {
                // Non-zero input is processed in place. Every output sample is then checked to be
                // finite, so a NaN or infinite value cannot have reached the audio.
                std::vector<float> left (128, 0.25f), right (128, -0.25f);
                float* channels[] = { left.data(), right.data() };
                ASSERT_EQ (instance->process (128, channels, 2, channels, 2, &in, &out), CLAP_PROCESS_CONTINUE);

                for (auto* channel : channels)
                    for (int s = 0; s < 128; ++s)
                        ASSERT_TRUE (std::isfinite (channel[s])) << "sample " << s;
            }
            else
            {
                instance->flush (in, out);
            }

            auto expected = startValues;

            for (auto& [name, v] : c.changed)
                expected[name] = v;

            EXPECT_TRUE (hasValues (*instance, expected));

            // The host's own events never come back to it.
            EXPECT_TRUE (out.records.empty()) << out.records.size() << " events sent back";
            EXPECT_EQ (host.flushRequests, 0);
        }
    }
}

TEST_F (ClapReportingPluginTest, FlushWithoutListsKeepsChangesForTheNextOne)
{
    // The source instance exists only to produce a saved state holding startValues, which is
    // loaded below.
    ClapTestHost sourceHost, host;
    auto source = createInstance (sourceHost);

    for (auto& [name, v] : startValues)
        ASSERT_TRUE (source->setValue (name, v));

    const auto state = source->saveState();
    auto instance = createInstance (host);

    // Host values without an output list are applied all the same.
    ClapInputEventList in;
    in.addParamValue (instance->idOf ("Mix"), 0.7);
    // A null output list must not stop the input events from being applied.
    instance->params->flush (instance->get(), in.get(), nullptr);
    EXPECT_NEAR (instance->value (instance->idOf ("Mix")), 0.7, 1e-6);

    // The plug-in's own changes wait while the host offers nowhere to put them.
    ASSERT_TRUE (instance->loadState (state));

    ClapInputEventList empty;

    // Three rounds with no output list, using both a null and an empty input list. The owed
    // changes must stay queued and must not be dropped along the way.
    for (int round = 0; round < 3; ++round)
    {
        instance->params->flush (instance->get(), nullptr, nullptr);
        instance->params->flush (instance->get(), empty.get(), nullptr);
    }

    EXPECT_TRUE (hasValues (*instance, startValues));

    ClapOutputEventList out;
    instance->params->flush (instance->get(), nullptr, out.get());
    EXPECT_EQ (out.malformed, 0);

    std::map<clap_id, double> lastValue;

    // Several events may be sent for one id, so only the last value for each parameter is kept and
    // compared.
    for (auto& r : out.records)
        if (r.type == CLAP_EVENT_PARAM_VALUE)
            lastValue[r.paramId] = r.value;

    for (auto& [name, v] : startValues)
    {
        const auto id = instance->idOf (name);
        ASSERT_TRUE (lastValue.count (id)) << name << " was not reported";
        EXPECT_NEAR (lastValue[id], v, 1e-6) << name;
    }
}

TEST_F (ClapHostTest, InstancesDestroyedOutOfOrderLeaveTheLibraryUsable)
{
    struct Case
    {
        const char* what;
        // These are cumulative steps. Each case stops one step further into the lifecycle before
        // destroy is called.
        bool init, activate, startProcessing;
    };

    const Case cases[] = {
        { "created, never initialised", false, false, false },
        { "initialised, never activated", true, false, false },
        { "active, never deactivated", true, true, false },
        { "processing, never stopped or deactivated", true, true, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ClapTestHost host;
        // The plug-in is created straight from the factory rather than through createInstance.
        // This lets destroy be called at any stage, with none of the matching teardown calls.
        auto* plugin = factory->create_plugin (factory, host.get(), "com.Quenlow.Murmel");
        ASSERT_NE (plugin, nullptr);

        if (c.init)
        {
            ASSERT_TRUE (plugin->init (plugin));
        }

        if (c.activate)
        {
            ASSERT_TRUE (plugin->activate (plugin, 44100.0, 1, 256));
        }

        if (c.startProcessing)
        {
            ASSERT_TRUE (plugin->start_processing (plugin));
        }

        plugin->destroy (plugin);

        // Another instance starts cleanly and keeps what it is given.
        ClapTestHost otherHost;
        // A fresh instance must save Mix, and a third instance must load it back. This shows the
        // library still works after the out-of-order destroy.
        auto other = createInstance (otherHost);
        ASSERT_TRUE (other->isValid());
        ASSERT_TRUE (other->setValue ("Mix", 0.35));
        const auto state = other->saveState();
        ASSERT_FALSE (state.empty());

        ClapTestHost thirdHost;
        auto third = createInstance (thirdHost);
        ASSERT_TRUE (third->loadState (state));
        EXPECT_NEAR (third->value (third->idOf ("Mix")), 0.35, 1e-6);
    }
}

//==============================================================================
// Typed texts (params.text_to_value) that are not UTF-8, or longer than the plug-in takes, are
// refused before a juce::String is made of them (JUCE's conversion writes past the string it
// sized for a cut-off or overlong sequence): false, the value left as it was, no parameter
// changed. Each text ends where an unreadable page begins, so reading past it faults.
TEST_F (ClapHostTest, HostTextThatIsNotUtf8OrTooLongIsRefused)
{
    ClapTestHost host;
    auto instance = createInstance (host);
    setStartValues (*instance);
    ASSERT_TRUE (hasValues (*instance, startValues));

    // A sentinel value: if a refused conversion writes to value at all, the EXPECT_EQ below
    // catches it.
    constexpr double untouched = -42.0;

    for (const auto& row : refusedHostTexts())
    {
        SCOPED_TRACE (row.what);
        // Rows marked unterminated are built with no terminating zero byte, so the plug-in must
        // reject them without scanning for one.
        const GuardedText text (row.bytes, ! row.unterminated);
        ASSERT_NE (text.get(), nullptr);

        for (auto& [name, v] : startValues)
        {
            double value = untouched;
            EXPECT_FALSE (instance->params->text_to_value (instance->get(), instance->idOf (name), text.get(), &value)) << name;
            EXPECT_EQ (value, untouched) << name;
        }

        EXPECT_TRUE (hasValues (*instance, startValues));
    }

    double value = untouched;
    // A null text pointer must be refused in the same way, with value left untouched.
    EXPECT_FALSE (instance->params->text_to_value (instance->get(), instance->idOf ("Mix"), nullptr, &value));
    EXPECT_EQ (value, untouched);

    // Valid texts convert, each at the end of a readable page.
    for (const auto& row : acceptedHostTexts())
    {
        SCOPED_TRACE (std::string (row.parameter) + ": " + row.what);
        const GuardedText text (row.bytes);
        value = untouched;
        // Accepted rows name their own parameter, and each result is compared with the expected
        // normalised value.
        ASSERT_TRUE (instance->params->text_to_value (instance->get(), instance->idOf (row.parameter), text.get(), &value));
        EXPECT_NEAR (value, row.normalised, 1e-6);
    }

    // Converting is all text_to_value does.
    EXPECT_TRUE (hasValues (*instance, startValues));
    ClapOutputEventList out;
    // The flush with an output list must return nothing. This shows that none of the conversions
    // above queued a parameter change.
    instance->params->flush (instance->get(), nullptr, out.get());
    EXPECT_TRUE (out.records.empty()) << out.records.size() << " events";
}
