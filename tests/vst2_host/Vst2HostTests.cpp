// Load tests of the VST2 deliverable as a host sees it: identity, parameters,
// state chunks, processing in every accepted layout, and hostile state data.

#include "HostTestEnvironment.h"
#include "LoadedVst2Plugin.h"
#include "MessageLoopWaits.h"
#include "PluginWindowProbe.h"
#include "HostileInput.h"
#include "HostTexts.h"
#include "PreviousReleaseState.h"
#include "StateChunk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int maxBlockSize = 1024;

const juce::StringArray& productParameterNames()
{
    static const juce::StringArray names { "MidSide", "Diffusion", "Pitch", "Balance", "Mix", "Bypass" };
    return names;
}

std::unique_ptr<LoadedVst2Plugin> loadPlugin()
{
    juce::String error;
    auto plugin = LoadedVst2Plugin::load (HostTestEnvironment::pluginFile(), sampleRate, maxBlockSize, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

// Deterministic test signal: two sines, a little noise, and a stretch at full
// scale, different per channel so mid/side processing sees a side signal.
void fillSignal (juce::AudioBuffer<float>& buffer, int numInputChannels, juce::int64 startSample, juce::Random& noise)
{
    buffer.clear();

    for (int ch = 0; ch < numInputChannels; ++ch)
    {
        auto* d = buffer.getWritePointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto n = (double) (startSample + i);
            const auto loud = ((startSample + i) / 4096) % 4 == 3;
            const auto s = 0.5 * std::sin (n * 2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * ch) / sampleRate)
                         + 0.2 * std::sin (n * 2.0 * juce::MathConstants<double>::pi * 3001.0 / sampleRate)
                         + 0.05 * (noise.nextFloat() * 2.0f - 1.0f);
            d[i] = (float) (loud ? juce::jlimit (-1.0, 1.0, 2.5 * s) : s);
        }
    }
}

::testing::AssertionResult allFinite (const juce::AudioBuffer<float>& buffer, int numChannels)
{
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return ::testing::AssertionFailure() << "channel " << ch << " sample " << i
                                                     << " is " << buffer.getSample (ch, i);

    return ::testing::AssertionSuccess();
}

/** Runs blocks of the given sizes through the instance (round-robin until
    totalSamples have passed) and checks every output channel stays finite. */
::testing::AssertionResult processAndCheck (juce::AudioPluginInstance& instance, int numIns, int numOuts,
                                            const std::vector<int>& blockSizes, int totalSamples)
{
    juce::Random noise (1234);
    juce::MidiBuffer midi;
    juce::int64 position = 0;
    size_t next = 0;

    while (position < totalSamples)
    {
        const auto n = blockSizes[next++ % blockSizes.size()];
        juce::AudioBuffer<float> buffer (juce::jmax (numIns, numOuts), n);
        fillSignal (buffer, numIns, position, noise);
        instance.processBlock (buffer, midi);

        if (auto r = allFinite (buffer, numOuts); ! r)
            return r << " (block of " << n << " samples at " << position << ")";

        position += n;
    }

    return ::testing::AssertionSuccess();
}

// Every value finite and, unless the state asked for values outside it, in the
// 0..1 range VST2 hosts expect. (A switch keeps an out-of-range value a state
// hands it; that is left to the unit tests of the parameter classes.)
::testing::AssertionResult parametersAreSane (juce::AudioPluginInstance& instance, bool requireUnitRange)
{
    for (auto* p : instance.getParameters())
    {
        const auto v = p->getValue();

        if (! std::isfinite (v) || (requireUnitRange && (v < 0.0f || v > 1.0f)))
            return ::testing::AssertionFailure() << p->getName (64) << " = " << v;
    }

    return ::testing::AssertionSuccess();
}

std::vector<float> parameterValues (juce::AudioPluginInstance& instance)
{
    std::vector<float> values;

    for (auto* p : instance.getParameters())
        values.push_back (p->getValue());

    return values;
}

/** A value for every parameter away from the current one (and legal for
    switches and choices, whose values snap). */
void moveEveryParameter (juce::AudioPluginInstance& instance)
{
    for (auto* p : instance.getParameters())
        p->setValue (p->getValue() >= 0.5f ? 0.0f : 1.0f);
}

class Vst2Host : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = loadPlugin();
        ASSERT_NE (plugin, nullptr);
        plugin->getInstance().prepareToPlay (sampleRate, maxBlockSize);
    }

    std::unique_ptr<LoadedVst2Plugin> plugin;
};
} // namespace

//==============================================================================
TEST_F (Vst2Host, DescriptionNamesMurmelByQuenlow)
{
    const auto& d = plugin->getDescription();
    EXPECT_EQ (d.pluginFormatName, "VST");
    EXPECT_EQ (d.name, "Murmel");
    EXPECT_EQ (d.descriptiveName, "Murmel");
    EXPECT_EQ (d.manufacturerName, "Quenlow");
    EXPECT_EQ ((juce::uint32) d.uniqueId, 0x6d557235u);
    EXPECT_EQ (d.category, "Effect");
    EXPECT_FALSE (d.isInstrument);
    // JUCE spells the hex version 0x10102 with a build number.
    EXPECT_EQ (d.version, "1.1.2.0");
}

TEST_F (Vst2Host, RawInterfaceReportsIdentityAndVersion)
{
    auto& e = plugin->getEffect();
    EXPECT_EQ ((juce::uint32) e.uniqueID, (juce::uint32) juce::ByteOrder::bigEndianInt ("mUr5"));
    EXPECT_EQ (e.version, 0x10102);
    EXPECT_EQ (plugin->dispatch (vst2::effGetVendorVersion), 0x10102);
    EXPECT_EQ (plugin->dispatch (vst2::effGetPlugCategory), (juce::pointer_sized_int) vst2::kPlugCategEffect);
    EXPECT_EQ (plugin->dispatchForString (vst2::effGetVendorString), "Quenlow");
    EXPECT_EQ (plugin->dispatchForString (vst2::effGetProductString), "Murmel");
    EXPECT_EQ (plugin->dispatchForString (vst2::effGetEffectName), "Murmel");
    EXPECT_EQ (plugin->dispatch (vst2::effGetVstVersion), 2400);
    EXPECT_NE (e.flags & vst2::effFlagsCanReplacing, 0);
    // The state travels as one opaque chunk, not as a list of parameter values.
    EXPECT_NE (e.flags & vst2::effFlagsProgramChunks, 0);
    EXPECT_EQ (e.numPrograms, 1);
}

TEST_F (Vst2Host, HasTwoInputsAndTwoOutputs)
{
    EXPECT_EQ (plugin->getDescription().numInputChannels, 2);
    EXPECT_EQ (plugin->getDescription().numOutputChannels, 2);
    EXPECT_EQ (plugin->getEffect().numInputs, 2);
    EXPECT_EQ (plugin->getEffect().numOutputs, 2);
}

