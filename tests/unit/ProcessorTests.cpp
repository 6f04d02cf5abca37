/*
 * Unit tests for the processor built by makeProcessor, covering which bus layouts it accepts, its
 * fixed answers to the host, its parameter list and defaults, the parametersChanged flag, and the
 * UI preferences it reads from settings files. Each test builds its own processor. The preference
 * tests write their settings files first and only then construct the processor, because the values
 * are checked right after construction.
 */
#include <gtest/gtest.h>

#include "TestProcessor.h"

namespace
{
    // Maps a channel count to a set: zero gives a disabled bus, and any other count gives the
    // canonical set with that many channels.
    juce::AudioChannelSet channels (int n)
    {
        return n == 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::canonicalChannelSet (n);
    }
}

TEST (Processor, AcceptsOnlyMonoAndStereoLayouts)
{
    auto p = makeProcessor();

    struct Row { int ins, outs; bool accepted; };
    // Only three pairs are accepted: mono in with mono or stereo out, and stereo in with stereo
    // out. Stereo to mono, a disabled bus on either side, three outputs and six channels are all
    // rejected.
    const Row rows[] = { { 1, 1, true }, { 1, 2, true }, { 2, 2, true },
                         { 2, 1, false }, { 0, 2, false }, { 2, 0, false }, { 1, 3, false }, { 6, 6, false } };

    for (const auto& row : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channels (row.ins));
        layout.outputBuses.add (channels (row.outs));
        // Streaming the counts names the failing row in the failure message.
        EXPECT_EQ (p->checkBusesLayoutSupported (layout), row.accepted) << row.ins << " -> " << row.outs;
    }

    // This layout has no input bus at all, which is a different case from the disabled input bus
    // in the table.
    juce::AudioProcessor::BusesLayout noInputBus;
    noInputBus.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_FALSE (p->checkBusesLayoutSupported (noInputBus));

    // Only channel counts matter, not the kind of set.
    juce::AudioProcessor::BusesLayout discrete;
    discrete.inputBuses.add (juce::AudioChannelSet::discreteChannels (2));
    discrete.outputBuses.add (juce::AudioChannelSet::discreteChannels (2));
    EXPECT_TRUE (p->checkBusesLayoutSupported (discrete));
}

TEST (Processor, FixedAnswers)
{
    auto p = makeProcessor();
    EXPECT_EQ (p->getName(), "Murmel");
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_FALSE (p->isMidiEffect());
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_EQ (p->getProgramName (0), "");
    // The processor as constructed has stereo buses on both sides.
    EXPECT_EQ (p->getTotalNumInputChannels(), 2);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p->guiRefreshIntervalMs, 55);

    // Until a preset is loaded or saved the current preset is "Init", a name and not a
    // path: it leads to no file, and the host state carries it as is.
    EXPECT_EQ (p->getCurrentPresetPath(), "Init");
    EXPECT_FALSE (juce::File::isAbsolutePath (p->getCurrentPresetPath()));
    juce::MemoryBlock state;
    p->getStateInformation (state);
    // The state block is binary XML, so it is decoded before its attributes are read.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("Preset"), "Init");
}

TEST (Processor, ParametersInOrderWithDefaults)
{
    auto p = makeProcessor();
    const auto& params = p->getParameters();
    ASSERT_EQ (params.size(), 6);

    struct Row { const char* id; float value; const char* text; int steps; };
    // 2147483647 is the step count JUCE reports for continuous parameters, so Balance and Mix are
    // continuous. Pitch has three steps, and its default 0.5 lands on the middle one, shown as
    // "OFF".
    const Row rows[] = { { "MidSide", 0.0f, "off", 2 },      { "Diffusion", 0.0f, "SMALL", 2 },
                         { "Pitch", 0.5f, "OFF", 3 },        { "Balance", 0.5f, "50%", 2147483647 },
                         { "Mix", 1.0f, "100%", 2147483647 }, { "Bypass", 1.0f, "on", 2 } };

    for (int i = 0; i < 6; ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), rows[i].id);
        // Each parameter's display name, cut to at most 50 characters, equals its ID.
        EXPECT_EQ (params[i]->getName (50), rows[i].id);
        EXPECT_FLOAT_EQ (params[i]->getValue(), rows[i].value) << rows[i].id;
        EXPECT_FLOAT_EQ (params[i]->getDefaultValue(), rows[i].value) << rows[i].id;
        EXPECT_EQ (params[i]->getCurrentValueAsText(), rows[i].text) << rows[i].id;
        EXPECT_EQ (params[i]->getNumSteps(), rows[i].steps) << rows[i].id;
        EXPECT_TRUE (params[i]->isAutomatable()) << rows[i].id;
    }

    // The processor's own parameter pointers must be the very objects in the host list, at the
    // same positions.
    EXPECT_EQ (p->midSide, params[0]);
    EXPECT_EQ (p->diffusion, params[1]);
    EXPECT_EQ (p->pitch, params[2]);
    EXPECT_EQ (p->balance, params[3]);
    EXPECT_EQ (p->mix, params[4]);
    EXPECT_EQ (p->bypass, params[5]);
}

