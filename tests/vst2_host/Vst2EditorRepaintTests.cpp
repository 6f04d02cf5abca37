// The product's VST2 editor in a host that answers its size requests the way Qtractor does:
// by resizing only its own frame, at once or some idle calls later. Every change of size (the
// Window Size items, the double-click reset, the host resizing the editor's window; growing
// and shrinking) must end with every pixel of the plug-in's window painted by the editor,
// with no pointer event after it. Needs an X display with a window manager and xdotool.

#include "FrameResizingHost.h"
#include "HostTestEnvironment.h"
#include "MessageLoopWaits.h"
#include "PluginWindowProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Size = FrameResizingHost::Size;

const Size small { 360, 345 }, normal { 480, 460 }, large { 600, 575 };

bool hasDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

// Input through the X server's test extension, bounded in time.
bool xdotool (const std::string& arguments)
{
    return std::system (("timeout 20 xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

std::string describe (FrameResizingHost::Answer answer)
{
    switch (answer)
    {
        case FrameResizingHost::Answer::atOnce:      return "AtOnce";
        case FrameResizingHost::Answer::late:        return "Late";
        case FrameResizingHost::Answer::lateAndSlow: return "LateAndSlow";
    }

    return {};
}

std::string text (Size s)
{
    return std::to_string (s.width) + "x" + std::to_string (s.height);
}

class Vst2EditorRepaint : public ::testing::TestWithParam<FrameResizingHost::Answer>
{
public:
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "no X display";

        ASSERT_EQ (std::system ("command -v xdotool >/dev/null 2>&1"), 0) << "xdotool is needed (tools/setup.sh installs it)";

        std::string error;
        host = FrameResizingHost::open (HostTestEnvironment::pluginFile().getFullPathName().toStdString(), GetParam(),
                                        waitCeilingMs, error);
        ASSERT_NE (host, nullptr) << error;
    }

    // The pixels of the plug-in's window that the editor never painted; -1 while the window
    // cannot be read whole (the frame has not yet taken its size).
    long unpaintedPixels (Size size) const
    {
        const auto pixels = PluginWindowProbe::pixels (host->pluginWindow(), size.width, size.height);

        if (pixels.empty())
            return -1;

        long count = 0;

        for (auto p : pixels)
            count += p == FrameResizingHost::unpaintedColour ? 1 : 0;

        return count;
    }

    // The editor, the plug-in's window and the host's frame all have the size, and the editor
    // painted every pixel of the window.
    bool settledAt (Size size) const
    {
        return host->editorRect() == size
            && PluginWindowProbe::size (host->pluginWindow()) == std::make_pair (size.width, size.height)
            && PluginWindowProbe::size (host->frameWindow()) == std::make_pair (size.width, size.height)
            && unpaintedPixels (size) == 0;
    }

    ::testing::AssertionResult endsSettledAt (Size size)
    {
        if (host->idleUntil ([&] { return settledAt (size); }, waitCeilingMs))
            return ::testing::AssertionSuccess();

        const auto window = PluginWindowProbe::size (host->pluginWindow());
        const auto frame = PluginWindowProbe::size (host->frameWindow());
        return ::testing::AssertionFailure()
            << "expected " << text (size) << ": the editor is " << text (host->editorRect()) << ", its window "
            << window.first << "x" << window.second << ", the frame " << frame.first << "x" << frame.second
            << ", unpainted pixels " << unpaintedPixels (size);
    }

    void idleCalls (int calls)
    {
        int done = 0;
        host->idleUntil ([&] { return ++done >= calls; }, waitCeilingMs);
    }

    // Options > Window Size > the item (0 Small, 1 Normal, 2 Large), with the keyboard once
    // the menu shows; the pointer stays where it clicked, inside the window.
    void chooseWindowSize (int item, Size current)
    {
        const auto scale = current.width / 480.0;
        const auto before = PluginWindowProbe::pixels (host->pluginWindow(), current.width, current.height);
        const auto window = std::to_string (host->pluginWindow());

        ASSERT_TRUE (xdotool ("windowactivate --sync " + std::to_string (host->frameWindow())));
        ASSERT_TRUE (xdotool ("windowfocus --sync " + window));
        ASSERT_TRUE (xdotool ("mousemove --window " + window + " " + std::to_string ((int) (424 * scale)) + " "
                              + std::to_string ((int) (23 * scale)) + " click 1"));

        ASSERT_TRUE (host->idleUntil ([&]
        {
            const auto now = PluginWindowProbe::pixels (host->pluginWindow(), current.width, current.height);
            long differing = 0;

            for (size_t i = 0; i < now.size() && i < before.size(); ++i)
                differing += now[i] != before[i] ? 1 : 0;

            return differing > 2000;
        }, waitCeilingMs)) << "the Options menu never showed";

        // Clipboard, News, Left-Handed Mouse, OpenGL Drawing, Background, Window Size: into it
        // (onto Small), down to the item. Each key is followed by idle calls, in which the
        // plug-in runs the menu's timers.
        std::vector<std::string> keys (6, "Down");
        keys.push_back ("Right");
        keys.insert (keys.end(), (size_t) item, "Down");

        // Sent to the plug-in's window itself: the window manager may move the keyboard focus
        // off it a moment after the click.
        for (const auto& key : keys)
        {
            ASSERT_TRUE (xdotool ("key --window " + window + " " + key));
            idleCalls (8);
        }

        ASSERT_TRUE (xdotool ("key --window " + window + " Return"));
    }

    std::unique_ptr<FrameResizingHost> host;
};
} // namespace

TEST_P (Vst2EditorRepaint, EverySizeChangeEndsWithTheWholeWindowPainted)
{
    // The editor opens at the size stored last (Normal in a fresh data folder).
    auto current = host->editorRect();
    ASSERT_TRUE (endsSettledAt (current)) << "at opening";

    struct Change
    {
        const char* what;
        std::function<void (Vst2EditorRepaint&, Size current)> make;
        Size size;
    };

    const auto item = [] (int i) { return [i] (Vst2EditorRepaint& t, Size current) { t.chooseWindowSize (i, current); }; };
    const auto hostResize = [] (Size s) { return [s] (Vst2EditorRepaint& t, Size) { t.host->resizeEditorWindow (s); }; };

    const Change changes[] = {
        { "Window Size > Small", item (0), small },
        { "Window Size > Normal", item (1), normal },
        { "Window Size > Large", item (2), large },
        { "Window Size > Small", item (0), small },
        { "double-click on the resize corner", [] (Vst2EditorRepaint& t, Size current)
          {
              const auto window = std::to_string (t.host->pluginWindow());
              ASSERT_TRUE (xdotool ("mousemove --window " + window + " " + std::to_string (current.width - 5) + " "
                                    + std::to_string (current.height - 5) + " click --repeat 2 --delay 80 1"));
          }, normal },
        { "the host resizes the window", hostResize (large), large },
        { "the host resizes the window", hostResize (small), small },
        { "Window Size > Large", item (2), large },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (std::string (change.what) + ", " + text (current) + " to " + text (change.size));
        change.make (*this, current);

        if (HasFatalFailure())
            return;

        EXPECT_TRUE (endsSettledAt (change.size));
        current = change.size;
    }
}

INSTANTIATE_TEST_SUITE_P (HostAnswers, Vst2EditorRepaint,
                          ::testing::Values (FrameResizingHost::Answer::atOnce, FrameResizingHost::Answer::late,
                                             FrameResizingHost::Answer::lateAndSlow),
                          [] (const auto& info) { return describe (info.param); });
