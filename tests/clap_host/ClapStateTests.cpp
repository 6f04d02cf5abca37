#include "ClapHostTest.h"
#include "ClapInputEventList.h"
#include "ClapMemoryInStream.h"
#include "ClapOutputEventList.h"
#include "ClapStateXml.h"
#include "HostileInput.h"
#include "PreviousReleaseState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// What a host stores for the plug-in and gets back from it: the settings
// element with the preset path, save counter and lock list next to the
// parameter values. The attributes a host cannot set directly (lock list,
// preset path, counter) come in through an edited state chunk, the only way a
// host has.

namespace
{
const std::vector<std::string> parameterNames { "MidSide", "Diffusion", "Pitch", "Balance", "Mix", "Bypass" };

// Plain (host-side) values, none of them a default.
const std::map<std::string, double> hostValues {
    { "MidSide", 1.0 }, { "Diffusion", 1.0 }, { "Pitch", 0.0 },
    { "Balance", 0.8 }, { "Mix", 0.3 }, { "Bypass", 0.0 },
};

// The built-in defaults: each differs from the value in hostValues.
const std::map<std::string, double> defaultValues {
    { "MidSide", 0.0 }, { "Diffusion", 0.0 }, { "Pitch", 1.0 },
    { "Balance", 0.5 }, { "Mix", 1.0 }, { "Bypass", 1.0 },
};

// A path with a space, an ampersand and non-ASCII letters: it has to survive
// XML escaping and UTF-8 on the way through the chunk.
const std::string presetPath = "/presets/Gr\xc3\xb6\xc3\x9f" "e & Co/My Sound.qnp";

class ClapStateTest : public ClapHostTest
{
protected:
    // The instance's state as the host would store it, decoded.
    static ClapStateXml saved (ClapPluginInstance& instance)
    {
        const auto bytes = instance.saveState();
        ClapStateXml xml;
        EXPECT_TRUE (xml.decode (bytes)) << xml.error;
        return xml;
    }

    // The settings element stores normalised values; all six parameters are
    // linear (or stepped) from their minimum to their maximum.
    static double normalised (ClapPluginInstance& instance, const std::string& name, double plain)
    {
        for (auto& p : instance.listParams())
            if (p.name == name)
                return (plain - p.minValue) / (p.maxValue - p.minValue);

        ADD_FAILURE() << "no parameter " << name;
        return -1.0;
    }

    static double attributeNumber (const ClapStateXml& xml, const std::string& name)
    {
        if (! xml.has (name))
        {
            ADD_FAILURE() << name << " missing in " << xml.text;
            return -1.0;
        }

        return std::stod (xml.get (name));
    }

    // An instance holding hostValues, with its own preset path, lock list and save counter
    // 41 given through a state load.
    std::unique_ptr<ClapPluginInstance> instanceWithOwnState (ClapTestHost& host)
    {
        auto instance = createInstance (host);

        for (auto& [name, v] : hostValues)
            EXPECT_TRUE (instance->setValue (name, v));

        auto own = saved (*instance);
        own.set ("Preset", presetPath);
        own.set ("Parameter", "41");
        own.set ("ParameterLock", "Mix|Balance");
        EXPECT_TRUE (instance->loadState (own.encode()));
        return instance;
    }

    // Last value reported per parameter by a flush with no input.
    static std::map<clap_id, double> reportedValues (ClapPluginInstance& instance)
    {
        ClapInputEventList none;
        ClapOutputEventList out;
        instance.flush (none, out);

        std::map<clap_id, double> result;

        for (auto& r : out.records)
            if (r.type == CLAP_EVENT_PARAM_VALUE)
                result[r.paramId] = r.value;

        return result;
    }
};
} // namespace

