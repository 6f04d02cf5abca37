// The product's editor in the CLAP test host, driven from outside the way users and hosts
// drive it: two instances side by side, the resize corner and a knob dragged with the X
// server's test extension (xdotool), sizes no editor can take, and hosts that close the
// editor at bad moments or unload the library under it. Needs an X display
// (tools/run-tests.sh starts Xvfb), ImageMagick's import and xdotool.

#include "ClapHostEventLoop.h"
#include "ClapHostGuiWindow.h"
#include "ClapHostTest.h"
#include "ClapInputEventList.h"
#include "ClapOutputEventList.h"
#include "ClapPluginInstance.h"
#include "ClapTestHost.h"
#include "DirectoryEntries.h"
#include "GraphicsPassHold.h"

#include "clap/ext/gui.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using Image = ClapHostGuiWindow::Image;

constexpr std::uint32_t hostBlue = 0x0000ff;

bool hasDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

bool hasXdotool()
{
    return std::system ("command -v xdotool >/dev/null 2>&1") == 0;
}

// Synthesised pointer input through the X server's test extension (bounded: a --sync
// that waits for a window manager which never answers must not hang the test).
bool xdotool (const std::string& arguments)
{
    const auto command = "timeout 20 xdotool " + arguments + " >/dev/null 2>&1";
    return std::system (command.c_str()) == 0;
}

std::string windowArgument (unsigned long window)
{
    return "--window " + std::to_string (window);
}

// The threads of this process now. A sanitizer's runtime starts a thread of its own along
// with the first other thread of the process: one is started and joined first, so that
// thread is in the count from the start.
int threadCount()
{
    static const bool runtimeThreadsStarted = [] { std::thread ([] {}).join(); return true; }();
    (void) runtimeThreadsStarted;

    return countDirectoryEntries ("/proc/self/task");
}

// Waits (the plug-in has no GUI open to pump here) until the process runs no more
// threads than before; the count it ended at.
int threadCountSettlesAt (int expected, int timeoutMs = ClapTestHost::waitCeilingMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);
    int count = threadCount();

    while (count > expected && Clock::now() < end)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        count = threadCount();
    }

    return count;
}

long residentKb()
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::strtol (line.c_str() + 6, nullptr, 10);

    return -1;
}

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

bool isBlue (std::uint32_t rgb)
{
    return ((rgb >> 16) & 0xff) < 20 && ((rgb >> 8) & 0xff) < 20 && (rgb & 0xff) > 235;
}

// The editor's accent colour (selected pitch text, the Bypass icon when on).
bool isOrange (std::uint32_t rgb)
{
    const int r = (int) ((rgb >> 16) & 0xff), g = (int) ((rgb >> 8) & 0xff), b = (int) (rgb & 0xff);
    return r > 200 && g > 120 && g < 200 && b < 110;
}

bool regionHas (const Image& image, int x, int y, int w, int h, bool (*test) (std::uint32_t))
{
    for (int py = y; py < y + h; ++py)
        for (int px = x; px < x + w; ++px)
            if (test (image.pixel (px, py)))
                return true;

    return false;
}

int differingPixels (const Image& a, const Image& b, int x, int y, int w, int h)
{
    int count = 0;

    for (int py = y; py < y + h; ++py)
        for (int px = x; px < x + w; ++px)
        {
            const auto pa = a.pixel (px, py), pb = b.pixel (px, py);

            for (int shift = 0; shift <= 16; shift += 8)
                if (std::abs ((int) ((pa >> shift) & 0xff) - (int) ((pb >> shift) & 0xff)) > 24)
                {
                    ++count;
                    break;
                }
        }

    return count;
}

// The product's editor in its default state at the given scale, at the host window's top
// left: the accent colour in Pitch's "0" and in the Bypass switch, none in "-12", and no
// host blue inside it.
bool showsDefaultEditor (const Image& image, double scale = 1.0)
{
    auto s = [scale] (int v) { return (int) (v * scale); };

    return regionHas (image, s (226), s (310), s (30), s (12), isOrange)
        && ! regionHas (image, s (183), s (323), s (30), s (12), isOrange)
        && regionHas (image, s (444), s (13), s (20), s (20), isOrange)
        && ! isBlue (image.pixel (s (240), s (230))) && ! isBlue (image.pixel (s (470), s (450)));
}

// Keeps the ratio 480:460 to within a pixel of rounding and the limits 240..960 x 230..920.
::testing::AssertionResult withinRatioAndLimits (std::uint32_t w, std::uint32_t h)
{
    const auto text = std::to_string (w) + " x " + std::to_string (h);

    if (w < 240 || w > 960 || h < 230 || h > 920)
        return ::testing::AssertionFailure() << text << " is outside the limits";

    if (std::abs ((long long) w * 460 - (long long) h * 480) > 480)
        return ::testing::AssertionFailure() << text << " is off the ratio 480:460";

    return ::testing::AssertionSuccess();
}


