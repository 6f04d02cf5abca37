/*
 * Adapts a JUCE AudioProcessor to the CLAP plug-in ABI. Callbacks turns each C entry point back
 * into a member call through plugin_data, and getExtension hands out static tables for audio
 * ports, params, state and latency, plus the editor's. Parameters get hashed ids that stay stable
 * and are kept sorted for binary search; discrete ones are shown to the host as step indices. Host
 * values come in through applyInputEvents, while plug-in side changes go from the listener
 * callbacks into a lock-free queue and leave through emitOutputEvents during process or a flush.
 * Audio runs in slices of at most sliceFrames under the processor's callback lock.
 */
#include "ClapPluginWrapper.h"
#include "ClapGuiExtension.h"
#include "Utf8Text.h"
#include "VorlanProcessor.h"
#include "XmlReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

//==============================================================================
struct ClapPluginWrapper::Callbacks
{
    static ClapPluginWrapper& self (const clap_plugin_t* plugin) noexcept
    {
        // plugin_data is set to this in the constructor, so every callback reaches the wrapper
        // that owns this clap_plugin_t.
        return *static_cast<ClapPluginWrapper*> (plugin->plugin_data);
    }

    static bool init (const clap_plugin_t* p)                     { return self (p).init(); }
    // The host's destroy call ends the wrapper's life; the destructor then deactivates and
    // detaches the listeners.
    static void destroy (const clap_plugin_t* p)                  { delete &self (p); }
    static bool activate (const clap_plugin_t* p, double rate, std::uint32_t minFrames, std::uint32_t maxFrames)
    {
        return self (p).activate (rate, minFrames, maxFrames);
    }
    static void deactivate (const clap_plugin_t* p)               { self (p).deactivate(); }
    static bool startProcessing (const clap_plugin_t* p)          { return self (p).startProcessing(); }
    static void stopProcessing (const clap_plugin_t* p)           { self (p).stopProcessing(); }
    static void reset (const clap_plugin_t* p)                    { self (p).reset(); }
    static clap_process_status process (const clap_plugin_t* p, const clap_process_t* process)
    {
        return self (p).process (process);
    }
    static const void* getExtension (const clap_plugin_t* p, const char* id) { return self (p).getExtension (id); }
    // The host calls this on its main thread, where asking for a parameter flush is allowed.
    static void onMainThread (const clap_plugin_t* p)             { self (p).requestFlushIfIdle(); }

    static std::uint32_t audioPortCount (const clap_plugin_t* p, bool isInput)
    {
        return self (p).audioPortCount (isInput);
    }
    static bool audioPortGet (const clap_plugin_t* p, std::uint32_t index, bool isInput, clap_audio_port_info_t* info)
    {
        return self (p).audioPortInfo (index, isInput, info);
    }