//==============================================================================
TEST_F (ClapStateTest, HostStateSurvivesSaveAndRestoreIntoAFreshInstance)
{
    ClapTestHost hostA, hostB;
    auto a = createInstance (hostA);

    for (auto& [name, v] : hostValues)
        ASSERT_TRUE (a->setValue (name, v));

    // The first state an instance ever writes carries counter 1.
    auto edited = saved (*a);
    ASSERT_EQ (edited.tagName, "Murmel_SETTINGS") << edited.text;
    EXPECT_EQ (edited.get ("Parameter"), "1");

    edited.set ("Preset", presetPath);
    edited.set ("Parameter", "41");
    edited.set ("ParameterLock", "Mix|Balance");

    // The values have to come back from the state: move every one away first.
    const auto before = a->allValues();

    for (auto& [name, v] : defaultValues)
        ASSERT_TRUE (a->setValue (name, v));

    ASSERT_NE (a->allValues(), before);
    ASSERT_TRUE (a->loadState (edited.encode()));
    EXPECT_EQ (a->allValues(), before);

    const auto bytesFromA = a->saveState();
    ClapStateXml fromA;
    ASSERT_TRUE (fromA.decode (bytesFromA)) << fromA.error;

    // Layout a host project keeps: parameters in order, then the version and
    // the three host attributes.
    auto expectedNames = parameterNames;
    expectedNames.insert (expectedNames.end(), { "Version", "Preset", "Parameter", "ParameterLock" });
    EXPECT_EQ (fromA.tagName, "Murmel_SETTINGS");
    EXPECT_EQ (fromA.names(), expectedNames) << fromA.text;
    EXPECT_EQ (fromA.get ("Version"), "1.1.2");
    EXPECT_EQ (fromA.get ("Preset"), presetPath);
    EXPECT_EQ (fromA.get ("Parameter"), "42");
    EXPECT_EQ (fromA.get ("ParameterLock"), "Mix|Balance");

    for (auto& [name, v] : hostValues)
        EXPECT_NEAR (attributeNumber (fromA, name), normalised (*a, name, v), 1e-6) << name;

    // A fresh instance (its own counter at 0, its own initial preset path)
    // takes everything from the state, the locked Mix and Balance included.
    auto b = createInstance (hostB);
    ASSERT_TRUE (b->loadState (bytesFromA));

    for (auto& p : a->listParams())
        EXPECT_DOUBLE_EQ (b->value (p.id), a->value (p.id)) << p.name;

    for (auto& [name, v] : hostValues)
        EXPECT_NEAR (b->value (b->idOf (name)), v, 1e-6) << name;

    const auto fromB = saved (*b);
    EXPECT_EQ (fromB.tagName, fromA.tagName);
    EXPECT_EQ (fromB.names(), expectedNames) << fromB.text;
    EXPECT_EQ (fromB.get ("Parameter"), "43");

    for (auto& name : expectedNames)
        if (name != "Parameter")
            EXPECT_EQ (fromB.get (name), fromA.get (name)) << name;
}

TEST_F (ClapStateTest, LockedParametersAreStillRestoredFromHostState)
{
    // Locks hold parameters back from presets only; a host restoring its
    // project must get every value back, even with the locks already in force.
    struct Case
    {
        const char* locks;
        std::map<std::string, double> first, second; // plain values
    };

    const Case cases[] = {
        { "Mix|Balance",
          { { "Mix", 0.25 }, { "Balance", 0.75 }, { "Bypass", 0.0 } },
          { { "Mix", 0.6 }, { "Balance", 0.1 }, { "Bypass", 1.0 } } },
        { "MidSide|Diffusion|Pitch|Balance|Mix|Bypass",
          { { "MidSide", 1.0 }, { "Diffusion", 1.0 }, { "Pitch", 2.0 }, { "Balance", 0.2 }, { "Mix", 0.4 }, { "Bypass", 0.0 } },
          { { "MidSide", 0.0 }, { "Diffusion", 0.0 }, { "Pitch", 0.0 }, { "Balance", 0.9 }, { "Mix", 0.7 }, { "Bypass", 1.0 } } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.locks);
        ClapTestHost host;
        auto instance = createInstance (host);
        auto state = saved (*instance);
        state.set ("ParameterLock", c.locks);

        for (auto* values : { &c.first, &c.second })
        {
            for (auto& [name, v] : *values)
                state.set (name, std::to_string (normalised (*instance, name, v)));

            ASSERT_TRUE (instance->loadState (state.encode()));

            // The host restored them itself: nothing is reported back.
            EXPECT_TRUE (reportedValues (*instance).empty());

            for (auto& [name, v] : *values)
                EXPECT_NEAR (instance->value (instance->idOf (name)), v, 1e-6) << name;
        }

        EXPECT_EQ (saved (*instance).get ("ParameterLock"), c.locks);
    }
}