// The first line a shell command prints (empty when it prints nothing).
std::string firstLineOf (const std::string& command)
{
    std::string line;

    if (auto* pipe = popen (command.c_str(), "r"))
    {
        char buffer[512];

        if (std::fgets (buffer, sizeof (buffer), pipe) != nullptr)
            line = buffer;

        pclose (pipe);
    }

    while (! line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();

    return line;
}

std::string readFile (const std::string& path)
{
    std::ifstream in (path);
    return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

bool isFile (const std::string& path)
{
    struct stat info {};
    return stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode);
}

bool isFolder (const std::string& path)
{
    struct stat info {};
    return stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

// A process that exists and has not ended (a zombie has ended: only its exit status is left).
bool isRunning (int pid)
{
    if (pid <= 0)
        return false;

    const auto stat = readFile ("/proc/" + std::to_string (pid) + "/stat");
    const auto close = stat.rfind (')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The desktop's dialog program, first on PATH (and no KDE session, so JUCE picks zenity):
// it writes its process id, then either waits until it is killed or prints the answer
// file's line, as a user who chose that file would.
struct DialogStandIn
{
    explicit DialogStandIn (bool blocks)
    {
        char name[] = "/tmp/murmel-dialog-XXXXXX";

        if (mkdtemp (name) == nullptr)
            return;

        folder = name;
        const auto script = folder + "/zenity";
        std::ofstream out (script);
        out << "#!/bin/sh\n"
            << "echo $$ > '" << folder << "/pid.tmp' && mv '" << folder << "/pid.tmp' '" << folder << "/pid'\n"
            << (blocks ? "exec sleep 600\n" : "cat '" + folder + "/answer'\n");
        out.close();
        chmod (script.c_str(), 0755);

        if (const char* path = std::getenv ("PATH"))
            oldPath = path;

        if (const char* kde = std::getenv ("KDE_FULL_SESSION"))
            oldKde = kde;

        setenv ("PATH", (folder + ":/usr/bin:/bin").c_str(), 1);
        unsetenv ("KDE_FULL_SESSION");
    }

    ~DialogStandIn()
    {
        // Never leave a dialog behind, whatever the test found.
        const int id = pid();

        if (id > 0 && kill (id, 0) == 0)
        {
            kill (id, SIGKILL);
            waitpid (id, nullptr, 0);
        }

        setenv ("PATH", oldPath.c_str(), 1);

        if (! oldKde.empty())
            setenv ("KDE_FULL_SESSION", oldKde.c_str(), 1);

        std::system (("rm -rf '" + folder + "'").c_str());
    }

    DialogStandIn (const DialogStandIn&) = delete;
    DialogStandIn& operator= (const DialogStandIn&) = delete;

    bool isReady() const { return ! folder.empty(); }
    int pid() const { return std::atoi (readFile (folder + "/pid").c_str()); }
    void answer (const std::string& path) const { std::ofstream (folder + "/answer") << path << "\n"; }
    void forget() const { std::remove ((folder + "/pid").c_str()); }

    std::string folder, oldPath, oldKde;
};

// The plug-in's presets folder inside the private data folder: <XDG_DATA_HOME>/<maker>/Presets/Murmel.
std::string presetsFolder()
{
    const char* data = std::getenv ("XDG_DATA_HOME");

    if (data == nullptr)
        return {};

    std::string found;

    if (auto* dir = opendir (data))
    {
        while (auto* entry = readdir (dir))
        {
            const auto candidate = std::string (data) + "/" + entry->d_name + "/Presets/Murmel";

            if (entry->d_name[0] != '.' && isFolder (candidate))
                found = candidate;
        }

        closedir (dir);
    }

    return found;
}

// Top-level windows of the display whose title is exactly this one and that are mapped.
std::string visibleWindowNamed (const std::string& title)
{
    return firstLineOf ("timeout 10 xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
}

// One host with its run loop, its window and one instance of the product. While it pumps
// it serves the plug-in the way a host's main loop would: a flush the plug-in asked for, or
// one audio block per round while processing, and (when told to) a set_size after each
// resize it accepted. Every parameter event the plug-in sends is kept in `events`.
struct ProductGui
{
    explicit ProductGui (const clap_plugin_factory_t* factory, int windowWidth = 600, int windowHeight = 500)
        : loop (host), window (host, windowWidth, windowHeight, hostBlue)
    {
        host.onRequestFlush = [this] { flushAsked = true; };
        const auto start = Clock::now();
        instance = std::make_unique<ClapPluginInstance> (factory, host);
        createMs = msSince (start);

        if (instance->isValid())
            gui = static_cast<const clap_plugin_gui_t*> (plugin()->get_extension (plugin(), CLAP_EXT_GUI));
    }

    ProductGui (const ProductGui&) = delete;
    ProductGui& operator= (const ProductGui&) = delete;

    const clap_plugin_t* plugin() const { return instance->get(); }

    bool open()
    {
        const auto parent = window.clapWindow();
        return gui != nullptr
            && gui->create (plugin(), CLAP_WINDOW_API_X11, false)
            && gui->set_parent (plugin(), &parent)
            && gui->show (plugin());
    }

    std::pair<std::uint32_t, std::uint32_t> size() const
    {
        std::uint32_t w = 0, h = 0;
        return gui->get_size (plugin(), &w, &h) ? std::make_pair (w, h) : std::make_pair (0u, 0u);
    }

    bool pumpUntil (const std::function<bool()>& done, int timeoutMs = ClapTestHost::waitCeilingMs)
    {
        return loop.pumpUntil (plugin(), [&] { serveHost(); return done(); }, timeoutMs);
    }

    void pumpFor (int milliseconds)
    {
        pumpUntil ([] { return false; }, milliseconds);
    }

    // Pumps until the plug-in's timer has ticked this many more times: each tick runs
    // every message and X event waiting for the editor.
    bool pumpTicks (int ticks)
    {
        const int target = loop.timerCallbacks + ticks;
        return pumpUntil ([&] { return loop.timerCallbacks >= target; });
    }

    bool startProcessing()
    {
        processing = instance->activate (48000.0, 1, blockFrames);
        return processing;
    }

    void serveHost()
    {
        ClapInputEventList none;
        ClapOutputEventList out;

        if (processing)
        {
            float* channels[] = { left.data(), right.data() };
            instance->process (blockFrames, channels, 2, channels, 2, &none, &out);
        }
        else if (flushAsked.exchange (false))
        {
            instance->flush (none, out);
        }

        events.insert (events.end(), out.records.begin(), out.records.end());

        while (setSizeAfterResize && resizesServed < window.resizeRequests.size())
        {
            const auto request = window.resizeRequests[resizesServed++];
            gui->set_size (plugin(), request.first, request.second);
        }
    }

    // The editor's own X window inside the host's.
    unsigned long editorWindow() const
    {
        const auto children = window.childWindows();
        return children.empty() ? 0 : children.back();
    }

    // Gives the editor's own window the keyboard focus, as a click into an embedded window
    // does on a desktop: JUCE keeps a popup menu open only while its process has the focus.
    bool focusEditor()
    {
        const auto editor = editorWindow();

        if (editor == 0 || ! xdotool ("windowactivate --sync " + std::to_string (window.windowId()))
            || ! xdotool ("windowfocus --sync " + std::to_string (editor)))
            return false;

        pumpFor (30);
        return true;
    }

    // Screenshots of the host's window until check accepts one (pixels reach the X server
    // a little after the paint); the last one is left in image.
    /** Opens the editor in the host's window moved to the screen's corner (where xdotool's
        coordinates are the editor's) and waits until the screen shows it. */
    ::testing::AssertionResult openAtTheCorner (Image& shown)
    {
        if (! window.isOpen() || ! window.moveTo (0, 0))
            return ::testing::AssertionFailure() << "the host's window did not open";

        if (! open())
            return ::testing::AssertionFailure() << "the editor did not open";

        if (! screenshotUntil (shown, [] (const Image& i) { return showsDefaultEditor (i); }))
            return ::testing::AssertionFailure() << "the screen never showed the editor";

        return ::testing::AssertionSuccess();
    }

    bool screenshotUntil (Image& image, const std::function<bool (const Image&)>& check, ProductGui* other = nullptr)
    {
        std::string error;
        const auto accepted = window.screenshotUntil (image, [&]
        {
            pumpFor (50);

            if (other != nullptr)
                other->pumpFor (50);
        }, check, error);

        if (! error.empty())
            ADD_FAILURE() << error;

        return accepted;
    }

    std::vector<ClapOutputEventList::Record> eventsFor (clap_id id) const
    {
        std::vector<ClapOutputEventList::Record> result;

        for (auto& e : events)
            if (e.paramId == id)
                result.push_back (e);

        return result;
    }

    bool hasEvent (clap_id id, std::uint16_t type) const
    {
        for (auto& e : events)
            if (e.paramId == id && e.type == type)
                return true;

        return false;
    }

    static constexpr std::uint32_t blockFrames = 256;

    ClapTestHost host;
    ClapHostEventLoop loop;
    ClapHostGuiWindow window;
    std::unique_ptr<ClapPluginInstance> instance;
    const clap_plugin_gui_t* gui = nullptr;
    double createMs = 0.0;

    std::atomic<bool> flushAsked { false };
    bool processing = false;
    std::vector<float> left = std::vector<float> (blockFrames), right = std::vector<float> (blockFrames);
    std::vector<ClapOutputEventList::Record> events;

    bool setSizeAfterResize = false;
    std::size_t resizesServed = 0;
};

// Presses button 1 at (fromX, fromY) of an X window, moves in steps to (toX, toY) and
// releases, pumping the plug-in after each step until stepTaken holds. A step past a limit
// changes nothing: stepTaken holds there too.
void dragWithTheMouse (ProductGui& s, unsigned long xWindow, int fromX, int fromY, int toX, int toY, int steps,
                       const std::function<bool()>& stepTaken)
{
    const auto where = windowArgument (xWindow);
    ASSERT_TRUE (xdotool ("mousemove " + where + " " + std::to_string (fromX) + " " + std::to_string (fromY)));
    s.pumpFor (30);
    ASSERT_TRUE (xdotool ("mousedown 1"));
    s.pumpFor (30);

    for (int step = 1; step <= steps; ++step)
    {
        const int x = fromX + (toX - fromX) * step / steps;
        const int y = fromY + (toY - fromY) * step / steps;
        ASSERT_TRUE (xdotool ("mousemove " + where + " " + std::to_string (x) + " " + std::to_string (y)));
        ASSERT_TRUE (s.pumpUntil (stepTaken)) << "step " << step << " of the drag was never taken";
    }

    ASSERT_TRUE (xdotool ("mouseup 1"));
}

// A step of a drag on a parameter's knob is taken when the value moved, or when it rests at
// the end of the range the drag goes towards.
std::function<bool()> knobStepTaken (ProductGui& s, clap_id id, bool towardsMaximum)
{
    double end = towardsMaximum ? 1.0 : 0.0;

    for (auto& p : s.instance->listParams())
        if (p.id == id)
            end = towardsMaximum ? p.maxValue : p.minValue;

    auto last = std::make_shared<double> (s.instance->value (id));

    return [&s, id, towardsMaximum, end, last]
    {
        const auto now = s.instance->value (id);
        const bool moved = now != *last;
        *last = now;
        return moved || (towardsMaximum ? now >= end : now <= end);
    };
}

class ClapProductGuiTest : public ClapHostTest
{
protected:
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "no X display";

        ASSERT_TRUE (hasXdotool()) << "xdotool is needed (tools/setup.sh installs it)";
        ClapHostTest::SetUp();
    }
};
} // namespace

//==============================================================================
// Two instances with their editors open side by side: the second costs no decode of the
// images (about 115 MB of pixels), so the process grows by far less the second time, and
// both editors paint the same default picture.
TEST_F (ClapProductGuiTest, TwoEditorsSideBySideShareOneGraphicsCache)
{
    const auto residentBefore = residentKb();
    ASSERT_GT (residentBefore, 0);

    ProductGui a (factory);
    ASSERT_TRUE (a.window.isOpen());
    ASSERT_TRUE (a.window.moveTo (0, 0));
    auto start = Clock::now();
    ASSERT_TRUE (a.open());
    const auto firstOpenMs = msSince (start);
    Image imageA;
    ASSERT_TRUE (a.screenshotUntil (imageA, [] (const Image& i) { return showsDefaultEditor (i); }));
    const auto residentAfterFirst = residentKb();

    ProductGui b (factory);
    ASSERT_TRUE (b.window.isOpen());
    ASSERT_TRUE (b.window.moveTo (640, 0));
    start = Clock::now();
    ASSERT_TRUE (b.open());
    const auto secondOpenMs = msSince (start);
    Image imageB;
    ASSERT_TRUE (b.screenshotUntil (imageB, [] (const Image& i) { return showsDefaultEditor (i); }, &a));
    const auto residentAfterSecond = residentKb();

    const auto firstGrowthMb = (double) (residentAfterFirst - residentBefore) / 1024.0;
    const auto secondGrowthMb = (double) (residentAfterSecond - residentAfterFirst) / 1024.0;
    std::cout << "first instance: create " << a.createMs << " ms, open " << firstOpenMs << " ms, +"
              << firstGrowthMb << " MB; second: create " << b.createMs << " ms, open " << secondOpenMs
              << " ms, +" << secondGrowthMb << " MB\n";
    RecordProperty ("firstGrowthMb", std::to_string (firstGrowthMb));
    RecordProperty ("secondGrowthMb", std::to_string (secondGrowthMb));

    // The first instance decoded the images; a second decode would add about as much again.
    EXPECT_GT (firstGrowthMb, 80.0);
    EXPECT_LT (secondGrowthMb, firstGrowthMb / 5.0);

    // The first editor still paints beside the second, and both show the same picture
    // above and below the level meter (which shows its middle frame until the first refresh).
    ASSERT_TRUE (a.screenshotUntil (imageA, [] (const Image& i) { return showsDefaultEditor (i); }, &b));
    EXPECT_LT (differingPixels (imageA, imageB, 0, 0, 480, 71) + differingPixels (imageA, imageB, 0, 137, 480, 323),
               480 * 394 / 50);

    b.gui->destroy (b.plugin());
    a.gui->destroy (a.plugin());
    EXPECT_EQ (a.loop.badCalls + b.loop.badCalls, 0);
}

// A resize made inside the editor, by dragging its resize corner with the mouse, is asked
// of the host with request_resize at sizes that keep the ratio and the limits; the host
// resizes its window and sets that size.
TEST_F (ClapProductGuiTest, ResizeCornerDraggedWithTheMouseAsksTheHost)
{
    ProductGui s (factory, 600, 500);
    s.setSizeAfterResize = true;
    Image image;
    ASSERT_TRUE (s.openAtTheCorner (image));
    const auto editorWindow = s.editorWindow();
    ASSERT_NE (editorWindow, 0u);

    struct Drag { int fromX, fromY, toX, toY; std::uint32_t endW, endH; };

    // Inwards past the smallest size, then outwards past the largest.
    for (auto d : { Drag { 471, 451, 171, 151, 240, 230 }, Drag { 231, 221, 1031, 1001, 960, 920 } })
    {
        SCOPED_TRACE (std::to_string (d.endW) + " x " + std::to_string (d.endH));
        const auto requestsBefore = s.window.resizeRequests.size();
        auto lastSize = s.size();

        dragWithTheMouse (s, editorWindow, d.fromX, d.fromY, d.toX, d.toY, 8, [&] {
            const auto now = s.size();
            const bool changed = now != lastSize;
            lastSize = now;
            return changed || now == std::make_pair (d.endW, d.endH);
        });

        ASSERT_TRUE (s.pumpUntil ([&] { return s.size() == std::make_pair (d.endW, d.endH); })) << s.size().first << " x " << s.size().second;
        ASSERT_GT (s.window.resizeRequests.size(), requestsBefore + 2);

        for (auto i = requestsBefore; i < s.window.resizeRequests.size(); ++i)
            EXPECT_TRUE (withinRatioAndLimits (s.window.resizeRequests[i].first, s.window.resizeRequests[i].second));

        EXPECT_EQ (s.window.resizeRequests.back(), std::make_pair (d.endW, d.endH));
        EXPECT_EQ (s.window.size(), std::make_pair ((int) d.endW, (int) d.endH));
    }

    // At double size the editor draws its window scaled by two.
    ASSERT_TRUE (s.screenshotUntil (image, [] (const Image& i) { return showsDefaultEditor (i, 2.0); }));
    EXPECT_EQ (image.width, 960);
    EXPECT_EQ (image.height, 920);

    s.gui->destroy (s.plugin());
    EXPECT_EQ (s.loop.badCalls, 0);
}

// Sizes a host may ask for on a high-density or odd screen: every one is snapped to the ratio
// and the limits, adjusting an adjusted size changes nothing more, set_size takes the
// adjusted size and says whether it was the one asked for, and get_size reports it.
TEST_F (ClapProductGuiTest, OddSizesSnapToTheRatioAndTheLimits)
{
    ProductGui s (factory, 1000, 960);
    ASSERT_TRUE (s.window.isOpen());
    ASSERT_TRUE (s.window.moveTo (0, 0));
    ASSERT_TRUE (s.open());

    // X11 hosts size the editor in physical pixels; it takes no scale of its own.
    EXPECT_FALSE (s.gui->set_scale (s.plugin(), 2.0));

    struct Case { std::uint32_t w, h, expectedW, expectedH; };
    constexpr std::uint32_t any = 0;

    for (auto c : { Case { 0, 0, 240, 230 },               Case { 1, 1, 240, 230 },
                    Case { 100000, 100000, 960, 920 },     Case { 0xffffffffu, 0xffffffffu, 960, 920 },
                    Case { 0xffffffffu, 1, 240, 230 },     Case { 1, 0xffffffffu, 240, 230 },
                    Case { 1000, 500, 522, 500 },          Case { 500, 1000, 500, 479 },
                    Case { 960, 920, 960, 920 },           Case { 720, 690, 720, 690 },
                    Case { 481, 461, any, any },           Case { 241, 100000, any, any },
                    Case { 3840, 2160, 960, 920 },         Case { 599, 574, any, any } })
    {
        SCOPED_TRACE (std::to_string (c.w) + " x " + std::to_string (c.h));
        std::uint32_t w = c.w, h = c.h;
        ASSERT_TRUE (s.gui->adjust_size (s.plugin(), &w, &h));
        EXPECT_TRUE (withinRatioAndLimits (w, h));

        if (c.expectedW != any)
        {
            EXPECT_EQ (w, c.expectedW);
            EXPECT_EQ (h, c.expectedH);
        }

        // Inside the size asked for, where that size is within the limits.
        if (c.w >= 240 && c.h >= 230)
        {
            EXPECT_LE (w, c.w);
            EXPECT_LE (h, c.h);
        }

        std::uint32_t again = w, againH = h;
        ASSERT_TRUE (s.gui->adjust_size (s.plugin(), &again, &againH));
        EXPECT_EQ (std::make_pair (again, againH), std::make_pair (w, h));

        EXPECT_EQ (s.gui->set_size (s.plugin(), c.w, c.h), w == c.w && h == c.h);
        EXPECT_EQ (s.size(), std::make_pair (w, h));
        ASSERT_TRUE (s.pumpTicks (2));
        EXPECT_EQ (s.size(), std::make_pair (w, h));
        EXPECT_TRUE (s.gui->set_size (s.plugin(), w, h));
        EXPECT_EQ (s.size(), std::make_pair (w, h));
    }

    // Sizes set by the host are never asked back of it (by the time what the last one
    // queued has run).
    ASSERT_TRUE (s.pumpTicks (2));
    EXPECT_TRUE (s.window.resizeRequests.empty());

    // At 1.5 times the size the window is drawn scaled, inside the host's window.
    ASSERT_TRUE (s.gui->set_size (s.plugin(), 720, 690));
    Image image;
    EXPECT_TRUE (s.screenshotUntil (image, [] (const Image& i) {
        return showsDefaultEditor (i, 1.5) && isBlue (i.pixel (800, 400)) && isBlue (i.pixel (400, 800));
    }));

    s.gui->destroy (s.plugin());
    EXPECT_EQ (s.loop.badCalls, 0);
}

// A knob turned with the mouse in the embedded editor reaches the host as CLAP output events
// for its parameter: gesture begin, values, gesture end. A host that is not processing is
// asked for a flush; one that processes gets them with its blocks.
TEST_F (ClapProductGuiTest, KnobDraggedWithTheMouseReachesTheHostInsideAGesture)
{
    ProductGui s (factory);
    Image image;
    ASSERT_TRUE (s.openAtTheCorner (image));
    const auto editorWindow = s.editorWindow();
    ASSERT_NE (editorWindow, 0u);

    const auto mix = s.instance->idOf ("Mix");
    ASSERT_NE (mix, CLAP_INVALID_ID);

    struct Drag { const char* what; int fromX, fromY, toX, toY; bool processing; };

    // Mix starts at 100 %: downwards, then (8 pixels away, so no double-click) upwards while
    // processing.
    for (auto d : { Drag { "not processing", 134, 190, 134, 240, false }, Drag { "processing", 144, 230, 144, 180, true } })
    {
        SCOPED_TRACE (d.what);

        if (d.processing)
            ASSERT_TRUE (s.startProcessing());

        s.events.clear();
        const auto flushRequestsBefore = s.host.flushRequests.load();
        const auto before = s.instance->value (mix);

        dragWithTheMouse (s, editorWindow, d.fromX, d.fromY, d.toX, d.toY, 5, knobStepTaken (s, mix, d.toY < d.fromY));

        ASSERT_TRUE (s.pumpUntil ([&] { return s.hasEvent (mix, CLAP_EVENT_PARAM_GESTURE_END); }))
            << s.events.size() << " events, flush requests " << s.host.flushRequests.load() - flushRequestsBefore;

        const auto after = s.instance->value (mix);
        EXPECT_GT (std::abs (after - before), 0.1) << before << " -> " << after;
        EXPECT_EQ (after > before, d.toY < d.fromY) << "up turns the knob up";

        // Only Mix moved, in one gesture whose last value is the parameter's value.
        const auto mixEvents = s.eventsFor (mix);
        EXPECT_EQ (mixEvents.size(), s.events.size());
        ASSERT_GE (mixEvents.size(), 4u);
        EXPECT_EQ (mixEvents.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ (mixEvents.back().type, CLAP_EVENT_PARAM_GESTURE_END);

        int values = 0;
        double lastValue = before;

        for (std::size_t i = 1; i + 1 < mixEvents.size(); ++i)
        {
            EXPECT_EQ (mixEvents[i].type, CLAP_EVENT_PARAM_VALUE) << i;
            EXPECT_EQ (mixEvents[i].value > lastValue, after > before) << i;
            lastValue = mixEvents[i].value;
            ++values;
        }

        EXPECT_GE (values, 2);
        EXPECT_NEAR (lastValue, after, 1e-6);

        // Asked for a flush only when no block would carry the events.
        if (d.processing)
            EXPECT_EQ (s.host.flushRequests.load(), flushRequestsBefore);
        else
            EXPECT_GT (s.host.flushRequests.load(), flushRequestsBefore);
    }

    s.gui->destroy (s.plugin());
    EXPECT_EQ (s.loop.badCalls, 0);
}

// Hosts that close the editor at bad moments: created and destroyed without a parent,
// parented and never shown, destroyed while a knob's context menu or the links menu is
// open, and the plug-in destroyed with its editor open. The editor opens again afterwards,
// nothing is left registered with the host, and no thread outlives the instance.
TEST_F (ClapProductGuiTest, EditorClosedAtBadMomentsLeavesNoThreadBehind)
{
    const int threadsBefore = threadCount();

    {
        ProductGui s (factory);
        ASSERT_TRUE (s.window.isOpen());
        ASSERT_TRUE (s.window.moveTo (0, 0));
        const auto parent = s.window.clapWindow();

        // Created, destroyed: never parented, never shown.
        ASSERT_TRUE (s.gui->create (s.plugin(), CLAP_WINDOW_API_X11, false));
        s.pumpFor (50);
        s.gui->destroy (s.plugin());
        EXPECT_TRUE (s.loop.fds.empty());
        EXPECT_TRUE (s.loop.timers.empty());

        // Parented, never shown.
        ASSERT_TRUE (s.gui->create (s.plugin(), CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE (s.gui->set_parent (s.plugin(), &parent));
        s.pumpFor (100);
        s.gui->destroy (s.plugin());
        EXPECT_TRUE (s.loop.fds.empty());
        EXPECT_TRUE (s.loop.timers.empty());
        EXPECT_TRUE (s.window.childWindows().empty());

        struct Menu { const char* what; int x, y, button; bool holdButton; int areaX, areaY, areaW, areaH; };

        // A right button pressed on the Mix knob opens its context menu beside the pointer
        // (the knob asks the X server whether the right button is down, so it stays down
        // until the editor has gone); a click on the title opens the links menu below it.
        for (auto m : { Menu { "knob menu", 134, 212, 3, true, 136, 214, 120, 60 },
                        Menu { "links menu", 90, 23, 1, false, 10, 52, 150, 50 } })
        {
            SCOPED_TRACE (m.what);
            ASSERT_TRUE (s.open());
            Image closed;
            ASSERT_TRUE (s.screenshotUntil (closed, [] (const Image& i) { return showsDefaultEditor (i); }));

            ASSERT_TRUE (s.focusEditor());
            ASSERT_TRUE (xdotool ("mousemove " + windowArgument (s.editorWindow()) + " " + std::to_string (m.x) + " "
                                  + std::to_string (m.y) + (m.holdButton ? " mousedown " : " click ")
                                  + std::to_string (m.button)));
            Image open;
            EXPECT_TRUE (s.screenshotUntil (open, [&] (const Image& i) {
                return differingPixels (closed, i, m.areaX, m.areaY, m.areaW, m.areaH) > m.areaW * m.areaH / 4;
            }));

            s.gui->destroy (s.plugin());

            if (m.holdButton)
                EXPECT_TRUE (xdotool ("mouseup " + std::to_string (m.button)));
            EXPECT_TRUE (s.loop.fds.empty());
            EXPECT_TRUE (s.loop.timers.empty());
            EXPECT_TRUE (s.window.childWindows().empty());
        }

        // It opens again and paints, with the messages the closed menus left behind.
        ASSERT_TRUE (s.open());
        Image image;
        EXPECT_TRUE (s.screenshotUntil (image, [] (const Image& i) { return showsDefaultEditor (i); }));

        // The plug-in destroyed with its editor open gives back its fds and timer.
        s.instance.reset();
        EXPECT_TRUE (s.loop.fds.empty());
        EXPECT_TRUE (s.loop.timers.empty());
        EXPECT_EQ (s.loop.badCalls, 0);
    }

    EXPECT_LE (threadCountSettlesAt (threadsBefore), threadsBefore);
}

// A host that destroys the plug-in with its editor open and then unloads the library
// (deinit, dlclose): no thread is left, and the library loads and opens its editor again.
TEST_F (ClapProductGuiTest, LibraryUnloadedWithTheEditorOpen)
{
    const int threadsBefore = threadCount();

    {
        ProductGui s (factory);
        Image image;
        ASSERT_TRUE (s.openAtTheCorner (image));

        s.instance.reset();
        library.reset();
        factory = nullptr;
        EXPECT_TRUE (s.loop.fds.empty());
        EXPECT_TRUE (s.loop.timers.empty());
        EXPECT_EQ (s.loop.badCalls, 0);
    }

    EXPECT_LE (threadCountSettlesAt (threadsBefore), threadsBefore);

    library = std::make_unique<LoadedClapPlugin> (clapPluginPath());
    ASSERT_TRUE (library->isLoaded()) << library->getError();
    factory = library->getFactory();

    {
        ProductGui s (factory);
        ASSERT_TRUE (s.window.isOpen());
        ASSERT_TRUE (s.window.moveTo (0, 0));
        ASSERT_TRUE (s.open());
        Image image;
        EXPECT_TRUE (s.screenshotUntil (image, [] (const Image& i) { return showsDefaultEditor (i); }));
        s.gui->destroy (s.plugin());
    }

    EXPECT_LE (threadCountSettlesAt (threadsBefore), threadsBefore);
}

//==============================================================================
namespace
{
// Where the top bar's buttons are, in the editor's own window at its design size.
constexpr int saveX = 293, saveY = 22, deleteX = 325, deleteY = 22, optionsX = 424, optionsY = 23;
constexpr int prevX = 151, prevY = 16, nextX = 151, nextY = 30;

// xdotool's arguments for a key sent to the editor's own window, wherever the focus is.
std::string keyToEditor (ProductGui& s, const std::string& key)
{
    return "key --window " + std::to_string (s.editorWindow()) + " " + key;
}

bool clickAt (ProductGui& s, int x, int y)
{
    return xdotool ("mousemove " + windowArgument (s.editorWindow()) + " " + std::to_string (x) + " "
                    + std::to_string (y) + " click 1");
}

enum class Closing { editor, instance };

const char* describe (Closing c) { return c == Closing::editor ? "editor destroyed" : "instance destroyed"; }

// Closes the editor or destroys the whole instance, as the host chose; either way nothing
// may stay registered with the host.
void closeAsTheHostDoes (ProductGui& s, Closing how)
{
    if (how == Closing::editor)
    {
        s.gui->destroy (s.plugin());
        EXPECT_TRUE (s.window.childWindows().empty());
    }
    else
    {
        s.instance.reset();
    }

    EXPECT_TRUE (s.loop.fds.empty());
    EXPECT_TRUE (s.loop.timers.empty());
    EXPECT_EQ (s.loop.badCalls, 0);
}

// After a closed editor: one opened afresh paints and runs its messages for 32 ticks of
// its timer, half a second at least (a timer left firing into the old window would land now).
void reopenAndRun (ProductGui& s)
{
    ASSERT_TRUE (s.open());
    Image image;
    EXPECT_TRUE (s.screenshotUntil (image, [] (const Image& i) { return ! isBlue (i.pixel (240, 230)); }));
    ASSERT_TRUE (s.pumpTicks (32));
    s.gui->destroy (s.plugin());
    EXPECT_TRUE (s.loop.fds.empty());
    EXPECT_TRUE (s.loop.timers.empty());
    EXPECT_EQ (s.loop.badCalls, 0);
}

// Polls (nothing of the plug-in is left to pump) until the condition holds or time is up.
bool waitFor (const std::function<bool()>& done, int timeoutMs = ClapTestHost::waitCeilingMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! done())
    {
        if (Clock::now() >= end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return true;
}
} // namespace

// The Save Preset dialog (a separate program) is still open when the host closes the editor
// or destroys the plug-in: the dialog goes with it, no timer of the chooser is left, the
// editor opens again and no thread outlives the instance.
TEST_F (ClapProductGuiTest, SaveDialogOpenWhenTheHostCloses)
{
    for (auto how : { Closing::editor, Closing::instance })
    {
        SCOPED_TRACE (describe (how));
        const int threadsBefore = threadCount();

        {
            DialogStandIn dialog (true);
            ASSERT_TRUE (dialog.isReady());
            ProductGui s (factory);
            Image image;
            ASSERT_TRUE (s.openAtTheCorner (image));

            ASSERT_TRUE (clickAt (s, saveX, saveY));
            ASSERT_TRUE (s.pumpUntil ([&] { return dialog.pid() > 0; })) << "the dialog never started";
            const int pid = dialog.pid();
            EXPECT_TRUE (isRunning (pid));

            // The chooser polls its dialog on a timer: let it run a few rounds (twenty-two
            // ticks of the plug-in's 16 ms timer span three of the chooser's 100 ms polls).
            ASSERT_TRUE (s.pumpTicks (22));
            ASSERT_TRUE (isRunning (pid)) << "the dialog ended by itself";

            closeAsTheHostDoes (s, how);
            EXPECT_TRUE (waitFor ([&] { return ! isRunning (pid); })) << "dialog " << pid << " left running";
            std::cout << "dialog process after the close: "
                      << (kill (pid, 0) == 0 ? "ended, not yet reaped" : "gone") << "\n";

            if (how == Closing::editor)
                reopenAndRun (s);
        }

        EXPECT_LE (threadCountSettlesAt (threadsBefore), threadsBefore);
    }
}

// The Delete Preset question is open when the host closes the editor or destroys the
// plug-in: nobody runs the box's messages any more, so it goes with the editor as if
// cancelled; the preset it asked about stays where it was, and an editor opened afterwards
// takes clicks again (a box left modal would take them).
TEST_F (ClapProductGuiTest, DeleteQuestionOpenWhenTheHostCloses)
{
    for (auto how : { Closing::editor, Closing::instance })
    {
        SCOPED_TRACE (describe (how));
        const int threadsBefore = threadCount();

        {
            DialogStandIn dialog (false);
            ASSERT_TRUE (dialog.isReady());
            ProductGui s (factory);
            Image image;
            ASSERT_TRUE (s.openAtTheCorner (image));
            ASSERT_TRUE (visibleWindowNamed ("Delete Preset").empty());

            // A preset saved through the editor is the current one, the one the question names.
            const auto folder = presetsFolder();
            ASSERT_FALSE (folder.empty());
            const auto preset = folder + "/Asked.qnp";
            std::remove (preset.c_str());
            dialog.answer (folder + "/Asked");
            ASSERT_TRUE (clickAt (s, saveX, saveY));
            ASSERT_TRUE (s.pumpUntil ([&] { return isFile (preset); }));
            s.pumpFor (200);

            ASSERT_TRUE (clickAt (s, deleteX, deleteY));
            ASSERT_TRUE (s.pumpUntil ([] { return ! visibleWindowNamed ("Delete Preset").empty(); }))
                << "the question never showed";
            s.pumpFor (200);

            closeAsTheHostDoes (s, how);
            EXPECT_TRUE (waitFor ([] { return visibleWindowNamed ("Delete Preset").empty(); }))
                << "the question stays on the screen with nobody running its messages";
            EXPECT_TRUE (isFile (preset));

            if (how == Closing::editor)
            {
                // The reopened editor takes the mouse: Mix turned reaches the host.
                ASSERT_TRUE (s.open());
                ASSERT_TRUE (s.screenshotUntil (image, [] (const Image& i) { return showsDefaultEditor (i); }));
                const auto mix = s.instance->idOf ("Mix");
                ASSERT_NE (mix, CLAP_INVALID_ID);
                s.events.clear();
                dragWithTheMouse (s, s.editorWindow(), 134, 190, 134, 230, 4, knobStepTaken (s, mix, false));
                EXPECT_TRUE (s.pumpUntil ([&] { return s.hasEvent (mix, CLAP_EVENT_PARAM_GESTURE_END); }))
                    << "the reopened editor took no input";
                EXPECT_TRUE (visibleWindowNamed ("Delete Preset").empty());
                s.gui->destroy (s.plugin());
                EXPECT_TRUE (s.loop.fds.empty());
                EXPECT_TRUE (s.loop.timers.empty());
                EXPECT_EQ (s.loop.badCalls, 0);
            }

            std::remove (preset.c_str());
        }

        EXPECT_LE (threadCountSettlesAt (threadsBefore), threadsBefore);
    }
}

// A brightness level chosen in the Options menu (Background > Brightness) starts a pass over
// the images on a worker, with the loading overlay over the editor; the host closes the editor
// or destroys the plug-in while that pass runs. The pass is held in its middle (where it starts
// its decoding helpers) until the host has closed: closing the editor does not wait for it and
// leaves nothing for it to call back into; destroying the plug-in waits for it to end. The
// menu is driven with the keyboard, the way a user may: the keys reach the open menu through
// the editor's window.
TEST_F (ClapProductGuiTest, BrightnessPassRunningWhenTheHostCloses)
{
    for (auto how : { Closing::editor, Closing::instance })
    {
        SCOPED_TRACE (describe (how));
        const int threadsBefore = threadCount();

        {
            ProductGui s (factory);
            Image closed;
            ASSERT_TRUE (s.openAtTheCorner (closed));

            ASSERT_TRUE (s.focusEditor());
            ASSERT_TRUE (clickAt (s, optionsX, optionsY));
            Image open;
            ASSERT_TRUE (s.screenshotUntil (open, [&] (const Image& i) {
                return differingPixels (closed, i, 0, 40, 480, 420) > 3000;
            })) << "the Options menu never showed";

            // Clipboard, News, Left-Handed Mouse, OpenGL Drawing, Background: into it, into
            // Brightness, onto its first level (-30 %); the second pass goes one further (-25 %),
            // so that each pass changes the stored level.
            // Each key is followed by ticks of the plug-in's timer, so the menu's own timers
            // have run between keys however slowly the machine goes (a fixed pause let the
            // choice go astray under ThreadSanitizer beside busy loops). The keys are sent to
            // the editor's window itself: the window manager may move the keyboard focus off
            // it a moment after the click, and keys typed then went to the host's window.
            std::vector<std::string> keys { "Down", "Down", "Down", "Down", "Down", "Right", "Right" };

            if (how == Closing::instance)
                keys.push_back ("Down");

            for (const auto& key : keys)
            {
                ASSERT_TRUE (xdotool (keyToEditor (s, key)));
                ASSERT_TRUE (s.pumpTicks (8));
            }

            // Chosen: the overlay goes over the editor and the worker starts the pass, which
            // waits in the hold. (Watching for a new thread between the host's calls missed
            // it: on a busy machine one call of the plug-in's timer ran the whole pass.)
            GraphicsPassHold hold (ClapTestHost::waitCeilingMs);
            ASSERT_TRUE (xdotool (keyToEditor (s, "Return")));
            ASSERT_TRUE (s.pumpUntil ([&] { return hold.isHeld(); })) << "no pass started";

            if (how == Closing::editor)
            {
                closeAsTheHostDoes (s, how);
                EXPECT_TRUE (hold.isHeld()) << "closing the editor waited for the pass";
                hold.release();
            }
            else
            {
                // The plug-in's end waits for the pass (JUCE waits for a thread with short
                // sleeps): the pass goes on at the first sleep of the host's thread inside the
                // destroy. What the pass then touches is the sanitizer builds' to check.
                hold.releaseWhenThisThreadWaits();
                closeAsTheHostDoes (s, how);
                EXPECT_EQ (hold.howReleased(), GraphicsPassHold::Release::hostWaited)
                    << "the plug-in was destroyed without waiting while its pass ran";
            }

            EXPECT_TRUE (waitFor ([&] { return hold.passedThrough(); }));

            if (how == Closing::editor)
                reopenAndRun (s);
        }

        EXPECT_LE (threadCountSettlesAt (threadsBefore), threadsBefore);
    }
}

// A preset saved through the Save Preset button and the desktop's dialog, a knob turned
// after it, and Next and Prev stepping between two saved presets: each step brings back the
// saved value, read through clap.params and reported to the host as an output event.
TEST_F (ClapProductGuiTest, PresetSavedThenSteppedThroughRestoresTheValues)
{
    DialogStandIn dialog (false);
    ASSERT_TRUE (dialog.isReady());
    ProductGui s (factory);
    Image image;
    ASSERT_TRUE (s.openAtTheCorner (image));
    const auto editorWindow = s.editorWindow();
    ASSERT_NE (editorWindow, 0u);

    const auto folder = presetsFolder();
    ASSERT_FALSE (folder.empty()) << "no presets folder";
    const auto mix = s.instance->idOf ("Mix");
    ASSERT_NE (mix, CLAP_INVALID_ID);

    // Saves through the button; the dialog answers with a name without the extension.
    auto saveAs = [&] (const std::string& name)
    {
        dialog.forget();
        dialog.answer (folder + "/" + name);
        ASSERT_TRUE (clickAt (s, saveX, saveY));
        ASSERT_TRUE (s.pumpUntil ([&] { return isFile (folder + "/" + name + ".qnp"); })) << name;
        EXPECT_FALSE (isFile (folder + "/" + name));
        EXPECT_NE (readFile (folder + "/" + name + ".qnp").find ("Mix="), std::string::npos);
        s.pumpFor (200);
    };

    auto turnMixDown = [&] (int fromY)
    {
        dragWithTheMouse (s, editorWindow, 134, fromY, 134, fromY + 30, 4, knobStepTaken (s, mix, false));
        ASSERT_TRUE (s.pumpUntil ([&] { return s.hasEvent (mix, CLAP_EVENT_PARAM_GESTURE_END); }));
    };

    const auto first = s.instance->value (mix);
    saveAs ("First");

    s.events.clear();
    turnMixDown (190);
    const auto second = s.instance->value (mix);
    ASSERT_GT (std::abs (second - first), 0.05);
    saveAs ("Second");

    s.events.clear();
    turnMixDown (200);
    const auto turned = s.instance->value (mix);
    ASSERT_GT (std::abs (turned - second), 0.05);

    // Two presets in the folder: Next and Prev both step from one to the other.
    struct Step { const char* button; int x, y; double expected; };

    for (auto step : { Step { "Next", nextX, nextY, first }, Step { "Prev", prevX, prevY, second } })
    {
        SCOPED_TRACE (step.button);
        s.events.clear();
        ASSERT_TRUE (clickAt (s, step.x, step.y));
        EXPECT_TRUE (s.pumpUntil ([&] { return std::abs (s.instance->value (mix) - step.expected) < 1e-4; }))
            << s.instance->value (mix) << " instead of " << step.expected;
        EXPECT_TRUE (s.pumpUntil ([&] {
            for (auto& e : s.eventsFor (mix))
                if (e.type == CLAP_EVENT_PARAM_VALUE && std::abs (e.value - step.expected) < 1e-4)
                    return true;
            return false;
        })) << "the host never heard of the restored value";
    }

    s.gui->destroy (s.plugin());
    EXPECT_EQ (s.loop.badCalls, 0);
}