    static std::uint32_t paramCount (const clap_plugin_t* p)      { return self (p).paramCount(); }
    static bool paramInfo (const clap_plugin_t* p, std::uint32_t index, clap_param_info_t* info)
    {
        return self (p).paramInfo (index, info);
    }
    static bool paramValue (const clap_plugin_t* p, clap_id id, double* value) { return self (p).paramValue (id, value); }
    static bool paramValueToText (const clap_plugin_t* p, clap_id id, double value, char* display, std::uint32_t size)
    {
        return self (p).paramValueToText (id, value, display, size);
    }
    static bool paramTextToValue (const clap_plugin_t* p, clap_id id, const char* display, double* value)
    {
        return self (p).paramTextToValue (id, display, value);
    }
    static void paramsFlush (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
    {
        self (p).paramsFlush (in, out);
    }

    static bool stateSave (const clap_plugin_t* p, const clap_ostream_t* stream) { return self (p).saveState (stream); }
    static bool stateLoad (const clap_plugin_t* p, const clap_istream_t* stream) { return self (p).loadState (stream); }

    static std::uint32_t latencyGet (const clap_plugin_t* p)      { return self (p).latency(); }

    // Static constexpr tables live for the whole program, so getExtension can hand their addresses
    // to the host.
    static constexpr clap_plugin_audio_ports_t audioPorts { audioPortCount, audioPortGet };
    static constexpr clap_plugin_params_t params { paramCount, paramInfo, paramValue,
                                                   paramValueToText, paramTextToValue, paramsFlush };
    static constexpr clap_plugin_state_t state { stateSave, stateLoad };
    static constexpr clap_plugin_latency_t latency { latencyGet };
};

//==============================================================================
ClapPluginWrapper::ClapPluginWrapper (const clap_host_t* hostToUse,
                                      const clap_plugin_descriptor_t* descriptor,
                                      ProcessorFactory createProcessor)
    : host (hostToUse)
{
    plugin.desc = descriptor;
    plugin.plugin_data = this;
    plugin.init = Callbacks::init;
    plugin.destroy = Callbacks::destroy;
    plugin.activate = Callbacks::activate;
    plugin.deactivate = Callbacks::deactivate;
    plugin.start_processing = Callbacks::startProcessing;
    plugin.stop_processing = Callbacks::stopProcessing;
    plugin.reset = Callbacks::reset;
    plugin.process = Callbacks::process;
    plugin.get_extension = Callbacks::getExtension;
    plugin.on_main_thread = Callbacks::onMainThread;

    if (createProcessor != nullptr)
        processor.reset (createProcessor());

    // With no processor, the wrapper keeps empty slot tables and registers no listener.
    if (processor == nullptr)
        return;

    buildParamSlots();

    // Listening to every slot's parameter is what drives parameterValueChanged and
    // parameterGestureChanged, and through them the output queue.
    for (auto& slot : slots)
        slot.parameter->addListener (this);
}

ClapPluginWrapper::~ClapPluginWrapper()
{
    if (active)
        deactivate();

    // Listeners go before the processor so that no parameter can call back into a wrapper that is
    // being torn down.
    for (auto& slot : slots)
        slot.parameter->removeListener (this);

    // The editor goes before its processor.
    gui.reset();
    processor.reset();
}

//==============================================================================
clap_id ClapPluginWrapper::makeParamId (const juce::String& parameterIdText) noexcept
{
    // The JUCE string hash, read as unsigned, becomes the id, so the same id text gives the same
    // id on every run.
    return (clap_id) (std::uint32_t) parameterIdText.hashCode();
}

void ClapPluginWrapper::buildParamSlots()
{
    const auto& parameters = processor->getParameters();
    slots.reserve ((size_t) parameters.size());

    for (int index = 0; index < parameters.size(); ++index)
    {
        auto* parameter = parameters[index];

        if (parameter == nullptr)
            continue;

        // A parameter without an explicit id falls back to its index as id text.
        juce::String idText = juce::String (index);

        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            idText = withId->paramID;

        // Ids must be unique and valid; a clash is resolved the same way every
        // time, so the ids stay stable as long as the parameter list does.
        auto id = makeParamId (idText);

        // Example: if the hash of "gain" equals CLAP_INVALID_ID or is already used by an earlier
        // slot, "gain#1" is tried, then "gain#2", and so on until an unused id comes out.
        for (int attempt = 1; id == CLAP_INVALID_ID
                              || std::any_of (slots.begin(), slots.end(), [id] (const ParamSlot& s) { return s.id == id; });
             ++attempt)
            id = makeParamId (idText + "#" + juce::String (attempt));

        ParamSlot slot;
        slot.parameter = parameter;
        slot.id = id;

        // Hosts read a stepped value as an integer (truncated), so a discrete
        // parameter is exposed as its step index rather than as 0..1.
        if (parameter->isDiscrete())
        {
            const auto steps = parameter->getNumSteps();

            // Step counts outside 2..65536 leave steps at 0, so such a parameter is shown as
            // continuous 0..1.
            if (steps >= 2 && steps <= 65536)
                slot.steps = steps;
        }

        slots.push_back (slot);
    }

    // slotOrderById holds slot indices sorted by id for findSlotIndex, while slots keeps the
    // processor's order, which listener indices and output events use.
    slotOrderById.resize (slots.size());

    for (size_t i = 0; i < slots.size(); ++i)
        slotOrderById[i] = (int) i;

    std::sort (slotOrderById.begin(), slotOrderById.end(),
               [this] (int a, int b) { return slots[(size_t) a].id < slots[(size_t) b].id; });

    // These per-slot flags are sized once here, so the audio thread never has to allocate them.
    hostSetThisCall.assign (slots.size(), 0);
    gestureOpenForHost.assign (slots.size(), 0);
}

int ClapPluginWrapper::findSlotIndex (clap_id id) const noexcept
{
    // lower_bound over the sorted index list gives a logarithmic lookup; -1 stands for an unknown
    // id.
    auto it = std::lower_bound (slotOrderById.begin(), slotOrderById.end(), id,
                                [this] (int slotIndex, clap_id value) { return slots[(size_t) slotIndex].id < value; });

    if (it == slotOrderById.end() || slots[(size_t) *it].id != id)
        return -1;

    return *it;
}

const ClapPluginWrapper::ParamSlot* ClapPluginWrapper::findSlot (clap_id id) const noexcept
{
    const auto index = findSlotIndex (id);
    return index >= 0 ? &slots[(size_t) index] : nullptr;
}

double ClapPluginWrapper::toPlain (const ParamSlot& slot, double normalised) noexcept
{
    // A NaN or infinite value is taken as 0 before the clamp.
    if (! std::isfinite (normalised))
        normalised = 0.0;

    normalised = juce::jlimit (0.0, 1.0, normalised);

    // Example with 5 steps: a normalised 0.6 gives round(0.6 * 4) = round(2.4) = 2.
    if (slot.steps > 0)
        return std::round (normalised * (slot.steps - 1));

    return normalised;
}

double ClapPluginWrapper::toNormalised (const ParamSlot& slot, double plain) noexcept
{
    // This is the inverse of toPlain: plain 2 of 5 steps gives 2 / 4 = 0.5, and values out of
    // range are clamped rather than refused.
    if (slot.steps > 0)
        plain /= (double) (slot.steps - 1);

    return juce::jlimit (0.0, 1.0, plain);
}

//==============================================================================
bool ClapPluginWrapper::init()
{
    // The thread that runs init is the fallback for isMainThread when the host offers no
    // thread-check extension.
    mainThreadId = std::this_thread::get_id();

    if (host != nullptr && host->get_extension != nullptr)
    {
        // If the host has no params extension, hostParams stays null and requestFlushIfIdle never
        // asks for a flush.
        hostParams = static_cast<const clap_host_params_t*> (host->get_extension (host, CLAP_EXT_PARAMS));
        hostThreadCheck = static_cast<const clap_host_thread_check_t*> (host->get_extension (host, CLAP_EXT_THREAD_CHECK));
    }

    // The editor changes parameters on the main thread, inside the host's fd and timer
    // calls, where no processor lock is held: a host that is not processing is asked for
    // a flush from there.
    if (gui == nullptr && processor->hasEditor())
        gui = std::make_unique<ClapGuiExtension> (host, *processor, [this] { requestFlushIfIdle(); });

    return true;
}

bool ClapPluginWrapper::activate (double sampleRate, std::uint32_t, std::uint32_t maxFrames)
{
    // Activating again with new settings first releases the old preparation.
    if (active)
        deactivate();

    // The negated comparison also rejects a NaN sample rate.
    if (! (sampleRate > 0.0) || maxFrames == 0)
        return false;

    // process cuts host blocks larger than this, so the processor and scratch are prepared for at
    // most sliceFrames frames.
    sliceFrames = std::min (maxFrames, maxSliceFrames);
    processorInputs = processor->getTotalNumInputChannels();
    processorOutputs = processor->getTotalNumOutputChannels();
    // scratch must hold the wider side of the layout, and at least one channel so that setSize
    // gets a usable count.
    processorChannels = std::max (processorInputs, processorOutputs);

    try
    {
        scratch.setSize (std::max (1, processorChannels), (int) sliceFrames);
        scratch.clear();
        processor->setRateAndBufferSizeDetails (sampleRate, (int) sliceFrames);
        processor->prepareToPlay (sampleRate, (int) sliceFrames);
    }
    catch (...)
    {
        // Exceptions must not cross into the host's C code, so a throwing prepare makes activation
        // fail with active still false.
        return false;
    }

    active = true;
    return true;
}

void ClapPluginWrapper::deactivate()
{
    if (! active)
        return;

    // Deactivation also ends processing, so requestFlushIfIdle may ask for flushes again.
    processing = false;
    active = false;
    processor->releaseResources();
}

bool ClapPluginWrapper::startProcessing()
{
    processing = true;
    return true;
}

void ClapPluginWrapper::stopProcessing()
{
    processing = false;
}

void ClapPluginWrapper::reset()
{
    // Taking the callback lock keeps reset from running while processSlice is inside processBlock.
    const juce::ScopedLock lock (processor->getCallbackLock());
    processor->reset();
}

const void* ClapPluginWrapper::getExtension (const char* id) const
{
    if (id == nullptr)
        return nullptr;

    if (std::strcmp (id, CLAP_EXT_AUDIO_PORTS) == 0) return &Callbacks::audioPorts;
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)      return &Callbacks::params;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)       return &Callbacks::state;
    if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)     return &Callbacks::latency;

    // The editor's extensions are offered only when init created an editor.
    if (gui != nullptr)
        return ClapGuiExtension::getExtension (id);

    return nullptr;
}