// The SDK's pin properties: label, flags, arrangement, an 8-byte short label and 48
// reserved bytes. JUCE's client copies the channel label into the short label with
// room for 9 bytes, so a label of 8 characters or more would put its zero past it:
// into the reserved bytes here, onto the stack of a host whose struct ends there.
static_assert (sizeof (vst2::VstPinProperties) == 128, "pin properties as the SDK lays them out");

TEST_F (Vst2Host, ChannelLabelsFitTheShortLabelWithTheirZero)
{
    struct Row { int opcode; int index; const char* label; };
    const Row rows[] = {
        { vst2::effGetInputProperties, 0, "In L" },
        { vst2::effGetInputProperties, 1, "In R" },
        { vst2::effGetOutputProperties, 0, "Out L" },
        { vst2::effGetOutputProperties, 1, "Out R" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        vst2::VstPinProperties pin;
        std::memset (&pin, 0x7f, sizeof (pin));

        ASSERT_EQ (plugin->dispatch (row.opcode, row.index, 0, &pin), 1);
        ASSERT_LT (strnlen (pin.shortLabel, sizeof (pin.shortLabel)), sizeof (pin.shortLabel));
        EXPECT_STREQ (pin.shortLabel, row.label);
        EXPECT_STREQ (pin.label, row.label);

        for (auto byte : pin.future)
            ASSERT_EQ (byte, 0x7f) << "written past the short label";
    }

    // No third channel on either side.
    for (auto opcode : { vst2::effGetInputProperties, vst2::effGetOutputProperties })
    {
        vst2::VstPinProperties pin {};
        EXPECT_EQ (plugin->dispatch (opcode, 2, 0, &pin), 0);
    }
}

//==============================================================================
TEST_F (Vst2Host, ListsTheSixParametersWithDefaults)
{
    ASSERT_EQ (plugin->getParameterNames().joinIntoString (",").toStdString(),
               productParameterNames().joinIntoString (",").toStdString());
    EXPECT_EQ (plugin->getEffect().numParams, 6);

    struct Expected { const char* name; float value; const char* text; };
    const Expected expected[] = {
        { "MidSide",   0.0f, "off" },
        { "Diffusion", 0.0f, "SMALL" },
        { "Pitch",     0.5f, "OFF" },
        { "Balance",   0.5f, "50%" },
        { "Mix",       1.0f, "100%" },
        { "Bypass",    1.0f, "on" },
    };

    for (const auto& x : expected)
    {
        SCOPED_TRACE (x.name);
        auto* p = plugin->findParameter (x.name);
        ASSERT_NE (p, nullptr);
        EXPECT_FLOAT_EQ (p->getValue(), x.value);
        EXPECT_EQ (p->getCurrentValueAsText(), x.text);
    }
}

TEST_F (Vst2Host, ParameterValuesSetByTheHostReadBack)
{
    ASSERT_EQ (plugin->getInstance().getParameters().size(), productParameterNames().size());

    for (auto* p : plugin->getInstance().getParameters())
    {
        SCOPED_TRACE (p->getName (64).toStdString());

        for (auto v : { 0.0f, 1.0f, 0.0f })
        {
            p->setValue (v);
            EXPECT_FLOAT_EQ (p->getValue(), v);
        }

        // Values in between are kept or snapped, never pushed out of range.
        for (auto v : { 0.25f, 0.5f, 0.75f, 0.999f })
        {
            p->setValue (v);
            EXPECT_GE (p->getValue(), 0.0f);
            EXPECT_LE (p->getValue(), 1.0f);
        }
    }

    EXPECT_TRUE (processAndCheck (plugin->getInstance(), 2, 2, { 256 }, 4096));
}

//==============================================================================
TEST_F (Vst2Host, StateRestoresIntoASecondInstance)
{
    auto second = loadPlugin();
    ASSERT_NE (second, nullptr);
    second->getInstance().prepareToPlay (sampleRate, maxBlockSize);

    auto& a = plugin->getInstance();
    auto& b = second->getInstance();
    const auto untouched = parameterValues (b);

    moveEveryParameter (a);
    auto* mix = plugin->findParameter ("Mix");
    ASSERT_NE (mix, nullptr);
    mix->setValue (0.3f);

    const auto saved = parameterValues (a);

    // The instances share nothing: the first one's changes leave the second alone.
    EXPECT_EQ (parameterValues (b), untouched);

    // Through JUCE's host state (an FXB bank around the plug-in's chunk) ...
    juce::MemoryBlock state;
    a.getStateInformation (state);
    EXPECT_EQ (parameterValues (a), saved) << "saving changed the parameters";
    b.setStateInformation (state.getData(), (int) state.getSize());

    const auto restored = parameterValues (b);
    ASSERT_EQ (restored.size(), saved.size());

    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_NEAR (restored[i], saved[i], 1.0e-6f) << a.getParameters()[(int) i]->getName (64);

    // ... and through the bare chunk a VST2 host keeps in its project.
    moveEveryParameter (b);
    const auto chunk = plugin->getChunk();
    second->setChunk (chunk.getData(), chunk.getSize());

    const auto restoredFromChunk = parameterValues (b);

    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_NEAR (restoredFromChunk[i], saved[i], 1.0e-6f) << a.getParameters()[(int) i]->getName (64);

    EXPECT_TRUE (processAndCheck (a, 2, 2, { 512 }, 4096));
    EXPECT_TRUE (processAndCheck (b, 2, 2, { 512 }, 4096));
}

// What the plug-in tells its host about parameters: JUCE's host classes turn the
// plug-in's audioMasterAutomate, audioMasterBeginEdit and audioMasterEndEdit calls into
// these callbacks, on the thread that made the call.
struct HostCallCounter : juce::AudioProcessorListener
{
    explicit HostCallCounter (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostCallCounter() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++automate; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++beginEdit; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++endEdit; }

    juce::AudioProcessor& processor;
    int automate = 0, beginEdit = 0, endEdit = 0;
};

TEST_F (Vst2Host, ChunkRestoreDoesNotAutomateOrEdit)
{
    // A host that hears automation or edits while it opens a project marks it as changed.
    auto second = loadPlugin();
    ASSERT_NE (second, nullptr);
    auto& a = plugin->getInstance();
    auto& b = second->getInstance();

    moveEveryParameter (a);
    plugin->findParameter ("Mix")->setValue (0.3f);
    const auto saved = parameterValues (a);

    for (const auto currentProgramOnly : { false, true })
    {
        SCOPED_TRACE (currentProgramOnly ? "program chunk" : "bank chunk");
        moveEveryParameter (b);
        const auto chunk = plugin->getChunk (currentProgramOnly);

        HostCallCounter calls (b);
        second->setChunk (chunk.getData(), chunk.getSize(), currentProgramOnly);

        EXPECT_EQ (calls.automate, 0);
        EXPECT_EQ (calls.beginEdit, 0);
        EXPECT_EQ (calls.endEdit, 0);

        // The values arrive all the same (getParameter).
        const auto restored = parameterValues (b);

        for (size_t i = 0; i < saved.size(); ++i)
            EXPECT_NEAR (restored[i], saved[i], 1.0e-6f) << a.getParameters()[(int) i]->getName (64);
    }
}

TEST_F (Vst2Host, StateChunkIsTheSettingsXml)
{
    for (const auto currentProgramOnly : { false, true })
    {
        SCOPED_TRACE (currentProgramOnly ? "program chunk" : "bank chunk");
        const StateChunk chunk (plugin->getChunk (currentProgramOnly));
        ASSERT_NE (chunk.getXml(), nullptr) << chunk.getError();
        EXPECT_EQ (chunk.getXml()->getTagName(), "Murmel_SETTINGS");
        EXPECT_EQ (chunk.getXml()->getStringAttribute ("Version"), "1.1.2");
    }
}

TEST_F (Vst2Host, StateChunkCarriesEveryParameterValue)
{
    moveEveryParameter (plugin->getInstance());
    auto* mix = plugin->findParameter ("Mix");
    ASSERT_NE (mix, nullptr);
    mix->setValue (0.3f);

    const StateChunk chunk (plugin->getChunk());
    ASSERT_NE (chunk.getXml(), nullptr) << chunk.getError();

    for (auto* p : plugin->getInstance().getParameters())
    {
        const auto attribute = p->getName (64).removeCharacters (" ");
        SCOPED_TRACE (attribute.toStdString());
        ASSERT_TRUE (chunk.getXml()->hasAttribute (attribute));
        EXPECT_NEAR (chunk.getXml()->getDoubleAttribute (attribute), p->getValue(), 1.0e-6);
    }
}

//==============================================================================
// Host-state round trips. A host has no way to set the preset path, the save
// counter or the lock list other than a state chunk, so these tests take a chunk
// the plug-in wrote, edit those attributes and hand it back.
namespace
{
struct HostState
{
    juce::String preset;
    int counter = 0;
    juce::String locks;
};

/** The settings element the plug-in saves right now (which counts as a save). */
std::unique_ptr<juce::XmlElement> savedElement (LoadedVst2Plugin& plugin, bool currentProgramOnly)
{
    const StateChunk chunk (plugin.getChunk (currentProgramOnly));
    EXPECT_NE (chunk.getXml(), nullptr) << chunk.getError();
    return chunk.getXml() != nullptr ? std::make_unique<juce::XmlElement> (*chunk.getXml()) : nullptr;
}

juce::MemoryBlock encodeWithHostState (juce::XmlElement element, const HostState& state)
{
    element.setAttribute ("Preset", state.preset);
    element.setAttribute ("Parameter", state.counter);
    element.setAttribute ("ParameterLock", state.locks);
    return StateChunk::encode (element);
}

/** A saved chunk as a whole: its name, exactly the attributes the plug-in writes
    in their order, every parameter value as the host reads it, and the host state. */
::testing::AssertionResult chunkHolds (const StateChunk& chunk, LoadedVst2Plugin& plugin, const HostState& expected)
{
    const auto* xml = chunk.getXml();

    if (xml == nullptr)
        return ::testing::AssertionFailure() << "chunk does not decode: " << chunk.getError();

    if (xml->getTagName() != "Murmel_SETTINGS")
        return ::testing::AssertionFailure() << "root element " << xml->getTagName();

    auto expectedNames = productParameterNames();
    expectedNames.addArray ({ "Version", "Preset", "Parameter", "ParameterLock" });
    juce::StringArray names;

    for (int i = 0; i < xml->getNumAttributes(); ++i)
        names.add (xml->getAttributeName (i));

    if (names != expectedNames)
        return ::testing::AssertionFailure() << "attributes " << names.joinIntoString (",");

    for (const auto& name : productParameterNames())
    {
        auto* p = plugin.findParameter (name);

        if (p == nullptr)
            return ::testing::AssertionFailure() << "the host sees no parameter " << name;

        if ((float) xml->getDoubleAttribute (name) != p->getValue())
            return ::testing::AssertionFailure() << name << " saved as " << xml->getStringAttribute (name)
                                                 << ", the host reads " << p->getValue();
    }

    const std::pair<const char*, juce::String> texts[] = {
        { "Version", "1.1.2" },
        { "Preset", expected.preset },
        { "Parameter", juce::String (expected.counter) },
        { "ParameterLock", expected.locks },
    };

    for (const auto& [name, text] : texts)
        if (xml->getStringAttribute (name) != text)
            return ::testing::AssertionFailure() << name << " is \"" << xml->getStringAttribute (name)
                                                 << "\", expected \"" << text << "\"";

    return ::testing::AssertionSuccess();
}

/** Every parameter away from its default, set through the host interface. */
std::vector<float> setNonDefaultValues (LoadedVst2Plugin& plugin)
{
    moveEveryParameter (plugin.getInstance());

    if (auto* balance = plugin.findParameter ("Balance"))
        balance->setValue (0.3f);

    if (auto* mix = plugin.findParameter ("Mix"))
        mix->setValue (0.7f);

    return parameterValues (plugin.getInstance());
}

/** The element with every parameter attribute at the opposite end from the
    given values (legal for switches and choices too). */
juce::XmlElement withOppositeValues (juce::XmlElement element, const std::vector<float>& values)
{
    for (int i = 0; i < productParameterNames().size(); ++i)
        element.setAttribute (productParameterNames()[i], values[(size_t) i] >= 0.5f ? 0.0 : 1.0);

    return element;
}

const HostState presetWithLocks { "/presets/My Sound.qnp", 41, "Mix|Balance" };

class Vst2HostStateRoundTrip : public Vst2Host,
                               public ::testing::WithParamInterface<bool>
{
};
} // namespace

TEST_P (Vst2HostStateRoundTrip, HostStateSurvivesSaveRestoreSave)
{
    const auto programOnly = GetParam();
    auto& first = plugin->getInstance();
    const auto values = setNonDefaultValues (*plugin);
    ASSERT_EQ (values.size(), (size_t) productParameterNames().size());

    auto element = savedElement (*plugin, programOnly);
    ASSERT_NE (element, nullptr);
    const auto injected = encodeWithHostState (*element, presetWithLocks);

    // The values have to come back from the chunk: move every one away first.
    moveEveryParameter (first);
    ASSERT_NE (parameterValues (first), values);
    plugin->setChunk (injected.getData(), injected.getSize(), programOnly);
    ASSERT_EQ (parameterValues (first), values);

    const StateChunk firstSave (plugin->getChunk (programOnly));
    EXPECT_TRUE (chunkHolds (firstSave, *plugin, { presetWithLocks.preset, 42, presetWithLocks.locks }));

    auto fresh = loadPlugin();
    ASSERT_NE (fresh, nullptr);
    auto& second = fresh->getInstance();
    second.prepareToPlay (sampleRate, maxBlockSize);

    // Every value has to travel: none of them is already where the state puts it.
    const auto untouched = parameterValues (second);
    ASSERT_EQ (untouched.size(), values.size());

    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_NE (untouched[i], values[i]) << productParameterNames()[(int) i];

    fresh->setChunk (firstSave.getData().getData(), firstSave.getData().getSize(), programOnly);
    EXPECT_EQ (parameterValues (second), values);

    const StateChunk secondSave (fresh->getChunk (programOnly));
    EXPECT_TRUE (chunkHolds (secondSave, *fresh, { presetWithLocks.preset, 43, presetWithLocks.locks }));

    if (firstSave.getXml() != nullptr && secondSave.getXml() != nullptr)
        for (const auto& name : productParameterNames())
            EXPECT_EQ (secondSave.getXml()->getStringAttribute (name), firstSave.getXml()->getStringAttribute (name)) << name;
}

INSTANTIATE_TEST_SUITE_P (Chunks, Vst2HostStateRoundTrip, ::testing::Bool(),
                          [] (const auto& info) { return std::string (info.param ? "ProgramChunk" : "BankChunk"); });

TEST_F (Vst2Host, ForeignStateChangesNothing)
{
    auto& instance = plugin->getInstance();
    const auto values = setNonDefaultValues (*plugin);
    auto element = savedElement (*plugin, false);
    ASSERT_NE (element, nullptr);
    const auto baseline = encodeWithHostState (*element, presetWithLocks);

    struct Case
    {
        const char* tag;
        bool hasHostState;
        bool appliesValues;
    };

    // The product's own name in other letter case is still the product's element.
    const Case cases[] = {
        { "Other_SETTINGS", true, false },
        { "Other_SETTINGS", false, false },
        { "MURMEL_settings", true, true },
        { "MURMEL_settings", false, true },
    };

    const HostState other { "/other/Preset.qnp", 7, "Pitch" };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tag) + (c.hasHostState ? " with" : " without") + " host state");
        plugin->setChunk (baseline.getData(), baseline.getSize());
        ASSERT_EQ (parameterValues (instance), values);

        auto foreign = withOppositeValues (*element, values);
        foreign.setTagName (c.tag);
        juce::MemoryBlock chunk;

        if (c.hasHostState)
        {
            chunk = encodeWithHostState (foreign, other);
        }
        else
        {
            for (const auto* name : { "Preset", "Parameter", "ParameterLock" })
                foreign.removeAttribute (name);

            chunk = StateChunk::encode (foreign);
        }

        plugin->setChunk (chunk.getData(), chunk.getSize());
        const auto after = parameterValues (instance);

        for (size_t i = 0; i < values.size(); ++i)
        {
            const auto expected = c.appliesValues ? (values[i] >= 0.5f ? 0.0f : 1.0f) : values[i];
            EXPECT_EQ (after[i], expected) << productParameterNames()[(int) i];
        }

        // Another element is ignored whole: the next chunk carries the baseline's preset,
        // counter and locks, so saving after a refused restore changes no project. The
        // product's own element takes the host state it carries (absent: an empty path,
        // counter 0, no locks).
        const auto expectedState = ! c.appliesValues ? HostState { presetWithLocks.preset, presetWithLocks.counter + 1, presetWithLocks.locks }
                                 : c.hasHostState    ? HostState { other.preset, other.counter + 1, other.locks }
                                                     : HostState { "", 1, "" };
        EXPECT_TRUE (chunkHolds (StateChunk (plugin->getChunk()), *plugin, expectedState));
    }
}

