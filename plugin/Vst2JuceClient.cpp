// JUCE's VST2 client (what juce_add_plugin's FORMATS VST compiles), compiled here in place of
// JUCE's own file, which plugin/CMakeLists.txt leaves out of the build: its two entry points
// are renamed so that the exported VSTPluginMain and main are the plug-in's own
// (Vst2Entry.cpp), which check the host's text before JUCE's dispatcher sees it.
//
// JUCE 7.0.5 defines VSTPluginMain, and main as main_plugin with the assembler name "main"
// (calling VSTPluginMain). The first is renamed; the second cannot be, so it is made weak and
// the linker takes the plug-in's own definition instead.

#define VSTPluginMain murmelJuceVstPluginMain
#define main_plugin murmelJuceVstMain
#pragma weak murmelJuceVstMain

#include <juce_audio_plugin_client/juce_audio_plugin_client_VST2.cpp>

static_assert (JUCE_VERSION == 0x70005,
               "The VST2 entry points are renamed by the names JUCE 7.0.5's client gives them, and "
               "Vst2Entry.cpp relies on that client's dispatcher: check both against the new JUCE");