//==============================================================================
std::uint32_t ClapPluginWrapper::audioPortCount (bool isInput) const
{
    // Only the main bus is offered; the processor's layout has no others.
    return processor->getBusCount (isInput) > 0 ? 1u : 0u;
}

bool ClapPluginWrapper::audioPortInfo (std::uint32_t index, bool isInput, clap_audio_port_info_t* info) const
{
    if (info == nullptr || index != 0 || processor->getBusCount (isInput) == 0)
        return false;

    const auto channels = processor->getChannelCountOfBus (isInput, 0);

    std::memset (info, 0, sizeof (*info));
    info->id = 0;
    processor->getBus (isInput, 0)->getName().copyToUTF8 (info->name, sizeof (info->name));
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = (std::uint32_t) std::max (0, channels);
    // Layouts other than mono or stereo report no port type.
    info->port_type = channels == 1 ? CLAP_PORT_MONO : (channels == 2 ? CLAP_PORT_STEREO : nullptr);
    // When there is a bus on the other side, the port pairs with port 0 there for in-place
    // processing; otherwise it has no pair.
    info->in_place_pair = processor->getBusCount (! isInput) > 0 ? 0 : CLAP_INVALID_ID;
    return true;
}

//==============================================================================
std::uint32_t ClapPluginWrapper::paramCount() const
{
    return (std::uint32_t) slots.size();
}

