// clap.gui through the GUI test plug-in (the entry layer with a plain test
// editor): embedding into the host's X11 window, JUCE's message loop driven by
// the host's fds and timers, sizes and resize hints, and calls a host should not
// make. Needs an X display (tools/run-tests.sh starts Xvfb) and ImageMagick.

#include "ClapHostEventLoop.h"
#include "ClapHostGuiWindow.h"
#include "ClapHostOptions.h"
#include "ClapHostTest.h"
#include "ClapPluginInstance.h"
#include "ClapTestHost.h"
#include "GuiTestProbe.h"
#include "LoadedClapPlugin.h"

#include "clap/ext/gui.h"
#include "clap/ext/posix-fd-support.h"
#include "clap/ext/timer-support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

namespace
{
const char* const guiTestPluginId = "com.Quenlow.MurmelGuiTest";
constexpr std::uint32_t hostBackgroundRgb = 0x0000ff;

bool nearColour (std::uint32_t a, std::uint32_t b, int tolerance = 12)
{
    for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs ((int) ((a >> shift) & 0xff) - (int) ((b >> shift) & 0xff)) > tolerance)
            return false;

    return true;
}

// Screenshots of the host's window, pumping the plug-in between them, until check
// accepts one; the last one is left in image.
bool screenshotOfWindowUntil (ClapHostEventLoop& loop, const clap_plugin_t* plugin, ClapHostGuiWindow& window,
                              ClapHostGuiWindow::Image& image,
                              const std::function<bool (const ClapHostGuiWindow::Image&)>& check)
{
    std::string error;
    const auto accepted = window.screenshotUntil (image, [&] { loop.pumpFor (plugin, 50); }, check, error);

    if (! error.empty())
        ADD_FAILURE() << error;

    return accepted;
}

// One host with its run loop, its window and one instance of the test plug-in.
struct GuiSession
{
    explicit GuiSession (const clap_plugin_factory_t* factory, bool offerFds = true, bool offerTimers = true,
                         int windowWidth = 440, int windowHeight = 340)
        : loop (host, offerFds, offerTimers),
          window (host, windowWidth, windowHeight, hostBackgroundRgb)
    {
        instance = std::make_unique<ClapPluginInstance> (factory, host, guiTestPluginId);

        if (instance->isValid())
            gui = static_cast<const clap_plugin_gui_t*> (plugin()->get_extension (plugin(), CLAP_EXT_GUI));
    }

    const clap_plugin_t* plugin() const { return instance->get(); }

    bool pumpUntil (const std::function<bool()>& done, int timeoutMs = ClapTestHost::waitCeilingMs)
    {
        return loop.pumpUntil (plugin(), done, timeoutMs);
    }

    bool open()
    {
        const auto parent = window.clapWindow();
        return gui->create (plugin(), CLAP_WINDOW_API_X11, false)
            && gui->set_parent (plugin(), &parent)
            && gui->show (plugin());
    }

    std::pair<std::uint32_t, std::uint32_t> size() const
    {
        std::uint32_t w = 0, h = 0;
        return gui->get_size (plugin(), &w, &h) ? std::make_pair (w, h) : std::make_pair (0u, 0u);
    }

    ClapTestHost host;
    ClapHostEventLoop loop;
    ClapHostGuiWindow window;
    std::unique_ptr<ClapPluginInstance> instance;
    const clap_plugin_gui_t* gui = nullptr;
};

class ClapGuiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* display = std::getenv ("DISPLAY");

        if (display == nullptr || *display == 0)
            GTEST_SKIP() << "no X display";

        library = std::make_unique<LoadedClapPlugin> (clapGuiTestPluginPath());
        ASSERT_TRUE (library->isLoaded()) << clapGuiTestPluginPath() << ": " << library->getError();
        factory = library->getFactory();
        ASSERT_NE (factory, nullptr);

        auto probeFunction = reinterpret_cast<murmel_test_gui_probe_function> (library->findSymbol (MURMEL_TEST_GUI_PROBE_SYMBOL));
        ASSERT_NE (probeFunction, nullptr);
        probe = probeFunction();
        ASSERT_NE (probe, nullptr);
    }

    void TearDown() override
    {
        library.reset();
    }

    // Pumps until the editor has painted and its JUCE timer has fired a few times more.
    bool waitForPaintsAndTimers (GuiSession& s, int more = 3)
    {
        const int paints = probe->paint_count();
        const int ticks = probe->timer_count();
        return s.pumpUntil ([&] { return probe->paint_count() >= paints + more && probe->timer_count() >= ticks + more; });
    }

    bool screenshotUntil (GuiSession& s, ClapHostGuiWindow::Image& image,
                          const std::function<bool (const ClapHostGuiWindow::Image&)>& check)
    {
        return screenshotOfWindowUntil (s.loop, s.plugin(), s.window, image, check);
    }

    std::unique_ptr<LoadedClapPlugin> library;
    const clap_plugin_factory_t* factory = nullptr;
    const murmel_test_gui_probe_t* probe = nullptr;
};
} // namespace

//==============================================================================
TEST_F (ClapGuiTest, OffersX11EmbeddedOnly)
{
    GuiSession s (factory);
    ASSERT_NE (s.gui, nullptr);
    EXPECT_NE (s.plugin()->get_extension (s.plugin(), CLAP_EXT_TIMER_SUPPORT), nullptr);
    EXPECT_NE (s.plugin()->get_extension (s.plugin(), CLAP_EXT_POSIX_FD_SUPPORT), nullptr);

    struct Case { const char* api; bool floating; bool supported; };

    for (auto c : { Case { CLAP_WINDOW_API_X11, false, true },  Case { CLAP_WINDOW_API_X11, true, false },
                    Case { CLAP_WINDOW_API_WAYLAND, false, false }, Case { CLAP_WINDOW_API_WIN32, false, false },
                    Case { "X11", false, false }, Case { nullptr, false, false } })
    {
        EXPECT_EQ (s.gui->is_api_supported (s.plugin(), c.api, c.floating), c.supported) << (c.api ? c.api : "null") << c.floating;

        if (! c.supported)
        {
            EXPECT_FALSE (s.gui->create (s.plugin(), c.api, c.floating)) << (c.api ? c.api : "null") << c.floating;
        }
    }

    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (s.gui->get_preferred_api (s.plugin(), &api, &floating));
    EXPECT_STREQ (api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE (floating);
    EXPECT_EQ (probe->live_editors(), 0);
}

TEST_F (ClapGuiTest, OpenResizeCloseTwentyTimesWhileTheHostPumps)
{
    GuiSession s (factory);
    ASSERT_TRUE (s.window.isOpen());
    ASSERT_NE (s.gui, nullptr);
    const auto parent = s.window.clapWindow();

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);

        ASSERT_TRUE (s.gui->create (s.plugin(), CLAP_WINDOW_API_X11, false));
        EXPECT_EQ (probe->live_editors(), 1);
        EXPECT_EQ (s.loop.timers.size(), 1u);
        EXPECT_EQ (s.size(), std::make_pair (400u, 300u));

        ASSERT_TRUE (s.gui->set_parent (s.plugin(), &parent));
        ASSERT_TRUE (s.gui->show (s.plugin()));

        // JUCE's message queue and its X display connection go to the host.
        EXPECT_GE (s.loop.fds.size(), 2u);

        ASSERT_TRUE (waitForPaintsAndTimers (s));

        EXPECT_TRUE (s.gui->set_size (s.plugin(), 480, 360));
        s.window.resize (480, 360);
        EXPECT_EQ (s.size(), std::make_pair (480u, 360u));
        ASSERT_TRUE (waitForPaintsAndTimers (s, 1));

        EXPECT_TRUE (s.gui->hide (s.plugin()));
        s.loop.pumpFor (s.plugin(), 20);
        s.gui->destroy (s.plugin());

        EXPECT_EQ (probe->live_editors(), 0);
        EXPECT_TRUE (s.loop.fds.empty());
        EXPECT_TRUE (s.loop.timers.empty());
    }

    // The fds carried JUCE's messages, on the host's main thread as JUCE's
    // message thread; nothing broke the extensions' rules.
    EXPECT_GT (s.loop.fdCallbacks, 0);
    EXPECT_GT (s.loop.timerCallbacks, 0);
    EXPECT_EQ (probe->off_message_thread_count(), 0);
    EXPECT_EQ (s.loop.badCalls, 0);
}

