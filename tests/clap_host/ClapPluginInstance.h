#pragma once

#include "ClapInputEventList.h"
#include "ClapOutputEventList.h"
#include "ClapTestHost.h"

#include "clap/plugin-factory.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"

#include <cstdint>
#include <string>
#include <vector>

// One created plug-in instance with the extensions the harness drives;
// deactivates and destroys it when it goes.
class ClapPluginInstance
{
public:
    struct Param
    {
        clap_id id = CLAP_INVALID_ID;
        std::string name;
        std::uint32_t flags = 0;
        double minValue = 0.0, maxValue = 0.0, defaultValue = 0.0;
    };

    ClapPluginInstance (const clap_plugin_factory_t* factory, ClapTestHost& host,
                        const char* pluginId = "com.Quenlow.Murmel");

    // Takes over a plug-in that create_plugin made (on any thread) and inits it here.
    ClapPluginInstance (const clap_plugin_t* created, ClapTestHost& host);
    ~ClapPluginInstance();

    ClapPluginInstance (const ClapPluginInstance&) = delete;
    ClapPluginInstance& operator= (const ClapPluginInstance&) = delete;

    bool isValid() const { return plugin != nullptr && initialised; }
    const clap_plugin_t* get() const { return plugin; }

    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_audio_ports_t* audioPorts = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_latency_t* latency = nullptr;

    std::vector<Param> listParams() const;
    clap_id idOf (const std::string& name) const; // CLAP_INVALID_ID when absent
    double value (clap_id id) const;
    std::vector<double> allValues() const;        // in parameter order

    void flush (const ClapInputEventList& in, ClapOutputEventList& out);
    bool setValue (const std::string& name, double plainValue);

    std::vector<std::uint8_t> saveState();
    bool loadState (const std::vector<std::uint8_t>& bytes, std::uint64_t chunkSize = UINT64_MAX);

    bool activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();

    // One process call on 32-bit buffers (null channel arrays give zero ports).
    clap_process_status process (std::uint32_t frames,
                                 float** inputs, std::uint32_t inputChannels,
                                 float** outputs, std::uint32_t outputChannels,
                                 const ClapInputEventList* in = nullptr,
                                 ClapOutputEventList* out = nullptr);

private:
    void initialise();

    ClapTestHost& host;
    const clap_plugin_t* plugin = nullptr;
    bool initialised = false;
    bool active = false;
    bool processing = false;
    std::int64_t steadyTime = 0;
};