bool ClapPluginWrapper::paramInfo (std::uint32_t index, clap_param_info_t* info) const
{
    if (info == nullptr || index >= slots.size())
        return false;

    const auto& slot = slots[index];
    auto* parameter = slot.parameter;

    std::memset (info, 0, sizeof (*info));
    info->id = slot.id;

    // "Bypass" of this product is a power switch ("on" runs the effect), so no
    // parameter is offered as the host's bypass.
    info->flags = 0;

    if (parameter->isAutomatable())
        info->flags |= CLAP_PARAM_IS_AUTOMATABLE;

    if (slot.steps > 0)
        info->flags |= CLAP_PARAM_IS_STEPPED;

    info->cookie = nullptr;
    // The name is cut to CLAP_NAME_SIZE - 1 characters, and copyToUTF8 then bounds the bytes by
    // the buffer size.
    parameter->getName (CLAP_NAME_SIZE - 1).copyToUTF8 (info->name, sizeof (info->name));
    info->module[0] = 0;
    info->min_value = 0.0;
    // The host works in plain values: 0..steps-1 for stepped parameters and 0..1 otherwise.
    info->max_value = slot.steps > 0 ? (double) (slot.steps - 1) : 1.0;
    // getDefaultValue is normalised, so it goes through toPlain like every value that is sent out.
    info->default_value = toPlain (slot, parameter->getDefaultValue());
    return true;
}