TEST (Processor, EveryParameterChangeRaisesTheFlag)
{
    auto p = makeProcessor();
    EXPECT_TRUE (p->parametersChanged.load()); // the first block applies every parameter

    // Preparing consumes the flag, so the loop below can see each change raise it again.
    p->prepareToPlay (48000.0, 64);
    EXPECT_FALSE (p->parametersChanged.load());

    for (auto* parameter : p->getParameters())
    {
        // Clearing the flag before each call tests every parameter on its own.
        p->parametersChanged = false;
        parameter->setValueNotifyingHost (parameter->getValue()); // even an unchanged value
        EXPECT_TRUE (p->parametersChanged.load()) << parameter->getName (50);
    }
}

TEST (Processor, UiPreferencesAreReadAndClamped)
{
    struct Row { const char* windowSize; const char* brightness; const char* contrast; double scale; float b; float c; };
    // A null entry leaves that key out of the file, which gives the defaults 1.0, 0 and 0. Scale
    // is clamped to 0.5 through 2.0 and both levels to -0.5 through 0.5. For example, "0.3"
    // becomes 0.5, "3.0" becomes 2.0 and "-0.9" becomes -0.5.
    const Row rows[] = {
        { nullptr, nullptr, nullptr, 1.0, 0.0f, 0.0f },
        { "0.3", "0.8", "-0.9", 0.5, 0.5f, -0.5f },
        { "3.0", "-0.9", "0.25", 2.0, -0.5f, 0.25f },
        { "1.5", "0.1", "0", 1.5, 0.1f, 0.0f },
    };

    for (const auto& row : rows)
    {
        {
            // The inner scope saves and destroys the settings object before the processor reads
            // the files.
            vorlan::PluginSettings settings ("Murmel", "Quenlow");
            // Deleting the file keeps keys from an earlier row out of a row that leaves them
            // unset.
            juce::File (settings.getProductSettingsFile()).deleteFile();
            settings.loadProductSettings (true);

            if (row.windowSize != nullptr) settings.setProductString ("WindowSize", row.windowSize, false);
            if (row.brightness != nullptr) settings.setProductString ("Brightness", row.brightness, false);
            if (row.contrast != nullptr)   settings.setProductString ("Contrast", row.contrast, false);

            settings.saveProductSettings();
            // A global QN-LHMouse of 1 must turn on leftHandedMouse, while accelerateGui stays off
            // because nothing sets it.
            settings.loadGlobalSettings (true);
            settings.setGlobalInt ("QN-LHMouse", 1, false);
            settings.saveGlobalSettings();
        }

        auto p = makeProcessor();
        EXPECT_DOUBLE_EQ (p->uiScale, row.scale);
        EXPECT_FLOAT_EQ (p->brightness, row.b);
        EXPECT_FLOAT_EQ (p->contrast, row.c);
        EXPECT_TRUE (p->leftHandedMouse);
        EXPECT_FALSE (p->accelerateGui);
    }
}

TEST (Processor, UiPreferencesThatAreNotFiniteTakeTheDefault)
{
    // NaN passes any clamp, so a settings file holding "nan" once made the editor's scale
    // NaN; infinities are no setting either. Huge finite values are clamped as usual.
    struct Row { const char* stored; double scale; float level; };
    // Non-finite strings fall back to the defaults 1.0 and 0. Finite ones are clamped: "1e300"
    // gives 2.0 and 0.5, and "-0.25" gives a scale of 0.5 but a level of -0.25.
    const Row rows[] = {
        { "nan", 1.0, 0.0f },
        { "NaN", 1.0, 0.0f },
        { "inf", 1.0, 0.0f },
        { "-inf", 1.0, 0.0f },
        { "1e400", 1.0, 0.0f },   // beyond a double: reads as infinite
        { "1e300", 2.0, 0.5f },
        { "-1e300", 0.5, -0.5f },
        { "0.75", 0.75, 0.5f },
        { "-0.25", 0.5, -0.25f },
    };

    for (const auto& row : rows)
    {
        // Any failure in this iteration is labelled with the stored string.
        SCOPED_TRACE (row.stored);

        {
            vorlan::PluginSettings settings ("Murmel", "Quenlow");
            // The file is not deleted here because every row overwrites all three keys.
            settings.loadProductSettings (true);
            settings.setProductString ("WindowSize", row.stored, false);
            settings.setProductString ("Brightness", row.stored, false);
            settings.setProductString ("Contrast", row.stored, false);
            ASSERT_TRUE (settings.saveProductSettings());
        }

        auto p = makeProcessor();
        EXPECT_DOUBLE_EQ (p->uiScale, row.scale);
        EXPECT_FLOAT_EQ (p->brightness, row.level);
        EXPECT_FLOAT_EQ (p->contrast, row.level);
    }
}