TEST_F (Vst2Host, LockedParametersAreStillRestoredFromHostState)
{
    auto& instance = plugin->getInstance();
    const auto values = setNonDefaultValues (*plugin);
    auto element = savedElement (*plugin, false);
    ASSERT_NE (element, nullptr);

    // Mix and Balance are locked from here on (the values come back from the chunk) ...
    const auto locking = encodeWithHostState (*element, presetWithLocks);
    moveEveryParameter (instance);
    ASSERT_NE (parameterValues (instance), values);
    plugin->setChunk (locking.getData(), locking.getSize());
    ASSERT_EQ (parameterValues (instance), values);

    // ... and a later state still sets them, and the power switch, like the rest.
    const auto next = encodeWithHostState (withOppositeValues (*element, values), presetWithLocks);
    plugin->setChunk (next.getData(), next.getSize());
    const auto after = parameterValues (instance);

    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ (after[i], values[i] >= 0.5f ? 0.0f : 1.0f) << productParameterNames()[(int) i];

    EXPECT_TRUE (chunkHolds (StateChunk (plugin->getChunk()), *plugin, { presetWithLocks.preset, 42, presetWithLocks.locks }));
}

TEST_P (Vst2HostStateRoundTrip, PreviousReleaseStateWithPathsThatAreNotUtf8RestoresEverything)
{
    // The state the previous release saved for a preset in a folder whose name is not UTF-8,
    // as JUCE writes it (the folder's bytes become references XML forbids; the unit tests
    // check these bytes against JUCE's writer): every value, the preset path's bytes, the
    // lock list and the counter come back.
    const auto programOnly = GetParam();
    const auto bytes = PreviousReleaseState::bytes();
    const juce::MemoryBlock chunk (bytes.data(), bytes.size());

    for (const auto& [name, value] : PreviousReleaseState::values)
    {
        auto* parameter = plugin->findParameter (name);
        ASSERT_NE (parameter, nullptr) << name;
        ASSERT_NE (parameter->getValue(), (float) value) << name << " is already where the state puts it";
    }

    plugin->setChunk (chunk.getData(), chunk.getSize(), programOnly);

    for (const auto& [name, value] : PreviousReleaseState::values)
        EXPECT_EQ (plugin->findParameter (name)->getValue(), (float) value) << name;

    const StateChunk saved (plugin->getChunk (programOnly));
    ASSERT_NE (saved.getXml(), nullptr) << saved.getError();
    EXPECT_EQ (std::string (saved.getXml()->getStringAttribute ("Preset").toRawUTF8()), PreviousReleaseState::presetPath);
    EXPECT_EQ (saved.getXml()->getStringAttribute ("ParameterLock"), juce::String (PreviousReleaseState::locks));
    EXPECT_EQ (saved.getXml()->getStringAttribute ("Parameter"), "42");
}

