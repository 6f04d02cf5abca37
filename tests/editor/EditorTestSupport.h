/*
 * Fixture for the editor tests: SetUp makes a processor through the plug-in's factory, openEditor
 * asks it for an editor the fixture owns, and TearDown deletes that editor before the processor.
 */
#pragma once

#include <gtest/gtest.h>

#include "MessagePump.h"
#include "MurmelEditor.h"
#include "MurmelPluginWindow.h"
#include "MurmelProcessor.h"

#include <memory>

/** A processor made by the plug-in's factory and its editor. */
struct EditorFixture : public ::testing::Test
{
    void SetUp() override
    {
        plugin.reset (createPluginProcessor());
        processor = dynamic_cast<MurmelProcessor*> (plugin.get());
        ASSERT_NE (processor, nullptr);
    }

    void TearDown() override
    {
        /* A JUCE editor refers to its processor, so it must go first. */
        editor.reset();
        plugin.reset();
    }

    MurmelEditor& openEditor()
    {
        /* The new editor is made before any open one is deleted. */
        editor.reset (dynamic_cast<MurmelEditor*> (processor->createEditor()));
        return *editor;
    }

    MurmelPluginWindow& window() { return *editor->getWindow(); }

    juce::File settingsFile() const { return juce::File (processor->settings.getProductSettingsFile()); }

    std::unique_ptr<juce::AudioProcessor> plugin;
    MurmelProcessor* processor = nullptr;
    std::unique_ptr<MurmelEditor> editor;
};
