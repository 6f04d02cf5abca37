/*
 * Implements the CLAP gui, timer-support and posix-fd-support extensions for one plug-in instance
 * by embedding the processor's JUCE editor into a host X11 window. The static Callbacks table
 * finds the instance's ClapGuiExtension through plugin_data and forwards each host call to the
 * member of the same role. create attaches the instance to the shared ClapJuceEventLoop and
 * registers a timer before building the editor, and closeEditor undoes the three steps in reverse.
 * Sizes flow both ways: the host's set_size is fitted to the editor's constrainer, and a size the
 * editor gives itself is offered to the host through request_resize.
 */
#include "ClapGuiExtension.h"
#include "ClapPluginWrapper.h"

#include <cmath>
#include <cstring>

//==============================================================================
struct ClapGuiExtension::Callbacks
{
    // Null before init and for a processor without an editor (the host was
    // then never offered these extensions).
    static ClapGuiExtension* self (const clap_plugin_t* plugin) noexcept
    {
        // A null plugin or a plugin_data not yet set means there is no wrapper to ask, so every
        // forwarding callback below answers false or does nothing.
        if (plugin == nullptr || plugin->plugin_data == nullptr)
            return nullptr;

        return static_cast<ClapPluginWrapper*> (plugin->plugin_data)->getGuiExtension();
    }

    static bool isApiSupported (const clap_plugin_t* p, const char* api, bool isFloating)
    {
        auto* gui = self (p);
        return gui != nullptr && gui->isApiSupported (api, isFloating);
    }
    static bool getPreferredApi (const clap_plugin_t* p, const char** api, bool* isFloating)
    {
        auto* gui = self (p);
        return gui != nullptr && gui->getPreferredApi (api, isFloating);
    }
    static bool create (const clap_plugin_t* p, const char* api, bool isFloating)
    {
        auto* gui = self (p);
        return gui != nullptr && gui->create (api, isFloating);
    }
    static void destroy (const clap_plugin_t* p)
    {
        if (auto* gui = self (p))
            gui->destroy();
    }
    static bool setScale (const clap_plugin_t* p, double scale)
    {
        auto* gui = self (p);
        return gui != nullptr && gui->setScale (scale);
    }
    static bool getSize (const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height)
    {
        auto* gui = self (p);
        return gui != nullptr && gui->getSize (width, height);
    }
    static bool canResize (const clap_plugin_t* p)
    {
        auto* gui = self (p);
        return gui != nullptr && gui->canResize();
    }
    static bool getResizeHints (const clap_plugin_t* p, clap_gui_resize_hints_t* hints)
    {
        auto* gui = self (p);
        return gui != nullptr && gui->getResizeHints (hints);
    }
    static bool adjustSize (const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height)
    {
        auto* gui = self (p);
        return gui != nullptr && gui->adjustSize (width, height);
    }
    static bool setSize (const clap_plugin_t* p, std::uint32_t width, std::uint32_t height)
    {
        auto* gui = self (p);
        return gui != nullptr && gui->setSize (width, height);
    }
    static bool setParent (const clap_plugin_t* p, const clap_window_t* window)
    {
        auto* gui = self (p);
        return gui != nullptr && gui->setParent (window);
    }
    static bool setTransient (const clap_plugin_t* p, const clap_window_t* window)
    {
        auto* gui = self (p);
        return gui != nullptr && gui->setTransient (window);
    }
    static void suggestTitle (const clap_plugin_t* p, const char* title)
    {
        if (auto* gui = self (p))
            gui->suggestTitle (title);
    }
    static bool show (const clap_plugin_t* p)
    {
        auto* gui = self (p);
        return gui != nullptr && gui->show();
    }
    static bool hide (const clap_plugin_t* p)
    {
        auto* gui = self (p);
        return gui != nullptr && gui->hide();
    }
    static void onTimer (const clap_plugin_t* p, clap_id timerId)
    {
        if (auto* gui = self (p))
            gui->onTimer (timerId);
    }
    static void onFd (const clap_plugin_t* p, int fd, clap_posix_fd_flags_t flags)
    {
        if (auto* gui = self (p))
            gui->onFd (fd, flags);
    }

    static constexpr clap_plugin_gui_t gui { isApiSupported, getPreferredApi, create, destroy, setScale,
                                             getSize, canResize, getResizeHints, adjustSize, setSize,
                                             setParent, setTransient, suggestTitle, show, hide };
    static constexpr clap_plugin_timer_support_t timerSupport { onTimer };
    static constexpr clap_plugin_posix_fd_support_t fdSupport { onFd };
};

