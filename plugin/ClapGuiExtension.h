#pragma once

#include "ClapJuceEventLoop.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "clap/ext/gui.h"
#include "clap/ext/thread-check.h"
#include "clap/ext/timer-support.h"
#include "clap/ext/posix-fd-support.h"

#include <functional>
#include <memory>
#include <thread>

// clap.gui for a processor that has an editor: the editor embedded into the
// host's X11 window (no floating windows), with the timer-support and
// posix-fd-support callbacks that run JUCE's message loop while it is open.
// Every call comes from the host's main thread; a call from any other thread,
// or out of order (show before set_parent, a second create), is refused.
class ClapGuiExtension final : private juce::ComponentListener
{
public:
    // Made in the plug-in's init, on the host's main thread. afterMessages runs on the
    // main thread after each round of JUCE messages the host's fds or timer ran (the
    // editor's parameter changes may then be waiting for the host); it may be empty.
    ClapGuiExtension (const clap_host_t* host, juce::AudioProcessor& processor,
                      std::function<void()> afterMessages = {});
    ~ClapGuiExtension() override;

    // The plug-in extension for id (gui, timer-support, posix-fd-support), or null.
    static const void* getExtension (const char* id) noexcept;

    bool isApiSupported (const char* api, bool isFloating) const;
    bool getPreferredApi (const char** api, bool* isFloating) const;
    bool create (const char* api, bool isFloating);
    void destroy();
    bool setScale (double scale);
    bool getSize (std::uint32_t* width, std::uint32_t* height) const;
    bool canResize() const;
    bool getResizeHints (clap_gui_resize_hints_t* hints) const;
    bool adjustSize (std::uint32_t* width, std::uint32_t* height) const;
    bool setSize (std::uint32_t width, std::uint32_t height);
    bool setParent (const clap_window_t* window);
    bool setTransient (const clap_window_t* window);
    void suggestTitle (const char* title);
    bool show();
    bool hide();

    void onTimer (clap_id timerId);
    void onFd (int fd, clap_posix_fd_flags_t flags);

    // Period asked of the host's timer: JUCE's own timers and repaints arrive
    // through its message fd, so this mainly serves hosts without fd support.
    static constexpr std::uint32_t timerPeriodMs = 16;

    // The width:height pair a host is given for an aspect ratio.
    static void aspectRatioToFraction (double ratio, std::uint32_t& width, std::uint32_t& height) noexcept;

private:
    struct Callbacks;

    bool isMainThread() const noexcept;
    void closeEditor();
    juce::Rectangle<int> fitToConstraints (int width, int height) const;

    // juce::ComponentListener: a size the editor gives itself is asked of the host.
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    const clap_host_t* host = nullptr;
    juce::AudioProcessor& processor;
    const std::function<void()> afterMessages;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_timer_support_t* hostTimers = nullptr;
    const clap_host_posix_fd_support_t* hostFds = nullptr;
    const clap_host_thread_check_t* hostThreadCheck = nullptr;
    const std::thread::id mainThreadId;

    std::unique_ptr<juce::SharedResourcePointer<ClapJuceEventLoop>> eventLoop;
    clap_id timerId = CLAP_INVALID_ID;

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool parented = false;

    // The size the host last agreed to; a refused request_resize goes back to it.
    int agreedWidth = 0, agreedHeight = 0;
    bool resizingForHost = false;

    JUCE_DECLARE_NON_COPYABLE (ClapGuiExtension)
};
