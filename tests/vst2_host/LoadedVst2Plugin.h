#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The raw VST2 interface (AEffect and opcodes), for what JUCE's host classes do
// not expose: vendor strings, version, category, chunks, speaker arrangements.
namespace vst2
{
#include <pluginterfaces/vst2.x/aeffectx.h>
}

/** One plug-in instance loaded from a VST2 file through juce::VSTPluginFormat,
    with direct access to its AEffect for the checks that need the raw interface. */
class LoadedVst2Plugin
{
public:
    ~LoadedVst2Plugin();

    /** Scans the file, checks it holds exactly one plug-in and creates an
        instance of it; null with error set on failure. */
    static std::unique_ptr<LoadedVst2Plugin> load (const juce::File& file,
                                                   double sampleRate,
                                                   int blockSize,
                                                   juce::String& error);

    juce::AudioPluginInstance& getInstance() noexcept              { return *instance; }
    const juce::PluginDescription& getDescription() const noexcept { return description; }
    vst2::AEffect& getEffect() noexcept                             { return *effect; }

    juce::pointer_sized_int dispatch (int opcode, int index = 0, juce::pointer_sized_int value = 0,
                                      void* ptr = nullptr, float opt = 0.0f);

    /** An opcode that fills a text buffer (effGetVendorString and the like). */
    juce::String dispatchForString (int opcode, int index = 0);

    /** The plug-in's own state chunk (effGetChunk), bank or current program. */
    juce::MemoryBlock getChunk (bool currentProgramOnly = false);

    /** Hands the bytes to the plug-in unchecked (effSetChunk). */
    void setChunk (const void* data, size_t size, bool currentProgramOnly = false);

    juce::StringArray getParameterNames() const;
    juce::AudioProcessorParameter* findParameter (const juce::String& name) const;

    /** Asks for an in/out channel layout and prepares the instance; answers what
        the plug-in itself then reports (effGetSpeakerArrangement), which is
        what decides how it reads the host's buffers. */
    struct ChannelCounts { int ins = -1, outs = -1; };
    ChannelCounts prepareWithLayout (int numIns, int numOuts, double sampleRate, int blockSize);
    ChannelCounts getPluginChannelCounts();

private:
    LoadedVst2Plugin() = default;

    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    vst2::AEffect* effect = nullptr;
};
