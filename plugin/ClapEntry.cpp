// The CLAP entry point of the plug-in: clap_entry and the plug-in factory that
// creates ClapPluginWrapper instances around the processor that the code linked
// with it makes (the product's, or a test processor's).

#include "ClapPluginWrapper.h"

#include "clap/plugin-factory.h"
#include "clap/plugin-features.h"

#include <cstring>
#include <memory>

#ifndef MURMEL_CLAP_PLUGIN_ID
 #define MURMEL_CLAP_PLUGIN_ID "com." JucePlugin_Manufacturer "." JucePlugin_Name
#endif

#ifndef MURMEL_CLAP_PLUGIN_NAME
 #define MURMEL_CLAP_PLUGIN_NAME JucePlugin_Name
#endif

// Defined by the processor code this entry layer is linked with.
juce::AudioProcessor* createPluginProcessor();

namespace
{
const char* features[] = { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, nullptr };

// The headers in use are 1.1.1, whose ABI matches 1.2.0 for all that is used here.
constexpr clap_version_t reportedClapVersion { 1, 2, 0 };

const clap_plugin_descriptor_t descriptor {
    reportedClapVersion,
    MURMEL_CLAP_PLUGIN_ID,
    MURMEL_CLAP_PLUGIN_NAME,
    JucePlugin_Manufacturer,
    "",                                 // url
    JucePlugin_ManufacturerWebsite,     // manual_url
    JucePlugin_ManufacturerWebsite,     // support_url
    JucePlugin_VersionString,
    "",                                 // description
    features
};

std::uint32_t getPluginCount (const clap_plugin_factory_t*)
{
    return 1;
}

const clap_plugin_descriptor_t* getPluginDescriptor (const clap_plugin_factory_t*, std::uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}

const clap_plugin_t* createPlugin (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId)
{
    if (host == nullptr || pluginId == nullptr || std::strcmp (pluginId, descriptor.id) != 0)
        return nullptr;

    try
    {
        auto wrapper = std::make_unique<ClapPluginWrapper> (host, &descriptor, &createPluginProcessor);

        if (! wrapper->hasProcessor())
            return nullptr;

        return wrapper.release()->getClapPlugin();
    }
    catch (...)
    {
        return nullptr;
    }
}

const clap_plugin_factory_t pluginFactory { getPluginCount, getPluginDescriptor, createPlugin };

bool entryInit (const char*)
{
    return true;
}

void entryDeinit()
{
}

const void* entryGetFactory (const char* factoryId)
{
    if (factoryId != nullptr && std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) == 0)
        return &pluginFactory;

    return nullptr;
}
} // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry {
    reportedClapVersion,
    entryInit,
    entryDeinit,
    entryGetFactory
};