//==============================================================================
TEST_F (Vst2Host, HostileStateChunksDoNotHurt)
{
    auto& instance = plugin->getInstance();
    const auto defaults = parameterValues (instance);

    // A well-formed chunk with every parameter moved: the reference that
    // truncations are cut from, and the state that must still load at the end.
    moveEveryParameter (instance);
    auto element = juce::XmlElement ("Murmel_SETTINGS");

    for (auto* p : instance.getParameters())
        element.setAttribute (p->getName (64).removeCharacters (" "), (double) p->getValue());

    element.setAttribute ("Version", "1.1.2");
    const auto goodChunk = StateChunk::encode (element);
    const auto moved = parameterValues (instance);

    std::vector<juce::MemoryBlock> hostile;
    std::vector<juce::MemoryBlock> outOfRange;

    // Every truncation of a good chunk, and of what the plug-in writes itself.
    for (const auto& source : { goodChunk, plugin->getChunk() })
        for (size_t n = 1; n < source.getSize(); ++n)
            hostile.emplace_back (source.getData(), n);

    // Random bytes, with and without the binary XML magic in front.
    juce::Random random (42);

    for (const auto size : { 1, 3, 4, 7, 8, 9, 16, 100, 4096, 65536 })
    {
        juce::MemoryBlock block ((size_t) size);

        for (size_t i = 0; i < block.getSize(); ++i)
            block[i] = (char) random.nextInt (256);

        hostile.push_back (block);

        if (size > 8)
        {
            // The random size field stays.
            const auto magic = juce::ByteOrder::swapIfBigEndian (StateChunk::magic);
            block.copyFrom (&magic, 0, 4);
            hostile.push_back (block);
        }
    }

    // A header announcing far more text than the chunk holds.
    {
        auto lying = goodChunk;
        const auto huge = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x7fffffff);
        lying.copyFrom (&huge, 4, 4);
        hostile.push_back (lying);
    }

    // Well-formed XML with unusable values.
    for (const auto* value : { "nan", "inf", "-inf", "1e300", "-1e300", "abc", "", "-3", "7" })
    {
        auto bad = element;

        for (auto* p : instance.getParameters())
            bad.setAttribute (p->getName (64).removeCharacters (" "), value);

        (juce::String (value) == "-3" || juce::String (value) == "7" ? outOfRange : hostile).push_back (StateChunk::encode (bad));
    }

    for (const auto& block : hostile)
    {
        plugin->setChunk (block.getData(), block.getSize());
        ASSERT_TRUE (parametersAreSane (instance, true)) << "after a hostile chunk of " << block.getSize() << " bytes";
    }

    for (const auto& block : outOfRange)
    {
        plugin->setChunk (block.getData(), block.getSize());
        ASSERT_TRUE (parametersAreSane (instance, false));
        EXPECT_TRUE (processAndCheck (instance, 2, 2, { 256 }, 1024));
    }

    EXPECT_TRUE (processAndCheck (instance, 2, 2, { 256 }, 2048));

    // Still restores a good state afterwards.
    for (auto* p : instance.getParameters())
        p->setValue (p->getDefaultValue());

    plugin->setChunk (goodChunk.getData(), goodChunk.getSize());
    const auto restored = parameterValues (instance);
    ASSERT_EQ (restored.size(), moved.size());

    for (size_t i = 0; i < moved.size(); ++i)
        EXPECT_NEAR (restored[i], moved[i], 1.0e-6f);

    // Another product's element changes no value.
    auto foreign = element;
    foreign.setTagName ("Other_SETTINGS");

    for (auto* p : instance.getParameters())
        foreign.setAttribute (p->getName (64).removeCharacters (" "), 0.5);

    const auto foreignChunk = StateChunk::encode (foreign);
    plugin->setChunk (foreignChunk.getData(), foreignChunk.getSize());
    EXPECT_EQ (parameterValues (instance), restored);
    EXPECT_NE (restored, defaults);
}