TEST_F (ClapStateTest, ForeignRootElementIsRefusedAndChangesNothing)
{
    // The foreign states carry a source instance's other parameter values.
    ClapTestHost sourceHost;
    auto source = createInstance (sourceHost);

    for (auto& [name, v] : std::map<std::string, double> { { "Mix", 0.55 }, { "Pitch", 2.0 }, { "MidSide", 1.0 } })
        ASSERT_TRUE (source->setValue (name, v));

    const auto sourceValues = source->allValues();
    const auto sourceState = saved (*source);

    struct Case
    {
        const char* tag;
        bool hostAttributes;     // the state carries Preset, Parameter and ParameterLock
        bool taken;              // the root name matches, ignoring case
        const char* preset;
        const char* counterAfterSave;
        const char* locks;
    };

    // A refused state leaves the instance's own host attributes (instanceWithOwnState),
    // which its next save writes as a fresh instance of the kind saves them.
    const auto own = saved (*instanceWithOwnState (sourceHost));
    const auto ownPreset = own.get ("Preset"), ownCounter = own.get ("Parameter"), ownLocks = own.get ("ParameterLock");
    ASSERT_FALSE (ownPreset.empty());

    const Case cases[] = {
        { "Other_SETTINGS", true, false, ownPreset.c_str(), ownCounter.c_str(), ownLocks.c_str() },
        { "Other_SETTINGS", false, false, ownPreset.c_str(), ownCounter.c_str(), ownLocks.c_str() },
        { "murmel_settings", true, true, "/elsewhere/Other.qnp", "8", "Pitch" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.tag) + (c.hostAttributes ? " with" : " without") + " host attributes");

        ClapTestHost host;
        auto instance = instanceWithOwnState (host);

        const auto before = instance->allValues();

        auto foreign = sourceState;
        foreign.tagName = c.tag;

        if (c.hostAttributes)
        {
            foreign.set ("Preset", c.preset);
            foreign.set ("Parameter", "7");
            foreign.set ("ParameterLock", c.locks);
        }
        else
        {
            for (const char* name : { "Preset", "Parameter", "ParameterLock" })
                foreign.remove (name);
        }

        ASSERT_EQ (instance->loadState (foreign.encode()), c.taken);
        const auto reported = reportedValues (*instance);

        if (c.taken)
            EXPECT_EQ (instance->allValues(), sourceValues);
        else
            EXPECT_EQ (instance->allValues(), before);

        // Whatever it held, a state the host restores is no change to report back.
        EXPECT_TRUE (reported.empty()) << reported.size() << " parameters reported as changed";

        const auto after = saved (*instance);
        EXPECT_EQ (after.tagName, "Murmel_SETTINGS");
        EXPECT_EQ (after.get ("Preset"), c.preset);
        EXPECT_EQ (after.get ("Parameter"), c.counterAfterSave);
        EXPECT_EQ (after.get ("ParameterLock"), c.locks);
        EXPECT_EQ (after.get ("Version"), "1.1.2");
    }
}

TEST_F (ClapStateTest, PreviousReleaseStateWithPathsThatAreNotUtf8RestoresEverything)
{
    // The state the previous release saved for a preset in a folder whose name is not UTF-8
    // (JUCE writes its bytes as references XML forbids): every value, the preset path's
    // bytes, the lock list and the counter come back.
    ClapTestHost host;
    auto instance = createInstance (host);

    for (auto& [name, v] : defaultValues)
        ASSERT_TRUE (instance->setValue (name, v));

    ASSERT_TRUE (instance->loadState (PreviousReleaseState::bytes()));

    for (const auto& [name, normalisedValue] : PreviousReleaseState::values)
        EXPECT_NEAR (normalised (*instance, name, instance->value (instance->idOf (name))), normalisedValue, 1e-6) << name;

    const auto after = saved (*instance);
    EXPECT_TRUE (after.get ("Preset") == PreviousReleaseState::presetPath) << after.text;
    EXPECT_EQ (after.get ("ParameterLock"), PreviousReleaseState::locks);
    EXPECT_EQ (after.get ("Parameter"), "42");
}

//==============================================================================
TEST_F (ClapStateTest, LargestStateLoadsFromTinyReadsAndOneByteMoreIsRefused)
{
    // A host may hand the state over a few bytes per read (what that costs in
    // allocations is counted in ClapRealtimeTests). A preset path as long as a value
    // may be (1 MiB) and attributes the plug-in ignores make a state of exactly the
    // largest size the plug-in takes.
    constexpr std::size_t largest = 16u * 1024u * 1024u;
    constexpr std::size_t longestValue = 1u << 20;
    constexpr std::uint64_t readSize = 7;

    ClapTestHost sourceHost, host;
    auto source = createInstance (sourceHost);
    auto state = saved (*source);
    state.set ("Mix", "0.125");
    const std::string longPath = "/" + std::string (longestValue - 1, 'p');
    state.set ("Preset", longPath);

    for (int i = 0; state.encode().size() < largest; ++i)
    {
        const auto name = "Padding" + std::to_string (i);
        state.set (name, "");
        const auto room = largest - state.encode().size();
        state.set (name, std::string (std::min (room, longestValue), 'x'));
    }

    auto bytes = state.encode();
    ASSERT_EQ (bytes.size(), largest);

    auto instance = createInstance (host);
    {
        ClapMemoryInStream stream (bytes, readSize);
        ASSERT_TRUE (instance->state->load (instance->get(), stream.get()));
        EXPECT_EQ (stream.bytesHandedOut, largest);
    }

    EXPECT_NEAR (instance->value (instance->idOf ("Mix")), 0.125, 1e-6);
    const auto after = saved (*instance);
    EXPECT_EQ (after.get ("Preset").size(), longPath.size());
    EXPECT_TRUE (after.get ("Preset") == longPath);

    // One byte more is refused, however it is handed over, and changes nothing.
    bytes.push_back (0);
    const auto before = instance->allValues();

    for (std::uint64_t size : { readSize, (std::uint64_t) 1 << 20, UINT64_MAX })
    {
        ClapMemoryInStream stream (bytes, size);
        EXPECT_FALSE (instance->state->load (instance->get(), stream.get())) << size;
        EXPECT_EQ (instance->allValues(), before);
    }

    EXPECT_TRUE (saved (*instance).get ("Preset") == longPath);
}

