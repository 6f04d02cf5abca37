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
        library = std::make_unique<LoadedClapPlugin> (clapPluginPath());
        ASSERT_TRUE (library->isLoaded()) << clapPluginPath() << ": " << library->getError();
        factory = library->getFactory();
        ASSERT_NE (factory, nullptr);
    }

    void TearDown() override
    {
        library.reset();
    }

    std::unique_ptr<ClapPluginInstance> createInstance (ClapTestHost& host)
    {
        auto instance = std::make_unique<ClapPluginInstance> (factory, host);
        EXPECT_TRUE (instance->isValid());
        return instance;
    }

    std::unique_ptr<LoadedClapPlugin> library;
    const clap_plugin_factory_t* factory = nullptr;
};