//==============================================================================
TEST_F (Vst2Host, StereoBlocksOfEverySizeStayFinite)
{
    const auto counts = plugin->prepareWithLayout (2, 2, sampleRate, maxBlockSize);
    ASSERT_EQ (counts.ins, 2);
    ASSERT_EQ (counts.outs, 2);

    EXPECT_TRUE (processAndCheck (plugin->getInstance(), 2, 2, { 1, 2, 17, 64, 256, 441, 1000, 1024 }, 3 * 44100));
}

namespace
{
/** The output for a signal with both channels equal, in mid/side mode, cut into blocks of
    the given sizes. The side is then 0, so the randomly seeded grains add nothing and the
    output is fixed by the input. The mode switch runs during a second of silence first. */
juce::AudioBuffer<float> midSideOutputForEqualChannels (juce::AudioPluginInstance& instance,
                                                        const std::vector<int>& blockSizes, int totalSamples)
{
    auto* midSide = instance.getParameters()[0];
    midSide->setValue (1.0f);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> silence (2, 441);

    for (int i = 0; i < 100; ++i)
    {
        silence.clear();
        instance.processBlock (silence, midi);
    }

    juce::AudioBuffer<float> signal (2, totalSamples);
    juce::Random noise (99);
    fillSignal (signal, 1, 0, noise);
    signal.copyFrom (1, 0, signal, 0, 0, totalSamples);

    size_t next = 0;

    for (int start = 0; start < totalSamples;)
    {
        const auto n = juce::jmin (blockSizes[next++ % blockSizes.size()], totalSamples - start);
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, n);
        instance.processBlock (block, midi);
        start += n;
    }

    return signal;
}
} // namespace