bool ClapPluginWrapper::paramValue (clap_id id, double* value) const
{
    auto* slot = findSlot (id);

    if (slot == nullptr || value == nullptr)
        return false;

    *value = toPlain (*slot, slot->parameter->getValue());
    return true;
}

bool ClapPluginWrapper::paramValueToText (clap_id id, double value, char* display, std::uint32_t size) const
{
    auto* slot = findSlot (id);

    if (slot == nullptr || display == nullptr || size == 0 || ! std::isfinite (value))
        return false;

    // The host's plain value becomes normalised again for getText; the text length is capped at
    // both 1024 and the buffer size less one.
    const auto text = slot->parameter->getText ((float) toNormalised (*slot, value), (int) std::min<std::uint32_t> (size - 1, 1024));
    text.copyToUTF8 (display, size);
    return true;
}

bool ClapPluginWrapper::paramTextToValue (clap_id id, const char* display, double* value) const
{
    auto* slot = findSlot (id);

    if (slot == nullptr || value == nullptr)
        return false;

    // JUCE's conversion trusts its input: a cut-off or overlong sequence makes it write past
    // the string it sized, and a text without its zero is read on for ever.
    if (! vorlan::Utf8Text::isValidHostText (display))
        return false;

    *value = toPlain (*slot, slot->parameter->getValueForText (juce::String::fromUTF8 (display)));
    return true;
}

void ClapPluginWrapper::paramsFlush (const clap_input_events_t* in, const clap_output_events_t* out)
{
    // Input goes first, so values the host has just set mark hostSetThisCall, and the output pass
    // then holds back older queued values for those parameters.
    applyInputEvents (in);
    emitOutputEvents (out);
}

//==============================================================================
void ClapPluginWrapper::applyInputEvents (const clap_input_events_t* in) noexcept
{
    // The flags are cleared on every call, even when in is null, so the suppression in emitChange
    // only covers this call's host events.
    std::fill (hostSetThisCall.begin(), hostSetThisCall.end(), 0);

    if (in == nullptr || in->size == nullptr || in->get == nullptr)
        return;

    const auto count = in->size (in);

    for (std::uint32_t i = 0; i < count; ++i)
    {
        auto* header = in->get (in, i);

        // Only full-sized core parameter-value events are read; notes, gestures and other events
        // are skipped.
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID
            || header->type != CLAP_EVENT_PARAM_VALUE || header->size < sizeof (clap_event_param_value_t))
            continue;

        auto* event = reinterpret_cast<const clap_event_param_value_t*> (header);
        const auto index = findSlotIndex (event->param_id);

        // Unknown ids and non-finite values are ignored.
        if (index < 0 || ! std::isfinite (event->value))
            continue;

        const auto& slot = slots[(size_t) index];

        // Set without notifying listeners: the host already knows this value,
        // so it must not come back to it as an output event.
        slot.parameter->setValue ((float) toNormalised (slot, event->value));
        hostSetThisCall[(size_t) index] = 1;
    }
}

void ClapPluginWrapper::emitOutputEvents (const clap_output_events_t* out) noexcept
{
    // Clearing this lets a later queued change ask for a new flush.
    flushRequested = false;

    if (out == nullptr || out->try_push == nullptr)
        return;

    // flushWanted is cleared only when there is an output list to send the changes to.
    flushWanted = false;

    // Changes were dropped: once the queue is drained, every current value goes
    // out and open gestures are closed, so the host ends up in step with the
    // processor. A new overflow starts the round again.
    if (changesOverflowed.exchange (false))
    {
        resyncPending = true;
        resyncStep = 0;
    }

    // A change that did not fit into the host list last time goes out first, which keeps the
    // order; the queue is not touched until it has gone.
    if (hasHeldChange)
    {
        if (! emitChange (heldChange, out))
            return;

        hasHeldChange = false;
    }

    ClapParamChangeQueue::Change change;

    while (changes.pop (change))
    {
        // When the host list is full, the popped change is held over instead of being lost.
        if (! emitChange (change, out))
        {
            heldChange = change;
            hasHeldChange = true;
            return;
        }
    }

    // A full host list stops the round; the next process or flush goes on
    // from the parameter it stopped at.
    for (; resyncPending && resyncStep < 2 * slots.size(); ++resyncStep)
    {
        const auto index = resyncStep / 2;
        const auto kind = resyncStep % 2 == 0 ? ClapParamChangeQueue::Kind::value
                                              : ClapParamChangeQueue::Kind::gestureEnd;

        // emitChange skips a gesture end when none is open for the host, so a finished round
        // leaves every gesture closed.
        if (! emitChange ({ kind, (int) index, slots[index].parameter->getValue() }, out))
            return;
    }

    resyncPending = false;
}

