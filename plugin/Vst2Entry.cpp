// The VST2 entry points, VSTPluginMain and main. The effect is JUCE's (Vst2JuceClient.cpp
// compiles JUCE's client with its own entry points renamed); its dispatcher is wrapped by one
// that refuses a host text before JUCE makes a juce::String of it: JUCE's UTF-8 conversion
// trusts its input, and a cut-off or overlong sequence makes it write past the string it
// sized, while a text without its zero is read on past the host's buffer.

#include "Utf8Text.h"
#include "Vst2FirstPaint.h"
#include "XEventBacklog.h"

#include <juce_core/juce_core.h>
#include <pluginterfaces/vst2.x/aeffectx.h>

#include <atomic>

static_assert (JUCE_VERSION == 0x70005,
               "The opcodes checked here are those whose text JUCE 7.0.5's VST2 client reads, and "
               "its dispatcher is one function for every effect: check both against the new JUCE");

extern "C" AEffect* murmelJuceVstPluginMain (audioMasterCallback);

namespace
{
// JUCE's dispatcher: the same static function for every effect its client makes.
std::atomic<AEffectDispatcherProc> juceDispatcher { nullptr };

// The opcodes whose ptr JUCE 7.0.5's client reads as a zero-terminated host text:
// effSetProgramName (a juce::String for changeProgramName), effString2Parameter
// (String::fromUTF8 for getValueForText) and effCanDo (strcmp against its words). Every other
// ptr it reads is binary (a chunk, events, speaker arrangements), a buffer it fills, or a window.
bool takesHostText (int opcode) noexcept
{
    return opcode == effSetProgramName || opcode == effString2Parameter || opcode == effCanDo;
}

t_fstPtrInt checkingDispatcher (AEffect* effect, int opcode, int index, t_fstPtrInt value, void* const ptr, float opt)
{
    // Refused as JUCE answers what it cannot use: 0 (no parameter set, no name, "don't know").
    if (takesHostText (opcode) && ! vorlan::Utf8Text::isValidHostText (static_cast<const char*> (ptr)))
        return 0;

    const auto result = juceDispatcher.load() (effect, opcode, index, value, ptr, opt);

    if (opcode == effEditOpen && result != 0)
        Vst2FirstPaint::paintEditorIn (ptr);

    // JUCE ran the editor's messages and readable X events; what Xlib read meanwhile is left.
    if (opcode == effEditIdle)
        XEventBacklog::dispatch();

    return result;
}

AEffect* makeEffect (audioMasterCallback audioMaster)
{
    auto* effect = murmelJuceVstPluginMain (audioMaster);

    if (effect == nullptr || effect->dispatcher == nullptr)
        return effect;

    // One dispatcher is kept for all effects; an effect with another could not be served.
    AEffectDispatcherProc expected = nullptr;

    if (! juceDispatcher.compare_exchange_strong (expected, effect->dispatcher) && expected != effect->dispatcher)
    {
        effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
        return nullptr;
    }

    effect->dispatcher = checkingDispatcher;
    return effect;
}
} // namespace

extern "C" __attribute__ ((visibility ("default"))) AEffect* VSTPluginMain (audioMasterCallback audioMaster)
{
    return makeEffect (audioMaster);
}

// The old name some hosts still look up; "main" is not a name C++ lets a function have.
extern "C" __attribute__ ((visibility ("default"))) AEffect* murmelVstMain (audioMasterCallback audioMaster) asm ("main");
extern "C" __attribute__ ((visibility ("default"))) AEffect* murmelVstMain (audioMasterCallback audioMaster)
{
    return makeEffect (audioMaster);
}
