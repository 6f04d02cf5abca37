#pragma once

#include <functional>
#include <memory>
#include <string>

/** A VST2 host of the test's own, as small as Qtractor's editor handling: it loads the plug-in
    with dlopen, opens the editor in a top-level X window of its own (the frame) and calls
    effEditIdle from its loop. It answers the plug-in's size request (audioMasterSizeWindow) by
    resizing only the frame, at once or late, and resizes the plug-in's window itself only
    when told to, as a user dragging a host's frame would. Its X connection is its own, apart
    from both JUCEs in the process. Kept apart from the tests: Xlib's macros clash with JUCE
    and GoogleTest names. */
class FrameResizingHost
{
public:
    /** When the frame takes the size the plug-in asked for. */
    enum class Answer
    {
        atOnce,        // inside the request
        late,          // after a few idle calls
        lateAndSlow    // after a few idle calls that come far apart, as from a host slowed down
    };

    struct Size
    {
        int width = 0, height = 0;
        bool operator== (const Size& other) const { return width == other.width && height == other.height; }
    };

    ~FrameResizingHost();

    /** Loads the plug-in, opens its editor in a new frame and waits (up to ceilingMs) until
        the frame is on screen; null with error set when any of it fails. */
    static std::unique_ptr<FrameResizingHost> open (const std::string& pluginFile, Answer answer, int ceilingMs,
                                                    std::string& error);

    /** One round of the host's loop: its own X events, a due frame resize, then effEditIdle. */
    void idle();

    /** Runs the host's loop, about 50 rounds a second, until the condition holds or the
        ceiling (milliseconds) has passed; the condition's last answer. */
    bool idleUntil (const std::function<bool()>& condition, int ceilingMs);

    /** The host resizes the plug-in's window, and its frame with it, to this size. */
    void resizeEditorWindow (Size size);

    unsigned long frameWindow() const noexcept  { return frame; }
    unsigned long pluginWindow() const noexcept { return plugin; }

    /** The editor's size as the plug-in answers effEditGetRect. */
    Size editorRect();

    /** What the host answers the plug-in (its audioMasterCallback, through the one host of
        the process). */
    long answerPlugin (int opcode, int index, long value, void* ptr);

    /** The colour the host gives the plug-in's window as its X background: a pixel of it is
        one that the editor never painted. */
    static constexpr unsigned long unpaintedColour = 0xff00ff;

private:
    FrameResizingHost() = default;

    /** The host's own X events, and the frame resize once it is due. */
    void serveFrame();

    long dispatch (int opcode, int index = 0, long value = 0, void* ptr = nullptr, float opt = 0.0f);

    struct Connection;
    std::unique_ptr<Connection> x;
    void* library = nullptr;
    void* effect = nullptr;
    bool editorOpen = false;
    unsigned long frame = 0, plugin = 0;
    Answer answer = Answer::atOnce;

    bool resizePending = false;
    Size requested;
    int idleCallsUntilResize = 0;

};
