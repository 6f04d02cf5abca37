#pragma once

// What the GUI test plug-in lets the CLAP test host see of its editor, through
// one exported symbol (the host links nothing of the plug-in).

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct murmel_test_gui_probe_table
{
    // Counts since the library was loaded (any thread).
    int (*paint_count)(void);
    int (*timer_count)(void);
    int (*live_editors)(void);

    // Paints and timer callbacks that ran on a thread JUCE did not take for its
    // message thread.
    int (*off_message_thread_count)(void);

    // The open editor changes its own size, as a resize corner or a size menu
    // would. [main thread] False when no editor is open.
    bool (*resize_editor)(int width, int height);

    // The open editor's own X window, 0 when none. [main thread]
    unsigned long (*editor_window)(void);

    // The editor's fill colour, 0xRRGGBB.
    uint32_t fill_rgb;

    // Posts a message that posts itself again each time it runs, up to `runs` times in all,
    // as an animation whose painting is slower than its timer does. [main thread]
    void (*start_message_chain)(int runs);

    // How often the chain's message has run.
    int (*message_chain_runs)(void);
} murmel_test_gui_probe_t;

#define MURMEL_TEST_GUI_PROBE_SYMBOL "murmel_test_gui_probe"

typedef const murmel_test_gui_probe_t* (*murmel_test_gui_probe_function)(void);

#ifdef __cplusplus
}
#endif