TEST_F (Vst2Host, OutputDoesNotDependOnTheBlockSizes)
{
    auto second = loadPlugin();
    ASSERT_NE (second, nullptr);
    ASSERT_EQ (plugin->prepareWithLayout (2, 2, sampleRate, maxBlockSize).outs, 2);
    ASSERT_EQ (second->prepareWithLayout (2, 2, sampleRate, maxBlockSize).outs, 2);

    const auto mixed = midSideOutputForEqualChannels (plugin->getInstance(), { 1, 2, 17, 64, 256, 441, 1000, 1024 }, 2 * 44100);
    const auto even = midSideOutputForEqualChannels (second->getInstance(), { 512 }, 2 * 44100);

    EXPECT_GT (mixed.getMagnitude (0, 0, mixed.getNumSamples()), 0.01f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < mixed.getNumSamples(); ++i)
            ASSERT_EQ (mixed.getSample (ch, i), even.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

class Vst2HostMono : public Vst2Host,
                     public ::testing::WithParamInterface<int>
{
};

TEST_P (Vst2HostMono, MonoInputLayoutsProcess)
{
    const auto numOuts = GetParam();
    const auto counts = plugin->prepareWithLayout (1, numOuts, sampleRate, maxBlockSize);
    ASSERT_TRUE (counts.ins == 1 && counts.outs == numOuts)
        << "the plug-in refused 1 -> " << numOuts << " (it reports " << counts.ins << " -> " << counts.outs << ")";

    EXPECT_TRUE (processAndCheck (plugin->getInstance(), 1, numOuts, { 1, 64, 333, 1024 }, 2 * 44100));

    // Back to stereo on the same instance.
    const auto stereo = plugin->prepareWithLayout (2, 2, sampleRate, maxBlockSize);
    EXPECT_EQ (stereo.ins, 2);
    EXPECT_EQ (stereo.outs, 2);
    EXPECT_TRUE (processAndCheck (plugin->getInstance(), 2, 2, { 512 }, 8192));
}

INSTANTIATE_TEST_SUITE_P (Layouts, Vst2HostMono, ::testing::Values (1, 2),
                          [] (const auto& info) { return "1to" + std::to_string (info.param); });

TEST_F (Vst2Host, RefusesTwoInOneOut)
{
    const auto counts = plugin->prepareWithLayout (2, 1, sampleRate, maxBlockSize);
    EXPECT_FALSE (counts.ins == 2 && counts.outs == 1);

    // Whatever the host asked for, the plug-in keeps a layout it processes.
    plugin->getInstance().prepareToPlay (sampleRate, maxBlockSize);
    EXPECT_TRUE (processAndCheck (plugin->getInstance(), 2, 2, { 256 }, 4096));
}

namespace
{
bool outputDiffersFromInput (juce::AudioPluginInstance& instance, juce::int64 start);
}

TEST_F (Vst2Host, EveryParameterCombinationStaysFinite)
{
    auto& instance = plugin->getInstance();
    ASSERT_EQ (plugin->prepareWithLayout (2, 2, sampleRate, maxBlockSize).outs, 2);

    auto* midSide = plugin->findParameter ("MidSide");
    auto* diffusion = plugin->findParameter ("Diffusion");
    auto* pitch = plugin->findParameter ("Pitch");
    auto* balance = plugin->findParameter ("Balance");
    auto* mix = plugin->findParameter ("Mix");
    ASSERT_TRUE (midSide && diffusion && pitch && balance && mix);

    for (auto ms : { 0.0f, 1.0f })
        for (auto df : { 0.0f, 1.0f })
            for (auto pt : { 0.0f, 0.5f, 1.0f })
                for (auto bm : { 0.0f, 0.5f, 1.0f })
                {
                    midSide->setValue (ms);
                    diffusion->setValue (df);
                    pitch->setValue (pt);
                    balance->setValue (bm);
                    mix->setValue (1.0f - bm);
                    ASSERT_TRUE (processAndCheck (instance, 2, 2, { 128, 500 }, 8192))
                        << "MidSide " << ms << " Diffusion " << df << " Pitch " << pt << " Balance " << bm;

                    // Fully dry, whatever else is set, the input passes bit for bit.
                    if (bm == 1.0f)
                        EXPECT_FALSE (outputDiffersFromInput (instance, 50000))
                            << "MidSide " << ms << " Diffusion " << df << " Pitch " << pt;
                }
}

namespace
{
/** Processes a few blocks of the test signal and tells whether any output
    sample differed from its input. */
bool outputDiffersFromInput (juce::AudioPluginInstance& instance, juce::int64 start)
{
    juce::Random noise (7);
    juce::MidiBuffer midi;
    bool differs = false;

    for (int block = 0; block < 8; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        fillSignal (buffer, 2, start + block * 512, noise);
        const juce::AudioBuffer<float> input (buffer);
        instance.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                differs = differs || buffer.getSample (ch, i) != input.getSample (ch, i);
    }

    return differs;
}
} // namespace

TEST_F (Vst2Host, PowerSwitchesBetweenEffectAndUntouchedInput)
{
    auto& instance = plugin->getInstance();
    ASSERT_EQ (plugin->prepareWithLayout (2, 2, sampleRate, maxBlockSize).outs, 2);
    ASSERT_TRUE (processAndCheck (instance, 2, 2, { 512 }, 8192));

    // Power on (the default) with the default fully wet mix: the effect is heard.
    EXPECT_TRUE (outputDiffersFromInput (instance, 100000));

    auto* power = plugin->findParameter ("Bypass");
    ASSERT_NE (power, nullptr);
    power->setValue (0.0f);

    // Once the 20 ms crossfade has run, blocks come back bit for bit.
    ASSERT_TRUE (processAndCheck (instance, 2, 2, { 512 }, 8192));
    EXPECT_FALSE (outputDiffersFromInput (instance, 200000));

    power->setValue (1.0f);
    ASSERT_TRUE (processAndCheck (instance, 2, 2, { 512 }, 8192));
    EXPECT_TRUE (outputDiffersFromInput (instance, 300000));
}

//==============================================================================
TEST (Vst2HostLifecycle, LoadsProcessesAndUnloadsRepeatedly)
{
    // Each round releases the last instance, so the host unloads the library and
    // loads it afresh: threads the plug-in started must be gone by then.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        auto a = loadPlugin();
        auto b = loadPlugin();
        ASSERT_TRUE (a != nullptr && b != nullptr);

        a->getInstance().prepareToPlay (sampleRate, maxBlockSize);
        b->getInstance().prepareToPlay (sampleRate / 2, maxBlockSize / 4);
        EXPECT_TRUE (processAndCheck (a->getInstance(), 2, 2, { 1024 }, 8192));
        EXPECT_TRUE (processAndCheck (b->getInstance(), 2, 2, { 256 }, 4096));
    }
}

//==============================================================================
namespace
{
// Counts the host's effEditIdle calls while it lives, passing every call on. The plug-in
// runs its editor's waiting messages in them, so once two more have come, whatever an
// earlier change queued for the editor has run.
class EditIdleCounter
{
public:
    explicit EditIdleCounter (vst2::AEffect& effectToWatch) : effect (effectToWatch)
    {
        passedOn = effect.dispatcher;
        calls = 0;
        effect.dispatcher = counting;
    }

    ~EditIdleCounter() { effect.dispatcher = passedOn; }

    EditIdleCounter (const EditIdleCounter&) = delete;
    EditIdleCounter& operator= (const EditIdleCounter&) = delete;

    // Runs the host's messages until `more` idle calls have come; false if they never did.
    bool pumpUntilIdled (int more = 2) const
    {
        const int target = calls.load() + more;
        return pumpMessagesUntil ([target] { return calls.load() >= target; });
    }

private:
    static vst2::t_fstPtrInt counting (vst2::AEffect* e, int opcode, int index, vst2::t_fstPtrInt value, void* const ptr, float opt)
    {
        if (opcode == vst2::effEditIdle)
            ++calls;

        return passedOn (e, opcode, index, value, ptr, opt);
    }

    static inline std::atomic<int> calls { 0 };
    static inline vst2::AEffectDispatcherProc passedOn = nullptr;
    vst2::AEffect& effect;
};

// The size of the plug-in's own open editor, as it answers the host (effEditGetRect).
juce::Point<int> pluginEditorSize (vst2::AEffect& effect)
{
    vst2::ERect* rect = nullptr;
    effect.dispatcher (&effect, vst2::effEditGetRect, 0, 0, &rect, 0.0f);

    if (rect == nullptr)
        return {};

    return { rect->right - rect->left, rect->bottom - rect->top };
}

} // namespace

// The product's editor, opened through JUCE's VST2 hosting (effEditOpen into a window of the
// host's own), resized and closed ten times.
TEST_F (Vst2Host, EditorOpensResizesAndClosesInAHostWindow)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no X display";

    auto& instance = plugin->getInstance();
    ASSERT_TRUE (instance.hasEditor());
    const EditIdleCounter idles (plugin->getEffect());

    for (int round = 0; round < 10; ++round)
    {
        juce::Component hostWindow;
        hostWindow.setSize (600, 500);
        hostWindow.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        hostWindow.setVisible (true);

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << round;
        hostWindow.addAndMakeVisible (*editor);
        ASSERT_TRUE (idles.pumpUntilIdled()) << round << ": the host never called the open editor's idle";

        EXPECT_EQ (editor->getWidth(), 480) << round;
        EXPECT_EQ (editor->getHeight(), 460) << round;

        if (round == 0)
        {
            // A resize by the host reaches the plug-in's editor (through the X server, so
            // only some idle calls later), which takes a size of its ratio as it stands.
            // The editor is closed only once the plug-in has the size back: the next
            // opening takes whatever size the plug-in had last.
            editor->setSize (240, 230);
            EXPECT_TRUE (pumpMessagesUntil ([&] { return pluginEditorSize (plugin->getEffect()) == juce::Point<int> (240, 230); }))
                << "the plug-in's editor is " << pluginEditorSize (plugin->getEffect()).toString();
            EXPECT_EQ (editor->getWidth(), 240);
            EXPECT_EQ (editor->getHeight(), 230);
            editor->setSize (480, 460);
            EXPECT_TRUE (pumpMessagesUntil ([&] { return pluginEditorSize (plugin->getEffect()) == juce::Point<int> (480, 460); }))
                << "the plug-in's editor is " << pluginEditorSize (plugin->getEffect()).toString();
        }

        hostWindow.removeChildComponent (editor.get());
        editor.reset();
        ASSERT_TRUE (pumpPendingMessages()) << round;
    }
}