//==============================================================================
ClapGuiExtension::ClapGuiExtension (const clap_host_t* hostToUse, juce::AudioProcessor& processorToUse,
                                    std::function<void()> afterMessagesToUse)
    : host (hostToUse),
      processor (processorToUse),
      afterMessages (std::move (afterMessagesToUse)),
      mainThreadId (std::this_thread::get_id())
{
    // init runs on the host's main thread: that is JUCE's message thread from now on.
    ClapJuceEventLoop::makeCurrentThreadTheMessageThread();

    // Without get_extension every host extension pointer stays null, so create later refuses
    // because it has neither fds nor a timer to run messages with.
    if (host == nullptr || host->get_extension == nullptr)
        return;

    hostGui = static_cast<const clap_host_gui_t*> (host->get_extension (host, CLAP_EXT_GUI));
    hostTimers = static_cast<const clap_host_timer_support_t*> (host->get_extension (host, CLAP_EXT_TIMER_SUPPORT));
    hostFds = static_cast<const clap_host_posix_fd_support_t*> (host->get_extension (host, CLAP_EXT_POSIX_FD_SUPPORT));
    hostThreadCheck = static_cast<const clap_host_thread_check_t*> (host->get_extension (host, CLAP_EXT_THREAD_CHECK));

    // A half-filled timer table counts as absent: create calls register_timer and closeEditor
    // calls unregister_timer without checking them again.
    if (hostTimers != nullptr && (hostTimers->register_timer == nullptr || hostTimers->unregister_timer == nullptr))
        hostTimers = nullptr;

    if (hostFds != nullptr && (hostFds->register_fd == nullptr || hostFds->unregister_fd == nullptr))
        hostFds = nullptr;
}

ClapGuiExtension::~ClapGuiExtension()
{
    // The plug-in is going (on the main thread): a host that never called
    // destroy still gets its timer and fds back.
    closeEditor();
}

const void* ClapGuiExtension::getExtension (const char* id) noexcept
{
    if (id == nullptr)
        return nullptr;

    if (std::strcmp (id, CLAP_EXT_GUI) == 0)               return &Callbacks::gui;
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)     return &Callbacks::timerSupport;
    if (std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)  return &Callbacks::fdSupport;

    return nullptr;
}

// The host's own answer is preferred; without it, the thread that ran the constructor (the
// plug-in's init) counts as the main thread.
bool ClapGuiExtension::isMainThread() const noexcept
{
    if (hostThreadCheck != nullptr && hostThreadCheck->is_main_thread != nullptr)
        return hostThreadCheck->is_main_thread (host);

    return std::this_thread::get_id() == mainThreadId;
}

//==============================================================================
bool ClapGuiExtension::isApiSupported (const char* api, bool isFloating) const
{
    // Only embedded X11 is accepted, which matches the single answer getPreferredApi gives.
    return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && ! isFloating;
}

bool ClapGuiExtension::getPreferredApi (const char** api, bool* isFloating) const
{
    if (api == nullptr || isFloating == nullptr)
        return false;

    *api = CLAP_WINDOW_API_X11;
    *isFloating = false;
    return true;
}

bool ClapGuiExtension::create (const char* api, bool isFloating)
{
    // A second create while an editor exists is refused, so at most one editor and one timer
    // belong to an instance.
    if (! isMainThread() || editor != nullptr || ! isApiSupported (api, isFloating))
        return false;

    // Without the host's fds or timer nothing would ever run JUCE's messages.
    if (hostFds == nullptr && hostTimers == nullptr)
        return false;

    ClapJuceEventLoop::makeCurrentThreadTheMessageThread();

    // SharedResourcePointer makes every instance use one loop: the first holder constructs it and
    // the last one to let go destroys it. The unique_ptr ties this instance's hold to the editor
    // being open.
    eventLoop = std::make_unique<juce::SharedResourcePointer<ClapJuceEventLoop>>();
    (*eventLoop)->attach (host, hostFds);

    clap_id id = CLAP_INVALID_ID;

    // timerId stays invalid unless registration succeeds, which is what closeEditor tests before
    // unregistering.
    if (hostTimers != nullptr && hostTimers->register_timer (host, timerPeriodMs, &id))
        timerId = id;

    // Fd support alone is enough, but with neither a registered timer nor fd support nothing would
    // drive the loop; closeEditor detaches again.
    if (timerId == CLAP_INVALID_ID && hostFds == nullptr)
    {
        closeEditor();
        return false;
    }

    try
    {
        // createEditorIfNeeded may throw; any exception leaves editor null and takes the failure
        // path below.
        editor.reset (processor.createEditorIfNeeded());
    }
    catch (...)
    {
        editor.reset();
    }

    if (editor == nullptr)
    {
        closeEditor();
        return false;
    }

    // The editor is moved to the origin before it has a parent; setParent repeats this after
    // hiding it.
    editor->setTopLeftPosition (0, 0);
    // The listener lets componentMovedOrResized see sizes the editor gives itself.
    editor->addComponentListener (this);
    // The first agreed size is simply the editor's own, since the host has not been asked anything
    // yet.
    agreedWidth = editor->getWidth();
    agreedHeight = editor->getHeight();
    return true;
}