bool ClapPluginWrapper::emitChange (const ClapParamChangeQueue::Change& change, const clap_output_events_t* out) noexcept
{
    // An out-of-range index counts as sent, so it is dropped instead of being held for ever.
    if (change.parameterIndex < 0 || (size_t) change.parameterIndex >= slots.size())
        return true;

    const auto index = (size_t) change.parameterIndex;
    const auto& slot = slots[index];

    if (change.kind == ClapParamChangeQueue::Kind::value)
    {
        // The host's own value from this very call is newer than ours.
        if (hostSetThisCall[index] != 0)
            return true;

        clap_event_param_value_t event {};
        event.header.size = sizeof (event);
        event.header.time = 0;
        event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        event.header.type = CLAP_EVENT_PARAM_VALUE;
        event.header.flags = 0;
        event.param_id = slot.id;
        event.cookie = nullptr;
        event.note_id = -1;
        event.port_index = -1;
        event.channel = -1;
        event.key = -1;
        // change.value is normalised, as the listeners report it; the event carries the plain
        // form.
        event.value = toPlain (slot, change.value);
        // A false result tells the caller that the host list is full.
        return out->try_push (out, &event.header);
    }

    const bool begin = change.kind == ClapParamChangeQueue::Kind::gestureBegin;

    // Keep the host's begin/end pairs balanced whatever the processor does.
    if ((gestureOpenForHost[index] != 0) == begin)
        return true;

    clap_event_param_gesture_t event {};
    event.header.size = sizeof (event);
    event.header.time = 0;
    event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    event.header.type = begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
    event.header.flags = 0;
    event.param_id = slot.id;

    // The open flag changes only once the host has the event, so a failed push is retried later
    // from the same state.
    if (! out->try_push (out, &event.header))
        return false;

    gestureOpenForHost[index] = begin ? 1 : 0;
    return true;
}

//==============================================================================
void ClapPluginWrapper::parameterValueChanged (int parameterIndex, float newValue)
{
    // Listener calls may come from any thread, so they only queue the change.
    queueChange ({ ClapParamChangeQueue::Kind::value, parameterIndex, newValue });
}

void ClapPluginWrapper::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    queueChange ({ gestureIsStarting ? ClapParamChangeQueue::Kind::gestureBegin
                                     : ClapParamChangeQueue::Kind::gestureEnd,
                   parameterIndex, 0.0f });
}

void ClapPluginWrapper::queueChange (const ClapParamChangeQueue::Change& change) noexcept
{
    if (change.parameterIndex < 0 || (size_t) change.parameterIndex >= slots.size())
        return;

    if (! changes.push (change))
        changesOverflowed = true;

    // The host is not called from here: the processor may hold its callback
    // lock (a state load does), and a host that flushes at once, or takes a lock
    // its audio thread also waits on, would deadlock against process. The
    // request is made later, from a call that holds no processor lock.
    flushWanted = true;
}

void ClapPluginWrapper::requestFlushIfIdle() noexcept
{
    // While processing, the next block carries the changes; request_flush is
    // only called from the main thread.
    if (hostParams == nullptr || hostParams->request_flush == nullptr)
        return;

    // A request needs the host to be idle, the call to be on the main thread and a change to be
    // waiting.
    if (processing.load() || ! isMainThread() || ! flushWanted.load())
        return;

    // Only the first caller after each output pass asks the host; emitOutputEvents clears the flag
    // again.
    if (flushRequested.exchange (true))
        return;

    hostParams->request_flush (host);
}