// A VST2 host sizes the editor by resizing the editor's X window, often as soon as it has
// opened it. JUCE's first paint of a window sends the window its component's size once more,
// so a first paint that came after such a resize, before the editor had read it, put the old
// size back while the host kept the new one (seen on busy machines). The editor is painted
// before effEditOpen returns, so that step is done before the host can resize: the window
// shows the editor (not black) with no idle call yet, and a resize right then is kept.
TEST_F (Vst2Host, EditorIsPaintedBeforeOpeningReturnsSoAHostResizeIsKept)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no X display";

    auto& instance = plugin->getInstance();
    const EditIdleCounter idles (plugin->getEffect());

    juce::Component hostWindow;
    hostWindow.setSize (600, 500);
    hostWindow.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    hostWindow.setVisible (true);

    // The window manager maps the host's window in its own time; what is drawn into a window
    // not on screen is lost.
    const auto hostHandle = (unsigned long) (juce::pointer_sized_uint) hostWindow.getWindowHandle();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return PluginWindowProbe::isViewable (hostHandle); }));

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    hostWindow.addAndMakeVisible (*editor); // opens the plug-in's editor in the host's window

    // Read before any idle call reaches the plug-in.
    const auto pluginWindow = PluginWindowProbe::onlyChild (hostHandle);
    ASSERT_NE (pluginWindow, 0ul) << "the plug-in's window inside the host's";
    EXPECT_GT (PluginWindowProbe::paintedShare (pluginWindow, 480, 460), 0.5) << "the editor's window is still unpainted";

    editor->setSize (240, 230);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return pluginEditorSize (plugin->getEffect()) == juce::Point<int> (240, 230); }))
        << "the plug-in's editor is " << pluginEditorSize (plugin->getEffect()).toString();

    // Long enough for every timer of the editor's opening (its repaints among them).
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE (idles.pumpUntilIdled());

    EXPECT_EQ (pluginEditorSize (plugin->getEffect()), juce::Point<int> (240, 230));

    hostWindow.removeChildComponent (editor.get());
    editor.reset();
}

//==============================================================================
// Chunks whose text hurts JUCE's parser (too deep, endless, recursive entities) or nests
// deeper than the plug-in reads, each otherwise a state that would move every value and
// the host attributes: the host survives, and values and host state stay.
TEST_F (Vst2Host, StateDocumentsThatHurtTheParserChangeNothing)
{
    auto& instance = plugin->getInstance();
    const auto values = setNonDefaultValues (*plugin);
    auto element = savedElement (*plugin, false);
    ASSERT_NE (element, nullptr);
    const auto own = encodeWithHostState (*element, presetWithLocks);
    plugin->setChunk (own.getData(), own.getSize());
    ASSERT_EQ (parameterValues (instance), values);

    const std::string attributes = "MidSide=\"0\" Diffusion=\"0\" Pitch=\"1\" Balance=\"0.01\" Mix=\"0.01\" Bypass=\"0\" "
                                   "Preset=\"/hostile.qnp\" Parameter=\"7\" ParameterLock=\"Pitch\"";

    for (const auto& doc : hostileDocuments ("Murmel_SETTINGS", attributes))
    {
        SCOPED_TRACE (doc.what);
        juce::MemoryOutputStream chunk;
        chunk.writeInt ((int) StateChunk::magic);
        chunk.writeInt ((int) doc.text.size());
        chunk.write (doc.text.data(), doc.text.size());
        chunk.writeByte (0);

        plugin->setChunk (chunk.getData(), chunk.getDataSize());
        EXPECT_EQ (parameterValues (instance), values);
    }

    EXPECT_TRUE (chunkHolds (StateChunk (plugin->getChunk()), *plugin, { presetWithLocks.preset, 42, presetWithLocks.locks }));
}