void ClapGuiExtension::destroy()
{
    // A destroy from another thread is ignored; the destructor still closes the editor.
    if (isMainThread())
        closeEditor();
}

// Safe to call in any state (half-built create, repeated destroy, destructor): each step checks
// what it undoes.
void ClapGuiExtension::closeEditor()
{
    if (editor != nullptr)
    {
        // The listener goes first so that the resizes of tear-down are not offered to the host.
        editor->removeComponentListener (this);

        // The editor's destructor tells the processor it is gone; its window
        // leaves the host's window with it.
        editor.reset();
    }

    // Cleared so that a later create followed by setParent is accepted again.
    parented = false;

    // A valid timerId implies hostTimers was non-null when it was registered.
    if (timerId != CLAP_INVALID_ID)
    {
        hostTimers->unregister_timer (host, timerId);
        timerId = CLAP_INVALID_ID;
    }

    if (eventLoop != nullptr)
    {
        // A count of one or less means this instance is the only client left; the boxes must be
        // dismissed before detach, while this host still takes fds.
        if ((*eventLoop)->numClients() <= 1)
            dismissBoxesLeftOpen();

        (*eventLoop)->detach (host);
        // Dropping the shared pointer may destroy the loop, which then returns its fds to the
        // host.
        eventLoop.reset();
    }
}

void ClapGuiExtension::dismissBoxesLeftOpen()
{
    // The last open editor of this library is going: nobody runs JUCE's messages after this,
    // so a message box it left open (a delete question, a save error) would stay on the
    // screen frozen, and as a modal window it would take the input of the next editor. It is
    // closed as if cancelled: an unanswered question changes nothing.
    auto* modalManager = juce::ModalComponentManager::getInstanceWithoutCreating();

    // No manager or no modal component: nothing was left open, and no messages need running.
    if (modalManager == nullptr || modalManager->getNumModalComponents() == 0)
        return;

    // Counting down keeps the lower indices valid if closing a box takes it off the manager's
    // list; 0 is the exit code passed as the cancel result.
    for (int i = modalManager->getNumModalComponents(); --i >= 0;)
        if (auto* modal = modalManager->getModalComponent (i))
            modal->exitModalState (0);

    // Their callbacks and deletion come as messages: run them while the loop still has a host.
    (*eventLoop)->dispatchUntilQuiet();
}

bool ClapGuiExtension::setScale (double)
{
    // X11 hosts pass physical pixels; the editor follows the desktop's scale itself.
    return false;
}

//==============================================================================
bool ClapGuiExtension::getSize (std::uint32_t* width, std::uint32_t* height) const
{
    // A negative JUCE size is clamped to 0 before the unsigned cast so it cannot wrap to a huge
    // value.
    if (! isMainThread() || editor == nullptr || width == nullptr || height == nullptr)
        return false;

    *width = (std::uint32_t) std::max (0, editor->getWidth());
    *height = (std::uint32_t) std::max (0, editor->getHeight());
    return true;
}

bool ClapGuiExtension::canResize() const
{
    return isMainThread() && editor != nullptr && editor->isResizable();
}

// The default 1:1 stays for a non-finite or non-positive ratio and for one whose first convergent
// already exceeds the bound.
void ClapGuiExtension::aspectRatioToFraction (double ratio, std::uint32_t& width, std::uint32_t& height) noexcept
{
    width = 1;
    height = 1;

    if (! std::isfinite (ratio) || ratio <= 0.0)
        return;

    // Continued fraction: the smallest pair that gives the ratio to within
    // double rounding (480 / 460 gives 24:23).
    std::uint64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double x = ratio;

    // At most 40 continued-fraction terms; the bound and tolerance checks normally stop it far
    // sooner.
    for (int i = 0; i < 40; ++i)
    {
        // Trace for 1.5: a=1 gives 1/1, remainder 0.5 gives x=2, a=2 gives 3/2, which matches
        // exactly and stops.
        const auto a = (std::uint64_t) std::floor (x);
        const auto p2 = a * p1 + p0;
        const auto q2 = a * q1 + q0;

        // The pair before this term is kept, so the result stays at most 1000000 on each side. A
        // ratio of 2e6 breaks here on the first term, leaving 1/0, so 1:1 remains.
        if (p2 > 1000000 || q2 > 1000000)
            break;

        p0 = p1; q0 = q1; p1 = p2; q1 = q2;

        // The tolerance is relative to the ratio, so tiny and large ratios are judged alike.
        if (std::abs ((double) p1 / (double) q1 - ratio) <= 1.0e-12 * ratio)
            break;

        const auto fraction = x - (double) a;

        // An almost zero remainder means the ratio is this convergent; dividing by it would
        // overflow x.
        if (fraction < 1.0e-12)
            break;

        x = 1.0 / fraction;
    }

    // Also rejects the case where the loop left 0 as numerator, as a ratio of 1e-7 does, stopping
    // at 0/1.
    if (p1 > 0 && q1 > 0)
    {
        width = (std::uint32_t) p1;
        height = (std::uint32_t) q1;
    }
}