bool ClapPluginWrapper::isMainThread() const noexcept
{
    // The host's own check wins; otherwise the thread that ran init counts as the main thread.
    if (hostThreadCheck != nullptr && hostThreadCheck->is_main_thread != nullptr)
        return hostThreadCheck->is_main_thread (host);

    return std::this_thread::get_id() == mainThreadId;
}

//==============================================================================
clap_process_status ClapPluginWrapper::process (const clap_process_t* process)
{
    // Before activate, or after deactivate, nothing is prepared to process.
    if (! active || process == nullptr)
        return CLAP_PROCESS_ERROR;

    juce::ScopedNoDenormals noDenormals;

    // Parameter events are handled once per host block, before any slice, so every slice uses the
    // values from the start of the block.
    applyInputEvents (process->in_events);
    emitOutputEvents (process->out_events);

    if (process->audio_outputs_count > 0 && process->audio_outputs != nullptr)
        process->audio_outputs[0].constant_mask = 0;

    // Example: 1000 frames with sliceFrames 256 give slices of 256, 256, 256 and 232 frames at
    // offsets 0, 256, 512 and 768.
    for (std::uint32_t offset = 0; offset < process->frames_count; offset += sliceFrames)
        processSlice (process, offset, std::min (sliceFrames, process->frames_count - offset));

    return CLAP_PROCESS_CONTINUE;
}

void ClapPluginWrapper::processSlice (const clap_process_t* process, std::uint32_t offset, std::uint32_t frames) noexcept
{
    // Only the first input and output port are used, in 32-bit form; a missing port counts as zero
    // channels.
    const auto* inputBuffer = process->audio_inputs_count > 0 ? process->audio_inputs : nullptr;
    auto* outputBuffer = process->audio_outputs_count > 0 ? process->audio_outputs : nullptr;

    float* const* input = inputBuffer != nullptr ? inputBuffer->data32 : nullptr;
    float* const* output = outputBuffer != nullptr ? outputBuffer->data32 : nullptr;
    const int inputCount = input != nullptr ? (int) inputBuffer->channel_count : 0;
    const int outputCount = output != nullptr ? (int) outputBuffer->channel_count : 0;
    const int numFrames = (int) frames;

    // The lock is held for the whole slice, so reset, which takes the same lock, never runs in the
    // middle of a block.
    const juce::ScopedLock lock (processor->getCallbackLock());

    // A suspended processor, or one with no channels, gives silence on every host output.
    if (processor->isSuspended() || processorChannels == 0)
    {
        for (int channel = 0; channel < outputCount; ++channel)
            juce::FloatVectorOperations::clear (output[channel] + offset, numFrames);

        return;
    }

    // No MIDI goes in; the buffer is emptied each slice because processBlock may leave events in
    // it.
    midi.clear();

    // The host's channels match the processor's layout: process in the host's
    // output buffers (copying the input there first unless it already is).
    bool direct = inputCount == processorInputs && outputCount == processorOutputs
               && processorInputs == processorOutputs;

    // If an input buffer is also a different output channel, processing in place would overwrite
    // data that is still needed, so the scratch path is used instead.
    for (int a = 0; direct && a < inputCount; ++a)
        for (int b = 0; b < outputCount; ++b)
            if (a != b && input[a] == output[b])
                direct = false;

    if (direct)
    {
        for (int channel = 0; channel < outputCount; ++channel)
            if (input[channel] != output[channel])
                std::memmove (output[channel] + offset, input[channel] + offset, sizeof (float) * frames);

        // blockView refers to host memory at the slice offset, so processBlock writes its results
        // straight into the output.
        blockView.setDataToReferTo (output, outputCount, (int) offset, numFrames);
        processor->processBlock (blockView, midi);
        return;
    }

    // Any other channel count (a mono host buffer, for instance) goes through
    // the scratch buffer: a mono input feeds every processor input, a mono
    // output takes the first processor output.
    for (int channel = 0; channel < processorChannels; ++channel)
    {
        auto* destination = scratch.getWritePointer (channel);

        if (channel < processorInputs && inputCount > 0)
            juce::FloatVectorOperations::copy (destination, input[std::min (channel, inputCount - 1)] + offset, numFrames);
        else
            juce::FloatVectorOperations::clear (destination, numFrames);
    }

    blockView.setDataToReferTo (scratch.getArrayOfWritePointers(), processorChannels, 0, numFrames);
    processor->processBlock (blockView, midi);

    for (int channel = 0; channel < outputCount; ++channel)
    {
        // Example: a stereo host with a mono processor gives source 0 for both outputs; extra
        // outputs with a wider processor are silenced.
        const int source = channel < processorOutputs ? channel : (processorOutputs == 1 ? 0 : -1);

        if (source >= 0)
            juce::FloatVectorOperations::copy (output[channel] + offset, scratch.getReadPointer (source), numFrames);
        else
            juce::FloatVectorOperations::clear (output[channel] + offset, numFrames);
    }
}

