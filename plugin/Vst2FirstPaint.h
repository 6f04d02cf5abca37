#pragma once

// A VST2 host sizes the editor by resizing the editor's X window itself, often right after
// opening it. JUCE 7.0.5 sends the editor's own bounds to its window once more at the window's
// first paint (a guard against the position its image set-up can leave behind). When that
// first paint comes after the host's resize but before the editor has read the resize, the
// window goes back to the editor's old size while the host keeps the new one. Painting the
// first frame before effEditOpen returns puts that step ahead of anything the host can do.
class Vst2FirstPaint final
{
public:
    // Paints at once the windows of this library whose X parent is hostWindow (effEditOpen's
    // ptr). Only on JUCE's message thread, the one the host opens the editor on.
    static void paintEditorIn (void* hostWindow);
};