bool ClapGuiExtension::getResizeHints (clap_gui_resize_hints_t* hints) const
{
    if (! isMainThread() || editor == nullptr || hints == nullptr)
        return false;

    // Every hint field is written before the constrainer is looked at, so the host never reads
    // stale values.
    const bool resizable = editor->isResizable();
    hints->can_resize_horizontally = resizable;
    hints->can_resize_vertically = resizable;
    hints->preserve_aspect_ratio = false;
    hints->aspect_ratio_width = 1;
    hints->aspect_ratio_height = 1;

    if (auto* constrainer = editor->getConstrainer())
    {
        const auto ratio = constrainer->getFixedAspectRatio();

        // A fixed ratio is reported only for a resizable editor; a fixed-size editor has nothing
        // to preserve.
        if (resizable && ratio > 0.0)
        {
            hints->preserve_aspect_ratio = true;
            aspectRatioToFraction (ratio, hints->aspect_ratio_width, hints->aspect_ratio_height);
        }
    }

    return true;
}

juce::Rectangle<int> ClapGuiExtension::fitToConstraints (int width, int height) const
{
    // Callers have already checked editor is non-null.
    auto* constrainer = editor->getConstrainer();

    if (constrainer == nullptr)
        return { std::max (1, width), std::max (1, height) };

    // Each limit is at least 1 and each maximum at least its minimum, so jlimit always gets a
    // valid range.
    const int minW = std::max (1, constrainer->getMinimumWidth());
    const int maxW = std::max (minW, constrainer->getMaximumWidth());
    const int minH = std::max (1, constrainer->getMinimumHeight());
    const int maxH = std::max (minH, constrainer->getMaximumHeight());

    int w = juce::jlimit (minW, maxW, width);
    int h = juce::jlimit (minH, maxH, height);

    const auto ratio = constrainer->getFixedAspectRatio();

    // Example with limits 200..1000 by 100..800 and ratio 2: asked 900x300, width becomes 600,
    // giving 600x300; asked 150x600, width is clamped to 200 and height becomes 100.
    if (ratio > 0.0)
    {
        // The largest size of that ratio that fits inside the one asked for,
        // then brought back within the limits.
        if ((double) w / (double) h > ratio)
            w = juce::roundToInt (h * ratio);
        else
            h = juce::roundToInt (w / ratio);

        // Keeping the ratio can push a side past its limits; the clamped side is kept and the
        // other is derived from it.
        if (w < minW || w > maxW)
        {
            w = juce::jlimit (minW, maxW, w);
            h = juce::roundToInt (w / ratio);
        }

        // Height is checked last, so when it is clamped the width is derived from it.
        if (h < minH || h > maxH)
        {
            h = juce::jlimit (minH, maxH, h);
            w = juce::roundToInt (h * ratio);
        }
    }

    return { std::max (1, w), std::max (1, h) };
}

bool ClapGuiExtension::adjustSize (std::uint32_t* width, std::uint32_t* height) const
{
    if (! isMainThread() || editor == nullptr || width == nullptr || height == nullptr || ! editor->isResizable())
        return false;

    // Sizes are capped at 2^24 so the cast to int stays positive and products with the ratio stay
    // far from overflow.
    const auto fitted = fitToConstraints ((int) std::min<std::uint32_t> (*width, 1u << 24),
                                          (int) std::min<std::uint32_t> (*height, 1u << 24));
    *width = (std::uint32_t) fitted.getWidth();
    *height = (std::uint32_t) fitted.getHeight();
    return true;
}

