/*
 * Hosts one VST2 plug-in's editor inside an X window of its own. open loads the library with
 * dlopen and creates the effect through its entry point with hostCallback. It then shows the
 * frame, embeds the editor in it, and takes the frame's single child as the plug-in's window. The
 * plug-in's size requests come back through hostCallback and theHost into answerPlugin, which
 * records the size and either resizes the frame at once or starts a countdown that serveFrame
 * lowers on each round. idle and idleUntil drive that loop: serveFrame drains the host's X events
 * and applies a due resize, then the editor gets effEditIdle.
 */
#include "FrameResizingHost.h"

#include <pluginterfaces/vst2.x/aeffectx.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// The plug-in calls back through a plain function: one host at a time per process.
FrameResizingHost* theHost = nullptr;

// The version query is answered even when no host is registered. Every other opcode goes to the
// registered host, or gets 0 when there is none.
t_fstPtrInt hostCallback (AEffect*, int opcode, int index, t_fstPtrInt value, void* const ptr, float)
{
    if (opcode == audioMasterVersion)
        return 2400;

    return theHost != nullptr ? (t_fstPtrInt) theHost->answerPlugin (opcode, index, (long) value, ptr) : 0;
}

// Idle calls between the plug-in's request and the late answer, and how far apart they come
// when the host is slow.
constexpr int lateIdleCalls = 3;
// lateAndSlow waits this long between rounds only while a resize is pending; otherwise rounds come
// every 20 ms, about 50 a second.
constexpr auto slowIdleGap = std::chrono::milliseconds (250);
constexpr auto idleGap = std::chrono::milliseconds (20);
} // namespace

// Opens the display when made and closes it when destroyed, so every early return from open still
// closes it through the host's destructor.
struct FrameResizingHost::Connection
{
    Display* display = XOpenDisplay (nullptr);
    ~Connection() { if (display != nullptr) XCloseDisplay (display); }
};

std::unique_ptr<FrameResizingHost> FrameResizingHost::open (const std::string& pluginFile, Answer answer, int ceilingMs,
                                                            std::string& error)
{
    // Each failure return below destroys host, whose destructor undoes what was done so far:
    // editor, effect, frame and display.
    std::unique_ptr<FrameResizingHost> host (new FrameResizingHost());
    host->answer = answer;
    host->x = std::make_unique<Connection>();
    auto* display = host->x->display;

    if (display == nullptr)
        return error = "no X display", nullptr;

    host->library = dlopen (pluginFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The entry point is looked up only if dlopen succeeded; either failure gives the same error.
    auto* entry = host->library != nullptr ? (AEffect * (*) (audioMasterCallback)) dlsym (host->library, "VSTPluginMain") : nullptr;

    if (entry == nullptr)
        return error = "cannot load " + pluginFile, nullptr;

    // Registered before the entry point runs, because the plug-in may call hostCallback from
    // inside it.
    theHost = host.get();
    host->effect = entry (hostCallback);

    if (host->effect == nullptr)
        return error = "VSTPluginMain made no effect", nullptr;

    host->dispatch (effOpen);
    // The editor's size is asked after effOpen, and the frame is made at that size; a width or
    // height of zero or less ends opening.
    const auto size = host->editorRect();

    if (size.width <= 0 || size.height <= 0)
        return error = "the plug-in reports no editor size", nullptr;

    // The frame, white as Qtractor's: the plug-in's window sits in it at (0, 0).
    const auto screen = DefaultScreen (display);
    host->frame = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0, (unsigned) size.width, (unsigned) size.height,
                                       0, BlackPixel (display, screen), WhitePixel (display, screen));
    XStoreName (display, host->frame, "Murmel VST2 frame");
    XMapWindow (display, host->frame);
    XFlush (display);

    const auto viewable = [&]
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes (display, host->frame, &attributes) != 0 && attributes.map_state == IsViewable;
    };

    // Polls every 5 ms until the server reports the frame viewable, so the editor is embedded in a
    // window that shows; ceilingMs bounds the wait.
    const auto end = Clock::now() + std::chrono::milliseconds (ceilingMs);

    while (! viewable())
    {
        if (Clock::now() >= end)
            return error = "the frame never showed", nullptr;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    // The frame's X id travels as the parent pointer; a reply of 0 counts as failure.
    if (host->dispatch (effEditOpen, 0, 0, (void*) host->frame) == 0)
        return error = "effEditOpen failed", nullptr;

    // Set only after a successful effEditOpen, so the destructor sends effEditClose only to an
    // editor that opened.
    host->editorOpen = true;

    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    // Zero or several children leave plugin at 0, which fails open; the children list is freed
    // either way.
    if (XQueryTree (display, host->frame, &root, &parent, &children, &count) != 0 && count == 1)
        host->plugin = children[0];

    if (children != nullptr)
        XFree (children);

    if (host->plugin == 0)
        return error = "the plug-in made no window in the frame", nullptr;

    // What the server exposes of the plug-in's window and the editor does not paint over shows
    // this colour (the window's own background is None: it would show whatever was there).
    XSetWindowBackground (display, host->plugin, unpaintedColour);
    XFlush (display);
    return host;
}

