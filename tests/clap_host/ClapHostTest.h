#pragma once

#include "ClapHostOptions.h"
#include "ClapPluginInstance.h"
#include "ClapTestHost.h"
#include "LoadedClapPlugin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

// The channel shapes a host may hand to process: counts of the first input and output
// port, and whether the output buffers are the input buffers.
struct ClapBlockShape
{
    const char* what;
    std::uint32_t inputs, outputs;
    bool inPlace;
};

inline constexpr ClapBlockShape clapBlockShapes[] = {
    { "stereo in place", 2, 2, true },
    { "stereo out of place", 2, 2, false },
    { "mono to mono", 1, 1, false },
    { "mono to mono in place", 1, 1, true },
    { "mono to stereo", 1, 2, false },
    { "stereo to mono", 2, 1, false },
};

// Loads the plug-in library afresh for every test and creates instances from it.
class ClapHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library = std::make_unique<LoadedClapPlugin> (libraryPath());
        ASSERT_TRUE (library->isLoaded()) << libraryPath() << ": " << library->getError();
        factory = library->getFactory();
        ASSERT_NE (factory, nullptr);
    }

    void TearDown() override
    {
        library.reset();
    }

    virtual const std::string& libraryPath() const { return clapPluginPath(); }

    std::unique_ptr<ClapPluginInstance> createInstance (ClapTestHost& host)
    {
        auto instance = std::make_unique<ClapPluginInstance> (factory, host, pluginId);
        EXPECT_TRUE (instance->isValid());
        return instance;
    }

    std::unique_ptr<LoadedClapPlugin> library;
    const clap_plugin_factory_t* factory = nullptr;
    const char* pluginId = "com.Quenlow.Murmel";
};

// The same entry layer around the GUI test plug-in's processor, which has the product's
// parameters but reports a state load's values to the host in gestures. The product
// restores silently, so this is how the host tests make the plug-in's own changes reach
// the entry layer's change queue.
class ClapReportingPluginTest : public ClapHostTest
{
protected:
    ClapReportingPluginTest() { pluginId = "com.Quenlow.MurmelGuiTest"; }

    const std::string& libraryPath() const override { return clapGuiTestPluginPath(); }
};