//==============================================================================
// Texts the host hands over (effString2Parameter, effSetProgramName, effCanDo) that are not
// UTF-8, or longer than the plug-in takes, are refused before JUCE's client makes a string of
// them (its conversion writes past the string it sized for a cut-off or overlong sequence):
// every call answers 0 and no value or name changes. Valid texts still work.
TEST_F (Vst2Host, HostTextThatIsNotUtf8OrTooLongIsRefused)
{
    auto& instance = plugin->getInstance();
    const auto values = setNonDefaultValues (*plugin);
    const auto programName = plugin->dispatchForString (vst2::effGetProgramName);
    const int numParameters = productParameterNames().size();
    ASSERT_EQ (instance.getParameters().size(), numParameters);

    for (const auto& row : refusedHostTexts())
    {
        SCOPED_TRACE (row.what);
        const GuardedText text (row.bytes, ! row.unterminated);
        ASSERT_NE (text.get(), nullptr);

        for (int index = 0; index < numParameters; ++index)
            EXPECT_EQ (plugin->dispatch (vst2::effString2Parameter, index, 0, text.get()), 0) << index;

        EXPECT_EQ (plugin->dispatch (vst2::effSetProgramName, 0, 0, text.get()), 0);
        EXPECT_EQ (plugin->dispatch (vst2::effCanDo, 0, 0, text.get()), 0);
        EXPECT_EQ (parameterValues (instance), values);
        EXPECT_EQ (plugin->dispatchForString (vst2::effGetProgramName), programName);
    }

    // No text at all: JUCE would read the missing text as empty (a value of 0) or crash.
    for (int index = 0; index < numParameters; ++index)
        EXPECT_EQ (plugin->dispatch (vst2::effString2Parameter, index, 0, nullptr), 0);

    EXPECT_EQ (plugin->dispatch (vst2::effSetProgramName, 0, 0, nullptr), 0);
    EXPECT_EQ (plugin->dispatch (vst2::effCanDo, 0, 0, nullptr), 0);
    EXPECT_EQ (parameterValues (instance), values);

    // Valid texts set their parameter, each at the end of a readable page.
    for (const auto& row : acceptedHostTexts())
    {
        SCOPED_TRACE (std::string (row.parameter) + ": " + row.what);
        const GuardedText text (row.bytes);
        const auto index = productParameterNames().indexOf (row.parameter);
        ASSERT_GE (index, 0);
        EXPECT_EQ (plugin->dispatch (vst2::effString2Parameter, index, 0, text.get()), 1);
        EXPECT_NEAR (instance.getParameters()[index]->getValue(), row.normalised, 1e-6);
    }

    // The product has one program without a name, which a host's name does not change.
    const GuardedText name ("Gr\xc3\xb6\xc3\x9f" "e Halle");
    EXPECT_EQ (plugin->dispatch (vst2::effSetProgramName, 0, 0, name.get()), 0);
    EXPECT_EQ (plugin->dispatchForString (vst2::effGetProgramName), programName);

    // The can-do words are still answered.
    struct CanDo { const char* word; juce::pointer_sized_int answer; };

    for (const auto& c : { CanDo { "bypass", 1 }, CanDo { "receiveVstTimeInfo", 1 },
                           CanDo { "receiveVstEvents", -1 }, CanDo { "hasCockosExtensions", (juce::int32) 0xbeef0000 } })
    {
        const GuardedText word (c.word);
        EXPECT_EQ (plugin->dispatch (vst2::effCanDo, 0, 0, word.get()), c.answer) << c.word;
    }
}

// What the check keeps from JUCE's handlers of a program name and a can-do word: the name is
// made a juce::String by strlen, which runs on past a text without its zero (here into the
// unreadable page after it), and the word goes to strcmp, which faults on no text at all. Each
// call is made in a child process, so that such a fault fails its row rather than ending the
// run. The other refused texts are not here: these two handlers show nothing of them (the one
// program takes no name; JUCE answers a word it does not know with 0, as the check does).
TEST_F (Vst2Host, ProgramNameAndCanDoTextsJuceWouldMisreadAreRefused)
{
    // A fork is enough: the calls take no lock, and the child ends as soon as they answer.
    const auto style = GTEST_FLAG_GET (death_test_style);
    GTEST_FLAG_SET (death_test_style, "fast");

    struct Row { std::string what; int opcode; std::unique_ptr<GuardedText> text; };
    std::vector<Row> rows;

    for (const auto& row : refusedHostTexts())
        if (row.unterminated)
            rows.push_back ({ "program name, " + row.what, vst2::effSetProgramName, std::make_unique<GuardedText> (row.bytes, false) });

    ASSERT_FALSE (rows.empty());
    rows.push_back ({ "can-do word, no text at all", vst2::effCanDo, nullptr });

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        char* const text = row.text != nullptr ? row.text->get() : nullptr;
        ASSERT_TRUE (row.text == nullptr || text != nullptr);
        EXPECT_EXIT (std::_Exit (plugin->dispatch (row.opcode, 0, 0, text) == 0 ? 0 : 1), ::testing::ExitedWithCode (0), "");
    }

    GTEST_FLAG_SET (death_test_style, style);
}

// Both entry points a host may look up hand out the checking dispatcher: JUCE's own main is
// still in the file (made weak), so a mistake in the renaming would show here.
TEST (Vst2HostEntry, BothEntryPointsCheckHostText)
{
    auto* library = dlopen (HostTestEnvironment::pluginFile().getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();

    using Entry = vst2::AEffect* (*) (vst2::audioMasterCallback);
    const auto host = [] (vst2::AEffect*, int opcode, int, vst2::t_fstPtrInt, void*, float) -> vst2::t_fstPtrInt
    {
        return opcode == vst2::audioMasterVersion ? 2400 : 0;
    };

    const auto mix = productParameterNames().indexOf ("Mix");
    const GuardedText bad ("0.5\x80" + std::string (200, '7'));
    const GuardedText good ("25");

    for (const char* name : { "VSTPluginMain", "main" })
    {
        SCOPED_TRACE (name);
        const auto entry = reinterpret_cast<Entry> (dlsym (library, name));
        ASSERT_NE (entry, nullptr);
        auto* effect = entry (host);
        ASSERT_NE (effect, nullptr);
        ASSERT_EQ (effect->magic, vst2::kEffectMagic);
        effect->dispatcher (effect, vst2::effOpen, 0, 0, nullptr, 0.0f);

        effect->setParameter (effect, mix, 0.6f);
        EXPECT_EQ (effect->dispatcher (effect, vst2::effString2Parameter, mix, 0, bad.get(), 0.0f), 0);
        EXPECT_FLOAT_EQ (effect->getParameter (effect, mix), 0.6f);
        EXPECT_EQ (effect->dispatcher (effect, vst2::effString2Parameter, mix, 0, good.get(), 0.0f), 1);
        EXPECT_FLOAT_EQ (effect->getParameter (effect, mix), 0.25f);

        effect->dispatcher (effect, vst2::effClose, 0, 0, nullptr, 0.0f);
    }

    dlclose (library);
}