// Hosts may create the plug-in on another thread (create_plugin is thread-safe)
// and so construct JUCE's message manager there; init and the GUI run on the
// main thread, and that is where JUCE must run its messages.
TEST_F (ClapGuiTest, PluginCreatedOnAnotherThreadRunsItsGuiOnTheMainThread)
{
    ClapTestHost host;
    ClapHostEventLoop loop (host);
    ClapHostGuiWindow window (host, 440, 340, hostBackgroundRgb);

    const clap_plugin_t* plugin = nullptr;
    std::thread creator ([&] { plugin = factory->create_plugin (factory, host.get(), guiTestPluginId); });
    creator.join();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->init (plugin));

    const auto* gui = static_cast<const clap_plugin_gui_t*> (plugin->get_extension (plugin, CLAP_EXT_GUI));
    ASSERT_NE (gui, nullptr);
    const auto parent = window.clapWindow();
    ASSERT_TRUE (gui->create (plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE (gui->set_parent (plugin, &parent));
    ASSERT_TRUE (gui->show (plugin));

    const int paints = probe->paint_count();
    const int ticks = probe->timer_count();
    EXPECT_TRUE (loop.pumpUntil (plugin, [&] { return probe->paint_count() >= paints + 3 && probe->timer_count() >= ticks + 3; }));
    EXPECT_EQ (probe->off_message_thread_count(), 0);

    gui->destroy (plugin);
    plugin->destroy (plugin);
    EXPECT_TRUE (loop.fds.empty());
    EXPECT_TRUE (loop.timers.empty());
    EXPECT_EQ (loop.badCalls, 0);
}

TEST_F (ClapGuiTest, ScreenshotShowsTheEditorInsideTheHostWindow)
{
    GuiSession s (factory, true, true, 440, 340);
    ASSERT_TRUE (s.window.isOpen());
    ASSERT_TRUE (s.open());
    ASSERT_TRUE (waitForPaintsAndTimers (s));

    const auto editorRgb = probe->fill_rgb;
    ClapHostGuiWindow::Image image;

    // The 400 x 300 editor at the window's top left, the host's blue beside and below it.
    EXPECT_TRUE (screenshotUntil (s, image, [&] (const auto& i) {
        return nearColour (i.pixel (2, 2), editorRgb) && nearColour (i.pixel (200, 150), editorRgb)
            && nearColour (i.pixel (397, 297), editorRgb)
            && nearColour (i.pixel (420, 150), hostBackgroundRgb) && nearColour (i.pixel (200, 320), hostBackgroundRgb);
    })) << std::hex << image.pixel (200, 150) << " " << image.pixel (420, 150);
    EXPECT_EQ (image.width, 440);
    EXPECT_EQ (image.height, 340);

    // After set_size the editor covers less of the window.
    ASSERT_TRUE (s.gui->set_size (s.plugin(), 320, 240));
    ASSERT_TRUE (waitForPaintsAndTimers (s, 1));

    EXPECT_TRUE (screenshotUntil (s, image, [&] (const auto& i) {
        return nearColour (i.pixel (300, 220), editorRgb) && nearColour (i.pixel (360, 150), hostBackgroundRgb)
            && nearColour (i.pixel (150, 270), hostBackgroundRgb);
    })) << std::hex << image.pixel (300, 220) << " " << image.pixel (360, 150);

    // The editor's own X window has the size the host set.
    ClapHostGuiWindow::Image editorImage;
    std::string error;
    ASSERT_NE (probe->editor_window(), 0u);
    ASSERT_TRUE (ClapHostGuiWindow::screenshotOf (probe->editor_window(), editorImage, error)) << error;
    EXPECT_EQ (editorImage.width, 320);
    EXPECT_EQ (editorImage.height, 240);

    s.gui->destroy (s.plugin());
}

TEST_F (ClapGuiTest, ResizeHintsAdjustSizeAndSetSize)
{
    GuiSession s (factory);
    ASSERT_TRUE (s.open());

    EXPECT_TRUE (s.gui->can_resize (s.plugin()));

    clap_gui_resize_hints_t hints {};
    ASSERT_TRUE (s.gui->get_resize_hints (s.plugin(), &hints));
    EXPECT_TRUE (hints.can_resize_horizontally);
    EXPECT_TRUE (hints.can_resize_vertically);
    EXPECT_TRUE (hints.preserve_aspect_ratio);
    EXPECT_EQ (hints.aspect_ratio_width, 4u);
    EXPECT_EQ (hints.aspect_ratio_height, 3u);

    // The editor allows 200 x 150 to 1600 x 1200 at 4:3: the largest such size
    // inside the one asked for, brought back within the limits.
    struct Case { std::uint32_t w, h, fittedW, fittedH; };

    for (auto c : { Case { 640, 480, 640, 480 },   Case { 800, 800, 800, 600 },   Case { 800, 300, 400, 300 },
                    Case { 0, 0, 200, 150 },       Case { 1000, 10, 200, 150 },  Case { 100000, 100000, 1600, 1200 },
                    Case { 0xffffffffu, 0xffffffffu, 1600, 1200 },               Case { 401, 301, 401, 301 } })
    {
        SCOPED_TRACE (std::to_string (c.w) + " x " + std::to_string (c.h));
        std::uint32_t w = c.w, h = c.h;
        ASSERT_TRUE (s.gui->adjust_size (s.plugin(), &w, &h));
        EXPECT_EQ (w, c.fittedW);
        EXPECT_EQ (h, c.fittedH);

        // set_size takes the fitted size, and says whether it is the one asked for.
        EXPECT_EQ (s.gui->set_size (s.plugin(), c.w, c.h), c.w == c.fittedW && c.h == c.fittedH);
        EXPECT_EQ (s.size(), std::make_pair (c.fittedW, c.fittedH));
        s.loop.pumpFor (s.plugin(), 10);
    }

    EXPECT_FALSE (s.gui->adjust_size (s.plugin(), nullptr, nullptr));
    EXPECT_FALSE (s.gui->get_resize_hints (s.plugin(), nullptr));

    // Host-driven sizes are never asked back of the host. A request would come from
    // what a new size queues for the editor; two ticks of its timer and two paints
    // later, that has run.
    ASSERT_TRUE (waitForPaintsAndTimers (s, 2));
    EXPECT_TRUE (s.window.resizeRequests.empty());
    s.gui->destroy (s.plugin());
}

TEST_F (ClapGuiTest, EditorResizeIsRequestedFromTheHost)
{
    GuiSession s (factory);
    ASSERT_TRUE (s.open());
    ASSERT_TRUE (waitForPaintsAndTimers (s));

    // Accepted: the host's window follows.
    ASSERT_TRUE (probe->resize_editor (600, 450));
    ASSERT_EQ (s.window.resizeRequests.size(), 1u);
    EXPECT_EQ (s.window.resizeRequests.back(), std::make_pair (600u, 450u));
    EXPECT_EQ (s.window.size(), std::make_pair (600, 450));
    EXPECT_EQ (s.size(), std::make_pair (600u, 450u));
    ASSERT_TRUE (waitForPaintsAndTimers (s, 1));

    // Refused: the editor goes back to the size the host has.
    s.window.acceptResizeRequests = false;
    ASSERT_TRUE (probe->resize_editor (320, 240));
    ASSERT_EQ (s.window.resizeRequests.size(), 2u);
    EXPECT_EQ (s.window.resizeRequests.back(), std::make_pair (320u, 240u));
    EXPECT_EQ (s.size(), std::make_pair (600u, 450u));
    EXPECT_EQ (s.window.size(), std::make_pair (600, 450));

    s.gui->destroy (s.plugin());
}

TEST_F (ClapGuiTest, CallsOutOfOrderTwiceOrOffTheMainThreadAreRefused)
{
    GuiSession s (factory);
    ASSERT_NE (s.gui, nullptr);
    const auto* g = s.gui;
    const auto* p = s.plugin();
    const auto parent = s.window.clapWindow();
    std::uint32_t w = 100, h = 100;
    clap_gui_resize_hints_t hints {};

    // Before create.
    s.gui->destroy (p);
    EXPECT_FALSE (g->set_parent (p, &parent));
    EXPECT_FALSE (g->show (p));
    EXPECT_FALSE (g->hide (p));
    EXPECT_FALSE (g->get_size (p, &w, &h));
    EXPECT_FALSE (g->can_resize (p));
    EXPECT_FALSE (g->get_resize_hints (p, &hints));
    EXPECT_FALSE (g->adjust_size (p, &w, &h));
    EXPECT_FALSE (g->set_size (p, 400, 300));
    EXPECT_EQ (probe->live_editors(), 0);

    // Created, not yet parented.
    ASSERT_TRUE (g->create (p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (g->create (p, CLAP_WINDOW_API_X11, false));
    EXPECT_EQ (probe->live_editors(), 1);
    EXPECT_FALSE (g->show (p));
    EXPECT_FALSE (g->hide (p));

    clap_window_t wrongApi = parent;
    wrongApi.api = CLAP_WINDOW_API_WIN32;
    clap_window_t noApi = parent;
    noApi.api = nullptr;
    clap_window_t noWindow = parent;
    noWindow.x11 = 0;

    for (const clap_window_t* bad : { (const clap_window_t*) nullptr, (const clap_window_t*) &wrongApi,
                                      (const clap_window_t*) &noApi, (const clap_window_t*) &noWindow })
        EXPECT_FALSE (g->set_parent (p, bad));

    ASSERT_TRUE (g->set_parent (p, &parent));
    EXPECT_FALSE (g->set_parent (p, &parent));
    EXPECT_TRUE (g->show (p));
    EXPECT_TRUE (g->show (p));
    EXPECT_FALSE (g->set_scale (p, 2.0));
    EXPECT_FALSE (g->set_transient (p, &parent));
    g->suggest_title (p, "title");
    g->suggest_title (p, nullptr);

    // Every call from another thread is refused and changes nothing.
    std::thread other ([&] {
        std::uint32_t tw = 0, th = 0;
        clap_gui_resize_hints_t threadHints {};
        EXPECT_FALSE (g->create (p, CLAP_WINDOW_API_X11, false));
        EXPECT_FALSE (g->set_parent (p, &parent));
        EXPECT_FALSE (g->show (p));
        EXPECT_FALSE (g->hide (p));
        EXPECT_FALSE (g->get_size (p, &tw, &th));
        EXPECT_FALSE (g->can_resize (p));
        EXPECT_FALSE (g->get_resize_hints (p, &threadHints));
        EXPECT_FALSE (g->adjust_size (p, &tw, &th));
        EXPECT_FALSE (g->set_size (p, 800, 600));
        g->destroy (p);
    });
    other.join();

    EXPECT_EQ (probe->live_editors(), 1);
    EXPECT_EQ (s.size(), std::make_pair (400u, 300u));
    ASSERT_TRUE (waitForPaintsAndTimers (s));

    g->destroy (p);
    EXPECT_EQ (probe->live_editors(), 0);
    g->destroy (p);
    EXPECT_FALSE (g->show (p));
    EXPECT_FALSE (g->get_size (p, &w, &h));

    // And it opens again.
    ASSERT_TRUE (s.open());
    ASSERT_TRUE (waitForPaintsAndTimers (s));
    g->destroy (p);
    EXPECT_EQ (s.loop.badCalls, 0);
}

TEST_F (ClapGuiTest, NeedsTheHostsFdsOrTimers)
{
    struct Case { bool fds, timers; };

    for (auto c : { Case { false, false }, Case { true, false }, Case { false, true }, Case { true, true } })
    {
        SCOPED_TRACE (std::string ("fds ") + (c.fds ? "yes" : "no") + ", timers " + (c.timers ? "yes" : "no"));

        GuiSession s (factory, c.fds, c.timers);
        ASSERT_NE (s.gui, nullptr);

        if (! c.fds && ! c.timers)
        {
            EXPECT_FALSE (s.gui->create (s.plugin(), CLAP_WINDOW_API_X11, false));
            EXPECT_EQ (probe->live_editors(), 0);
            const auto parent = s.window.clapWindow();
            EXPECT_FALSE (s.gui->set_parent (s.plugin(), &parent));
            continue;
        }

        ASSERT_TRUE (s.open());
        EXPECT_EQ (s.loop.fds.empty(), ! c.fds);
        EXPECT_EQ (s.loop.timers.empty(), ! c.timers);

        // Either alone runs JUCE's timers and repaints.
        EXPECT_TRUE (waitForPaintsAndTimers (s));

        s.gui->destroy (s.plugin());
        EXPECT_TRUE (s.loop.fds.empty());
        EXPECT_TRUE (s.loop.timers.empty());
        EXPECT_EQ (s.loop.badCalls, 0);
    }
}

// A message that posts another each time it runs, as an animation does whose painting is slower
// than its timer: each call the host makes (a timer tick, or a readable fd) runs what was
// waiting when it was called and returns, and the host's loop carries the chain on.
TEST_F (ClapGuiTest, AMessageThatKeepsPostingHoldsNoCallOfTheHost)
{
    struct Case { const char* what; bool fds; };

    for (auto c : { Case { "timer", false }, Case { "fds and timer", true } })
    {
        SCOPED_TRACE (c.what);
        GuiSession s (factory, c.fds, true);
        ASSERT_TRUE (s.open());
        ASSERT_TRUE (waitForPaintsAndTimers (s));

        const auto* timers = static_cast<const clap_plugin_timer_support_t*> (s.plugin()->get_extension (s.plugin(), CLAP_EXT_TIMER_SUPPORT));
        const auto* fds = static_cast<const clap_plugin_posix_fd_support_t*> (s.plugin()->get_extension (s.plugin(), CLAP_EXT_POSIX_FD_SUPPORT));
        ASSERT_NE (timers, nullptr);
        ASSERT_NE (fds, nullptr);
        ASSERT_EQ (s.loop.timers.size(), 1u);
        const auto timerId = s.loop.timers.begin()->first;

        // Ends by itself after 100 runs, so that a call which ran them all still returns.
        constexpr int chainLength = 100;
        probe->start_message_chain (chainLength);

        for (int call = 1; call <= 5; ++call)
        {
            const int before = probe->message_chain_runs();

            if (c.fds)
                for (auto& [fd, flags] : std::map<int, clap_posix_fd_flags_t> (s.loop.fds))
                    fds->on_fd (s.plugin(), fd, CLAP_POSIX_FD_READ);
            else
                timers->on_timer (s.plugin(), timerId);

            EXPECT_LE (probe->message_chain_runs() - before, 1) << "call " << call;
        }

        EXPECT_LT (probe->message_chain_runs(), chainLength);

        // The host's own loop carries the chain to its end.
        EXPECT_TRUE (s.pumpUntil ([&] { return probe->message_chain_runs() >= chainLength; }));

        s.gui->destroy (s.plugin());
        EXPECT_EQ (s.loop.badCalls, 0);
    }
}

TEST_F (ClapGuiTest, TwoInstancesShareJucesFdsThroughOneHostAtATime)
{
    auto a = std::make_unique<GuiSession> (factory);
    GuiSession b (factory);

    ASSERT_TRUE (a->open());
    ASSERT_TRUE (b.open());
    EXPECT_EQ (probe->live_editors(), 2);

    // The fds are registered once, with the first host; both have a timer.
    EXPECT_FALSE (a->loop.fds.empty());
    EXPECT_TRUE (b.loop.fds.empty());
    EXPECT_EQ (a->loop.timers.size(), 1u);
    EXPECT_EQ (b.loop.timers.size(), 1u);

    const int paints = probe->paint_count();
    EXPECT_TRUE (a->pumpUntil ([&] { b.loop.pumpFor (b.plugin(), 5); return probe->paint_count() >= paints + 4; }));

    // The first closes: its fds move to the second host, which keeps painting.
    a->gui->destroy (a->plugin());
    EXPECT_TRUE (a->loop.fds.empty());
    EXPECT_FALSE (b.loop.fds.empty());
    EXPECT_TRUE (waitForPaintsAndTimers (b));
    EXPECT_GT (b.loop.fdCallbacks, 0);

    // An instance destroyed with its editor open gives back its fds and timer.
    a.reset();
    b.instance.reset();
    EXPECT_EQ (probe->live_editors(), 0);
    EXPECT_TRUE (b.loop.fds.empty());
    EXPECT_TRUE (b.loop.timers.empty());
    EXPECT_EQ (b.loop.badCalls, 0);
}

//==============================================================================
// The product's own editor through clap.gui: embedded in the host's window at 480 x 460
// (scale 1.0 in a fresh data folder), drawn with the product's background, resized by the
// host at the fixed aspect ratio, and opened and closed ten times.
TEST_F (ClapHostTest, ProductOffersItsEditor)
{
    const char* display = std::getenv ("DISPLAY");

    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "no X display";

    ClapTestHost host;
    ClapHostEventLoop loop (host);
    ClapHostGuiWindow window (host, 600, 500, hostBackgroundRgb);
    auto instance = createInstance (host);
    ASSERT_TRUE (instance->isValid());
    const auto* plugin = instance->get();
    const auto* gui = static_cast<const clap_plugin_gui_t*> (plugin->get_extension (plugin, CLAP_EXT_GUI));
    ASSERT_NE (gui, nullptr);

    double openMs = 0.0;

    for (int round = 0; round < 10; ++round)
    {
        const auto parent = window.clapWindow();
        const auto opening = std::chrono::steady_clock::now();
        ASSERT_TRUE (gui->create (plugin, CLAP_WINDOW_API_X11, false)) << round;
        ASSERT_TRUE (gui->set_parent (plugin, &parent)) << round;
        ASSERT_TRUE (gui->show (plugin)) << round;
        openMs += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - opening).count();
        EXPECT_TRUE (gui->can_resize (plugin));

        std::uint32_t w = 0, h = 0;
        ASSERT_TRUE (gui->get_size (plugin, &w, &h));
        EXPECT_EQ (w, 480u);
        EXPECT_EQ (h, 460u);

        if (round == 0)
        {
            ClapHostGuiWindow::Image image;

            // Inside the editor: no host blue; beside it: the host's blue.
            EXPECT_TRUE (screenshotOfWindowUntil (loop, plugin, window, image, [] (const auto& i) {
                return ! nearColour (i.pixel (240, 230), hostBackgroundRgb)
                    && ! nearColour (i.pixel (470, 450), hostBackgroundRgb)
                    && nearColour (i.pixel (550, 250), hostBackgroundRgb);
            })) << std::hex << image.pixel (240, 230) << " " << image.pixel (550, 250);

            // The host's size is snapped to the ratio and the limits, then set.
            std::uint32_t aw = 300, ah = 100;
            ASSERT_TRUE (gui->adjust_size (plugin, &aw, &ah));
            EXPECT_NEAR ((double) aw / (double) ah, 480.0 / 460.0, 0.02);
            EXPECT_GE (aw, 240u);
            // The size holds once the editor has run what the change queued: its timer's
            // ticks run every message and X event waiting for it.
            ASSERT_TRUE (gui->set_size (plugin, 240, 230));
            ASSERT_TRUE (loop.pumpTicks (plugin, 2));
            ASSERT_TRUE (gui->get_size (plugin, &w, &h));
            EXPECT_EQ (w, 240u);
            EXPECT_EQ (h, 230u);

            // Sizes no editor can take leave it inside its limits.
            for (auto size : { std::make_pair (0u, 0u), std::make_pair (100000u, 100000u) })
            {
                gui->set_size (plugin, size.first, size.second);
                ASSERT_TRUE (loop.pumpTicks (plugin, 2));
                ASSERT_TRUE (gui->get_size (plugin, &w, &h));
                EXPECT_GE (w, 240u);
                EXPECT_LE (w, 960u);
                EXPECT_GE (h, 230u);
                EXPECT_LE (h, 920u);
            }

            ASSERT_TRUE (gui->set_size (plugin, 480, 460));
        }

        loop.pumpFor (plugin, 50);
        gui->destroy (plugin);
    }

    // create, set_parent and show, averaged over the ten openings.
    std::cout << "editor open in the CLAP host: " << openMs / 10.0 << " ms\n";
    RecordProperty ("msPerOpen", std::to_string (openMs / 10.0));

    instance.reset();
    EXPECT_TRUE (loop.timers.empty());
}
