#pragma once

#include "ClapHostOptions.h"
#include "ClapPluginInstance.h"
#include "ClapTestHost.h"
#include "LoadedClapPlugin.h"

#include <gtest/gtest.h>

#include <memory>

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
