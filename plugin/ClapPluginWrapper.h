#pragma once

#include "ClapParamChangeQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "clap/entry.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/thread-check.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class ClapGuiExtension;

// One CLAP plug-in instance: owns a juce::AudioProcessor and maps the CLAP
// calls (lifecycle, audio ports, params, state, latency) onto it. The processor
// is reached only through the juce::AudioProcessor interface.
class ClapPluginWrapper final : private juce::AudioProcessorParameter::Listener
{
public:
    using ProcessorFactory = juce::AudioProcessor* (*)();

    // Creates the processor with JUCE's GUI initialiser alive; JUCE counts the
    // initialisers, so the message manager lives while any instance does.
    ClapPluginWrapper (const clap_host_t* host,
                       const clap_plugin_descriptor_t* descriptor,
                       ProcessorFactory createProcessor);
    ~ClapPluginWrapper() override;

    bool hasProcessor() const noexcept { return processor != nullptr; }
    const clap_plugin_t* getClapPlugin() const noexcept { return &plugin; }

    // clap.gui of this instance: null before init and when the processor has no editor.
    ClapGuiExtension* getGuiExtension() const noexcept { return gui.get(); }

    // The CLAP id of a parameter ID text: juce::String::hashCode as an unsigned
    // 32-bit number, the rule of clap-juce-extensions, so that ids stored in host
    // projects and automation lanes keep their meaning.
    static clap_id makeParamId (const juce::String& parameterIdText) noexcept;

    // Largest state the host may hand to state.load.
    static constexpr std::size_t maxStateBytes = 16u * 1024u * 1024u;

    // Blocks longer than this are processed in slices, so a host announcing a
    // huge maximum does not make activation allocate gigabytes.
    static constexpr std::uint32_t maxSliceFrames = 32768;

private:
    struct Callbacks; // the C entry points the host calls; they forward to the members below

    struct ParamSlot
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        clap_id id = CLAP_INVALID_ID;
        int steps = 0; // > 0: stepped, exposed as the integers 0 .. steps - 1
    };

    bool init();
    bool activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    clap_process_status process (const clap_process_t* process);
    const void* getExtension (const char* id) const;

    std::uint32_t audioPortCount (bool isInput) const;
    bool audioPortInfo (std::uint32_t index, bool isInput, clap_audio_port_info_t* info) const;

    std::uint32_t paramCount() const;
    bool paramInfo (std::uint32_t index, clap_param_info_t* info) const;
    bool paramValue (clap_id id, double* value) const;
    bool paramValueToText (clap_id id, double value, char* display, std::uint32_t size) const;
    bool paramTextToValue (clap_id id, const char* display, double* value) const;
    void paramsFlush (const clap_input_events_t* in, const clap_output_events_t* out);

    bool saveState (const clap_ostream_t* stream);
    bool loadState (const clap_istream_t* stream);

    std::uint32_t latency() const;

    // Helpers
    void buildParamSlots();
    const ParamSlot* findSlot (clap_id id) const noexcept;
    int findSlotIndex (clap_id id) const noexcept;
    static double toPlain (const ParamSlot& slot, double normalised) noexcept;
    static double toNormalised (const ParamSlot& slot, double plain) noexcept;

    void applyInputEvents (const clap_input_events_t* in) noexcept;
    void emitOutputEvents (const clap_output_events_t* out) noexcept;
    bool emitChange (const ClapParamChangeQueue::Change& change, const clap_output_events_t* out) noexcept;

    void processSlice (const clap_process_t* process, std::uint32_t offset, std::uint32_t frames) noexcept;

    void queueChange (const ClapParamChangeQueue::Change& change) noexcept;

    // Asks the host for a flush when changes wait for it. Only for main-thread
    // calls that hold no processor lock: the host may act on the request at once.
    void requestFlushIfIdle() noexcept;
    bool isMainThread() const noexcept;

    // juce::AudioProcessorParameter::Listener
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    // Kept first so that it is created before and destroyed after the processor.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const clap_host_t* host = nullptr;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_thread_check_t* hostThreadCheck = nullptr;
    std::thread::id mainThreadId; // taken by init, a main-thread call; create may run anywhere

    clap_plugin_t plugin {};
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<ClapGuiExtension> gui;

    std::vector<ParamSlot> slots;
    std::vector<int> slotOrderById; // slot indices sorted by id, for lookups

    // Set while the host is processing: changes then leave with the next block.
    std::atomic<bool> processing { false };
    bool active = false;

    int processorInputs = 0;
    int processorOutputs = 0;
    int processorChannels = 0;
    std::uint32_t sliceFrames = 0;
    juce::AudioBuffer<float> scratch;
    juce::AudioBuffer<float> blockView;
    std::vector<float*> channelPointers;
    juce::MidiBuffer midi;

    ClapParamChangeQueue changes;
    std::atomic<bool> changesOverflowed { false };
    std::atomic<bool> flushWanted { false };    // changes were queued since the last output list
    std::atomic<bool> flushRequested { false }; // asked the host, which has not flushed since

    // Touched only by the one thread that runs process or flush at a time.
    std::vector<char> hostSetThisCall;
    std::vector<char> gestureOpenForHost;
    ClapParamChangeQueue::Change heldChange;
    bool hasHeldChange = false;

    // After an overflow every parameter is sent again, as a value and a gesture
    // end; the step (2 per parameter) says how far the host's list took them.
    bool resyncPending = false;
    std::size_t resyncStep = 0;

    JUCE_DECLARE_NON_COPYABLE (ClapPluginWrapper)
};