bool ClapGuiExtension::setSize (std::uint32_t width, std::uint32_t height)
{
    if (! isMainThread() || editor == nullptr)
        return false;

    // A fixed-size editor accepts only the size it already has.
    if (! editor->isResizable())
        return (int) width == editor->getWidth() && (int) height == editor->getHeight();

    auto fitted = fitToConstraints ((int) std::min<std::uint32_t> (width, 1u << 24),
                                    (int) std::min<std::uint32_t> (height, 1u << 24));

    {
        // The flag keeps componentMovedOrResized from sending this host-made size back as a
        // request.
        const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
        editor->setSize (fitted.getWidth(), fitted.getHeight());
    }

    // Read back from the editor rather than taken from fitted, since the editor may adjust the
    // size itself.
    agreedWidth = editor->getWidth();
    agreedHeight = editor->getHeight();

    // A size outside the limits or off the ratio is not taken as it is: the
    // host reads the one in effect with get_size.
    return agreedWidth == (int) width && agreedHeight == (int) height;
}

void ClapGuiExtension::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // Moves, resizes made for the host and resizes of other components are not offered to the
    // host.
    if (! wasResized || resizingForHost || &component != editor.get())
        return;

    const auto width = editor->getWidth();
    const auto height = editor->getHeight();

    // Returning to the agreed size needs no request, which also stops the revert at the end from
    // looping.
    if (width == agreedWidth && height == agreedHeight)
        return;

    // A host that cannot be asked is assumed to follow: the editor's size becomes the agreed one.
    if (hostGui == nullptr || hostGui->request_resize == nullptr)
    {
        agreedWidth = width;
        agreedHeight = height;
        return;
    }

    bool accepted = false;

    {
        // The host may answer with set_size from inside the request.
        const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
        // The flag stays set during the call, so a set_size the host makes from inside it is not
        // requested back.
        accepted = hostGui->request_resize (host, (std::uint32_t) std::max (1, width), (std::uint32_t) std::max (1, height));
    }

    // The request runs host code that could reach destroy, so the editor is checked again.
    if (editor == nullptr)
        return;

    if (accepted)
    {
        // Taken from the editor, because a set_size from inside the request may have changed it
        // again.
        agreedWidth = editor->getWidth();
        agreedHeight = editor->getHeight();
        return;
    }

    // Refused: the host's window keeps its size, so the editor goes back to it.
    const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
    editor->setSize (agreedWidth, agreedHeight);
}

//==============================================================================
bool ClapGuiExtension::setParent (const clap_window_t* window)
{
    // Parenting is done once per create; a second set_parent, a foreign API or a zero window id is
    // refused.
    if (! isMainThread() || editor == nullptr || parented || window == nullptr || window->api == nullptr
        || std::strcmp (window->api, CLAP_WINDOW_API_X11) != 0 || window->x11 == 0)
        return false;

    // The editor's own X window becomes a child of the host's window at its
    // top left; shown at once, as hosts that never call show expect.
    editor->setVisible (false);
    editor->setTopLeftPosition (0, 0);
    // The X window id is passed as the native parent handle of the editor's peer.
    editor->addToDesktop (0, reinterpret_cast<void*> (window->x11));

    // No peer means no window was made; parented stays false so show and hide keep refusing.
    if (editor->getPeer() == nullptr)
        return false;

    editor->setVisible (true);
    parented = true;
    return true;
}

bool ClapGuiExtension::setTransient (const clap_window_t*)
{
    // Only floating windows have a transient parent; this GUI is embedded.
    return false;
}

void ClapGuiExtension::suggestTitle (const char*)
{
    // An embedded window has no title of its own.
}

bool ClapGuiExtension::show()
{
    // Visibility is only changed once the editor lives inside the host's window.
    if (! isMainThread() || editor == nullptr || ! parented)
        return false;

    editor->setVisible (true);
    return true;
}

bool ClapGuiExtension::hide()
{
    if (! isMainThread() || editor == nullptr || ! parented)
        return false;

    editor->setVisible (false);
    return true;
}

//==============================================================================
void ClapGuiExtension::onTimer (clap_id id)
{
    // Each instance registers its own timer; ticks with an id it does not own are ignored.
    if (id == CLAP_INVALID_ID || id != timerId || eventLoop == nullptr || ! isMainThread())
        return;

    (*eventLoop)->dispatchPending();

    // Runs after the messages, so changes the editor made while they ran are already in place when
    // it is called.
    if (afterMessages)
        afterMessages();
}

void ClapGuiExtension::onFd (int fd, clap_posix_fd_flags_t)
{
    // The fd and flags are not checked here; the shared loop passes the fd on to JUCE.
    if (eventLoop == nullptr || ! isMainThread())
        return;

    (*eventLoop)->handleFd (fd);

    if (afterMessages)
        afterMessages();
}
