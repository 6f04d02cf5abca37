/*
 * Wraps one plug-in, created from a factory or passed in already created. initialise calls init
 * and queries the params, audio ports, state and latency extensions, which later helpers check for
 * null. Parameters are found by name by listing every info and changed through a one-event flush.
 * State round-trips through the memory streams, activate pairs activation with start_processing,
 * and process wraps caller buffers in a clap_process_t while advancing steadyTime.
 */
#include "ClapPluginInstance.h"

#include "ClapMemoryInStream.h"
#include "ClapMemoryOutStream.h"

ClapPluginInstance::ClapPluginInstance (const clap_plugin_factory_t* factory, ClapTestHost& hostToUse, const char* pluginId)
    : host (hostToUse)
{
    if (factory == nullptr)
        return;

    plugin = factory->create_plugin (factory, host.get(), pluginId);
    initialise();
}

ClapPluginInstance::ClapPluginInstance (const clap_plugin_t* created, ClapTestHost& hostToUse)
    : host (hostToUse), plugin (created)
{
    initialise();
}

void ClapPluginInstance::initialise()
{
    if (plugin == nullptr)
        return;

    // If init fails, no extension is queried.
    initialised = plugin->init (plugin);

    if (! initialised)
        return;

    params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
    audioPorts = static_cast<const clap_plugin_audio_ports_t*> (plugin->get_extension (plugin, CLAP_EXT_AUDIO_PORTS));
    state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
    latency = static_cast<const clap_plugin_latency_t*> (plugin->get_extension (plugin, CLAP_EXT_LATENCY));
}

ClapPluginInstance::~ClapPluginInstance()
{
    if (plugin == nullptr)
        return;

    // Processing is stopped and the plug-in deactivated before destroy.
    deactivate();
    plugin->destroy (plugin);
}

std::vector<ClapPluginInstance::Param> ClapPluginInstance::listParams() const
{
    std::vector<Param> result;

    if (params == nullptr)
        return result;

    const auto count = params->count (plugin);

    for (std::uint32_t i = 0; i < count; ++i)
    {
        clap_param_info_t info {};

        // Indexes whose get_info fails are skipped, so the result can be shorter than count.
        if (! params->get_info (plugin, i, &info))
            continue;

        Param p;
        p.id = info.id;
        p.name = info.name;
        p.flags = info.flags;
        p.minValue = info.min_value;
        p.maxValue = info.max_value;
        p.defaultValue = info.default_value;
        result.push_back (p);
    }

    return result;
}

clap_id ClapPluginInstance::idOf (const std::string& name) const
{
    // Returns the first name match; every call queries all parameter infos again.
    for (auto& p : listParams())
        if (p.name == name)
            return p.id;

    return CLAP_INVALID_ID;
}

double ClapPluginInstance::value (clap_id id) const
{
    double v = -12345.0;

    // The same -12345.0 covers both a missing params extension and a failed get_value.
    if (params == nullptr || ! params->get_value (plugin, id, &v))
        return -12345.0;

    return v;
}

std::vector<double> ClapPluginInstance::allValues() const
{
    std::vector<double> result;

    for (auto& p : listParams())
        result.push_back (value (p.id));

    return result;
}

void ClapPluginInstance::flush (const ClapInputEventList& in, ClapOutputEventList& out)
{
    if (params != nullptr)
        params->flush (plugin, in.get(), out.get());
}

bool ClapPluginInstance::setValue (const std::string& name, double plainValue)
{
    const auto id = idOf (name);

    if (id == CLAP_INVALID_ID)
        return false;

    // The single event arrives at time 0; anything the plug-in pushes back is dropped with out.
    // true means only that the name was found.
    ClapInputEventList in;
    ClapOutputEventList out;
    in.addParamValue (id, plainValue);
    flush (in, out);
    return true;
}

std::vector<std::uint8_t> ClapPluginInstance::saveState()
{
    ClapMemoryOutStream stream;

    // A failed save or a missing state extension yields an empty vector, as does a successful save
    // of zero bytes.
    if (state == nullptr || ! state->save (plugin, stream.get()))
        return {};

    return stream.data;
}

bool ClapPluginInstance::loadState (const std::vector<std::uint8_t>& bytes, std::uint64_t chunkSize)
{
    ClapMemoryInStream stream (bytes, chunkSize);
    return state != nullptr && state->load (plugin, stream.get());
}

bool ClapPluginInstance::activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames)
{
    // A full deactivate runs first, so activate is never called on an already active plug-in.
    if (active)
        deactivate();

    active = plugin->activate (plugin, sampleRate, minFrames, maxFrames);

    if (active)
    {
        ClapTestHost::inAudioCall = true;
        processing = plugin->start_processing (plugin);
        ClapTestHost::inAudioCall = false;
    }

    // A failed start_processing leaves the plug-in active until deactivate.
    return active && processing;
}

void ClapPluginInstance::deactivate()
{
    // Reverses activate: stop_processing comes before deactivate.
    if (processing)
    {
        ClapTestHost::inAudioCall = true;
        plugin->stop_processing (plugin);
        ClapTestHost::inAudioCall = false;
        processing = false;
    }

    if (active)
    {
        plugin->deactivate (plugin);
        active = false;
    }
}

clap_process_status ClapPluginInstance::process (std::uint32_t frames,
                                                 float** inputs, std::uint32_t inputChannels,
                                                 float** outputs, std::uint32_t outputChannels,
                                                 const ClapInputEventList* in, ClapOutputEventList* out)
{
    // Used when the caller passes null, so in_events and out_events always point to a list.
    ClapInputEventList noInput;
    ClapOutputEventList noOutput;

    clap_audio_buffer_t inputBuffer {};
    inputBuffer.data32 = inputs;
    inputBuffer.channel_count = inputChannels;

    clap_audio_buffer_t outputBuffer {};
    outputBuffer.data32 = outputs;
    outputBuffer.channel_count = outputChannels;

    clap_process_t process {};
    process.steady_time = steadyTime;
    process.frames_count = frames;
    process.transport = nullptr;
    // All channels share one port; a null buffer array gives that side zero ports.
    process.audio_inputs = inputs != nullptr ? &inputBuffer : nullptr;
    process.audio_inputs_count = inputs != nullptr ? 1 : 0;
    process.audio_outputs = outputs != nullptr ? &outputBuffer : nullptr;
    process.audio_outputs_count = outputs != nullptr ? 1 : 0;
    process.in_events = (in != nullptr ? in : &noInput)->get();
    process.out_events = (out != nullptr ? out : &noOutput)->get();

    ClapTestHost::inAudioCall = true;
    const auto status = plugin->process (plugin, &process);
    ClapTestHost::inAudioCall = false;

    // After a 64-frame call, the next call's steady_time is 64 higher.
    steadyTime += frames;
    return status;
}
