#pragma once

// JUCE's window system and its X11 function table, declared by JUCE's own header when asked.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

// The X display this library's JUCE draws on, for the entry layers' own calls beside JUCE's.
class JuceXDisplay final
{
public:
    // Null off JUCE's message thread (the display is JUCE's there only) or before JUCE has
    // opened it.
    static ::Display* onMessageThread();
};