FrameResizingHost::~FrameResizingHost()
{
    // Closes the editor before the effect, and destroys the frame before the connection, whose
    // display XDestroyWindow still needs.
    if (effect != nullptr)
    {
        if (editorOpen)
            dispatch (effEditClose);

        dispatch (effClose);
    }

    if (x != nullptr && x->display != nullptr && frame != 0)
        XDestroyWindow (x->display, frame);

    x.reset();

    // Cleared only when it names this host, so destroying an older host leaves a newer one
    // registered.
    if (theHost == this)
        theHost = nullptr;

    // The library stays loaded (it is linked with nodelete anyway).
}

long FrameResizingHost::dispatch (int opcode, int index, long value, void* ptr, float opt)
{
    // Assumes effect is set; in this file dispatch is only reached after open has created the
    // effect.
    auto* e = static_cast<AEffect*> (effect);
    return (long) e->dispatcher (e, opcode, index, (t_fstPtrInt) value, ptr, opt);
}

FrameResizingHost::Size FrameResizingHost::editorRect()
{
    // The plug-in points rect at its own ERect; a rect left null yields {0, 0}. Example: left 0,
    // right 480, top 0, bottom 460 gives 480x460.
    ERect* rect = nullptr;
    dispatch (effEditGetRect, 0, 0, &rect);

    if (rect == nullptr)
        return {};

    return { rect->right - rect->left, rect->bottom - rect->top };
}

long FrameResizingHost::answerPlugin (int opcode, int index, long value, void* ptr)
{
    // Only "sizeWindow" is claimed; a null pointer or any other string answers 0.
    if (opcode == audioMasterCanDo)
        return ptr != nullptr && std::strcmp (static_cast<const char*> (ptr), "sizeWindow") == 0 ? 1 : 0;

    if (opcode != audioMasterSizeWindow)
        return 0;

    // index carries the width and value the height. A new request overwrites a pending one and
    // restarts its countdown.
    requested = { index, (int) value };
    resizePending = true;
    // The countdown decides the round: atOnce starts at 0, which serveFrame drops to -1 inside
    // this call. Late answers start at 3 (3 to 2, 2 to 1, 1 to 0, 0 to -1), so the frame changes
    // on the fourth serveFrame.
    idleCallsUntilResize = answer == Answer::atOnce ? 0 : lateIdleCalls;

    if (answer == Answer::atOnce)
        serveFrame();

    return 1;
}

void FrameResizingHost::serveFrame()
{
    auto* display = x->display;

    // Every queued event of this connection is read and discarded, so the queue never grows.
    while (XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);
    }

    // Only the frame changes size here; the plug-in's window is left to the plug-in.
    if (resizePending && --idleCallsUntilResize < 0)
    {
        resizePending = false;
        XResizeWindow (display, frame, (unsigned) requested.width, (unsigned) requested.height);
        XFlush (display);
    }
}

void FrameResizingHost::idle()
{
    // The due frame resize is flushed before effEditIdle, so the plug-in's idle in the same round
    // comes after the request was sent.
    serveFrame();
    dispatch (effEditIdle);
}

// At least one round always runs. When the ceiling has passed, the condition is asked once more
// and that answer is returned.
bool FrameResizingHost::idleUntil (const std::function<bool()>& condition, int ceilingMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds (ceilingMs);

    for (;;)
    {
        idle();

        if (condition())
            return true;

        if (Clock::now() >= end)
            return condition();

        std::this_thread::sleep_for (answer == Answer::lateAndSlow && resizePending ? slowIdleGap : idleGap);
    }
}

// Resizes the frame first, then the plug-in's window, to the same size, without any request from
// the plug-in.
void FrameResizingHost::resizeEditorWindow (Size size)
{
    auto* display = x->display;
    XResizeWindow (display, frame, (unsigned) size.width, (unsigned) size.height);
    XResizeWindow (display, plugin, (unsigned) size.width, (unsigned) size.height);
    XFlush (display);
}