TEST_F (ClapStateTest, CutOffStateIsRefusedAndKeepsEverything)
{
    // A state cut off anywhere (a host's short read, a damaged project) must
    // leave the values and the host attributes as they are. JUCE's parser
    // takes an element that ends between two attributes without complaint, so
    // a cut there must not reach it as a complete state.
    ClapTestHost sourceHost, host;
    auto source = createInstance (sourceHost);

    for (auto& [name, v] : hostValues)
        ASSERT_TRUE (source->setValue (name, v));

    auto full = saved (*source);
    full.set ("Preset", "/other/Source.qnp");
    full.set ("ParameterLock", "Pitch");
    const auto bytes = full.encode();

    auto instance = createInstance (host);
    ASSERT_TRUE (instance->setValue ("Mix", 0.9));
    ASSERT_TRUE (instance->setValue ("Pitch", 2.0));
    auto own = saved (*instance);
    own.set ("Preset", presetPath);
    own.set ("ParameterLock", "Mix|Balance");
    own.set ("Parameter", "41");
    ASSERT_TRUE (instance->loadState (own.encode()));

    const auto before = instance->allValues();

    // The text ends before the terminating zero; a cut that keeps the whole
    // text is still the whole state.
    const auto wholeText = bytes.size() - 1;

    for (std::size_t keep = 0; keep < wholeText; ++keep)
    {
        SCOPED_TRACE ("first " + std::to_string (keep) + " of " + std::to_string (bytes.size()) + " bytes");
        const std::vector<std::uint8_t> cut (bytes.begin(), bytes.begin() + (long) keep);

        for (std::uint64_t readSize : { (std::uint64_t) 3, UINT64_MAX })
            ASSERT_FALSE (instance->loadState (cut, readSize));

        ASSERT_EQ (instance->allValues(), before);
    }

    const auto kept = saved (*instance);
    EXPECT_EQ (kept.get ("Preset"), presetPath);
    EXPECT_EQ (kept.get ("ParameterLock"), "Mix|Balance");
    EXPECT_EQ (kept.get ("Parameter"), "42");

    // Only the zero missing: the whole state arrives.
    ASSERT_TRUE (instance->loadState (std::vector<std::uint8_t> (bytes.begin(), bytes.begin() + (long) wholeText)));

    for (auto& [name, v] : hostValues)
        EXPECT_NEAR (instance->value (instance->idOf (name)), v, 1e-6) << name;

    const auto restored = saved (*instance);
    EXPECT_EQ (restored.get ("Preset"), "/other/Source.qnp");
    EXPECT_EQ (restored.get ("ParameterLock"), "Pitch");
}

//==============================================================================
TEST_F (ClapStateTest, StateDocumentsThatHurtTheParserChangeNothing)
{
    // Text that would end the host (too deep for the stack, endlessly recursive entities),
    // freeze it (JUCE's parser loops for ever on some text) or nest deeper than the
    // plug-in reads; each would otherwise move every value and the host attributes. The
    // load is refused and everything stays.
    ClapTestHost host;
    auto instance = instanceWithOwnState (host);
    const auto before = instance->allValues();

    const std::string attributes = "MidSide=\"0\" Diffusion=\"0\" Pitch=\"1\" Balance=\"0.01\" Mix=\"0.01\" Bypass=\"0\" "
                                   "Preset=\"/hostile.qnp\" Parameter=\"7\" ParameterLock=\"Pitch\"";

    for (const auto& doc : hostileDocuments ("Murmel_SETTINGS", attributes))
    {
        SCOPED_TRACE (doc.what);
        std::vector<std::uint8_t> bytes;
        const auto length = (std::uint32_t) doc.text.size();

        for (auto word : { ClapStateXml::magic, length })
            for (int i = 0; i < 4; ++i)
                bytes.push_back ((std::uint8_t) (word >> (8 * i)));

        bytes.insert (bytes.end(), doc.text.begin(), doc.text.end());
        bytes.push_back (0);

        EXPECT_FALSE (instance->loadState (bytes));
        EXPECT_EQ (instance->allValues(), before);
    }

    const auto kept = saved (*instance);
    EXPECT_EQ (kept.get ("Preset"), presetPath);
    EXPECT_EQ (kept.get ("ParameterLock"), "Mix|Balance");
    EXPECT_EQ (kept.get ("Parameter"), "42");
}