//==============================================================================
bool ClapPluginWrapper::saveState (const clap_ostream_t* stream)
{
    if (stream == nullptr || stream->write == nullptr)
        return false;

    juce::MemoryBlock block;

    try
    {
        // A throwing getStateInformation makes the save fail.
        processor->getStateInformation (block);
    }
    catch (...)
    {
        return false;
    }

    auto* data = static_cast<const char*> (block.getData());
    std::uint64_t remaining = block.getSize();

    // A stream may take fewer bytes than asked, so the loop runs until everything is written; a
    // count of 0, a negative count or one larger than asked means failure.
    while (remaining > 0)
    {
        const auto written = stream->write (stream, data, remaining);

        if (written <= 0 || (std::uint64_t) written > remaining)
            return false;

        data += written;
        remaining -= (std::uint64_t) written;
    }

    return true;
}

bool ClapPluginWrapper::loadState (const clap_istream_t* stream)
{
    if (stream == nullptr || stream->read == nullptr)
        return false;

    juce::MemoryBlock data;
    std::size_t used = 0;

    try
    {
        // The host reads straight into the buffer, which doubles when full: a
        // host handing the state over in tiny pieces costs as little as one that
        // hands it over at once. One byte beyond the limit shows an over-large state.
        for (;;)
        {
            if (used == data.getSize())
            {
                if (used > maxStateBytes)
                    return false;

                // Example: the block starts at 4096 bytes, grows to 8192 when full, then to 16384,
                // and is never made larger than maxStateBytes + 1.
                data.setSize (std::min (std::max ((std::size_t) 4096, 2 * used), maxStateBytes + 1));
            }

            const auto room = data.getSize() - used;
            const auto got = stream->read (stream, static_cast<char*> (data.getData()) + used, room);

            // A read of 0 bytes marks the end of the stream.
            if (got == 0)
                break;

            if (got < 0 || (std::uint64_t) got > room)
                return false;

            used += (std::size_t) got;
        }

        if (used > maxStateBytes)
            return false;

        data.setSize (used);

        // An empty state is refused.
        if (data.getSize() == 0)
            return false;

        // The product's processor says whether it took the state; any other keeps its
        // state as JUCE's binary XML, and anything that is not (cut off, not UTF-8,
        // foreign data) is refused before it is applied.
        if (auto* own = dynamic_cast<VorlanProcessor*> (processor.get()))
        {
            // A false result from restoreHostState makes the load fail, and the host is told so.
            if (! own->restoreHostState (data.getData(), (int) data.getSize()))
                return false;
        }
        else
        {
            if (vorlan::XmlReader::parseBinary (data.getData(), (int) data.getSize()) == nullptr)
                return false;

            processor->setStateInformation (data.getData(), (int) data.getSize());
        }
    }
    catch (...)
    {
        return false;
    }

    // Parameters changed by the load are queued; this asks the host to collect them if it is idle
    // and the call is on the main thread.
    requestFlushIfIdle();
    return true;
}

//==============================================================================
std::uint32_t ClapPluginWrapper::latency() const
{
    // A negative latency from the processor is reported as 0.
    return (std::uint32_t) std::max (0, processor->getLatencySamples());
}
