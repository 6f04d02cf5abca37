/*
 * Loads one VST2 plug-in through JUCE's VST2 host and keeps the raw AEffect that the instance
 * exposes through its extensions. load scans the file, insists on exactly one description, creates
 * the instance and checks the AEffect's magic. The other methods go either through the JUCE
 * instance (parameters, layout preparation) or straight to the effect's dispatcher (strings,
 * chunks, speaker arrangements). The AEffect belongs to the instance, and the destructor releases
 * resources before the instance is destroyed.
 */
#include "LoadedVst2Plugin.h"

LoadedVst2Plugin::~LoadedVst2Plugin()
{
    if (instance != nullptr)
        instance->releaseResources();

    instance.reset();
}

std::unique_ptr<LoadedVst2Plugin> LoadedVst2Plugin::load (const juce::File& file,
                                                         double sampleRate,
                                                         int blockSize,
                                                         juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "no plug-in file at " + file.getFullPathName();
        return {};
    }

    juce::VSTPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    // Zero descriptions and several both fail, with the count in the error.
    format.findAllTypesForFile (found, file.getFullPathName());

    if (found.size() != 1)
    {
        error = file.getFullPathName() + " holds " + juce::String (found.size()) + " VST2 plug-ins, expected 1";
        return {};
    }

    std::unique_ptr<LoadedVst2Plugin> loaded (new LoadedVst2Plugin());
    loaded->description = *found.getFirst();
    // createInstanceFromDescription may fill error itself; a generic message is added only when it
    // left error empty.
    loaded->instance = format.createInstanceFromDescription (loaded->description, sampleRate, blockSize, error);

    if (loaded->instance == nullptr)
    {
        if (error.isEmpty())
            error = "the VST2 format created no instance";

        return {};
    }

    // Only the VST2 client case is overridden, so any other kind of instance leaves found null and
    // load fails.
    struct FindEffect : juce::ExtensionsVisitor
    {
        void visitVSTClient (const VSTClient& client) override
        {
            found = reinterpret_cast<vst2::AEffect*> (client.getAEffectPtr());
        }

        vst2::AEffect* found = nullptr;
    } finder;

    loaded->instance->getExtensions (finder);
    loaded->effect = finder.found;

    // A pointer whose magic field is wrong is rejected before any dispatch can use it.
    if (loaded->effect == nullptr || loaded->effect->magic != vst2::kEffectMagic)
    {
        error = "the instance has no valid AEffect";
        return {};
    }

    return loaded;
}

juce::pointer_sized_int LoadedVst2Plugin::dispatch (int opcode, int index, juce::pointer_sized_int value,
                                                    void* ptr, float opt)
{
    return (juce::pointer_sized_int) effect->dispatcher (effect, opcode, index, (vst2::t_fstPtrInt) value, ptr, opt);
}

juce::String LoadedVst2Plugin::dispatchForString (int opcode, int index)
{
    // Far larger than any VST2 text limit: a plug-in that writes past its limit
    // shows up as a wrong string, not as a corrupted stack.
    char buffer[1024] = {};
    // The buffer starts zeroed, so a plug-in that writes nothing yields an empty string. The last
    // byte is forced to zero so fromUTF8 stops inside the buffer even if the plug-in filled it.
    dispatch (opcode, index, 0, buffer, 0.0f);
    buffer[sizeof (buffer) - 1] = 0;
    return juce::String::fromUTF8 (buffer);
}

juce::MemoryBlock LoadedVst2Plugin::getChunk (bool currentProgramOnly)
{
    void* data = nullptr;
    // Index 1 asks for the current program only, 0 for the whole bank. The plug-in points data at
    // its own memory, which the MemoryBlock copies.
    const auto size = dispatch (vst2::effGetChunk, currentProgramOnly ? 1 : 0, 0, &data);

    // A null pointer or a size of zero or less gives an empty block.
    if (data == nullptr || size <= 0)
        return {};

    return juce::MemoryBlock (data, (size_t) size);
}

void LoadedVst2Plugin::setChunk (const void* data, size_t size, bool currentProgramOnly)
{
    // The byte count travels in the value argument, the bytes in ptr.
    dispatch (vst2::effSetChunk, currentProgramOnly ? 1 : 0, (juce::pointer_sized_int) size,
              const_cast<void*> (data));
}

juce::StringArray LoadedVst2Plugin::getParameterNames() const
{
    juce::StringArray names;

    // Names are read with a limit of 1024 characters; findParameter uses the same limit, so both
    // see the same names.
    for (auto* p : instance->getParameters())
        names.add (p->getName (1024));

    return names;
}

juce::AudioProcessorParameter* LoadedVst2Plugin::findParameter (const juce::String& name) const
{
    // The first parameter with exactly that name wins; none gives null.
    for (auto* p : instance->getParameters())
        if (p->getName (1024) == name)
            return p;

    return nullptr;
}

LoadedVst2Plugin::ChannelCounts LoadedVst2Plugin::prepareWithLayout (int numIns, int numOuts,
                                                                     double sampleRate, int blockSize)
{
    // Released before the layout changes and prepared again after it.
    instance->releaseResources();

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (numIns));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (numOuts));

    // JUCE's VST2 host only records the layout here; prepareToPlay sends it to
    // the plug-in as effSetSpeakerArrangement, which the plug-in may refuse.
    if (! instance->setBusesLayout (layout))
        return {};

    instance->prepareToPlay (sampleRate, blockSize);
    return getPluginChannelCounts();
}

LoadedVst2Plugin::ChannelCounts LoadedVst2Plugin::getPluginChannelCounts()
{
    vst2::VstSpeakerArrangement* in = nullptr;
    vst2::VstSpeakerArrangement* out = nullptr;

    // The input arrangement pointer travels in value and the output one in ptr. A zero reply, or
    // either pointer left null, gives {-1, -1}.
    if (dispatch (vst2::effGetSpeakerArrangement, 0, (juce::pointer_sized_int) &in, &out) == 0
        || in == nullptr || out == nullptr)
        return {};

    return { in->numChannels, out->numChannels };
}
