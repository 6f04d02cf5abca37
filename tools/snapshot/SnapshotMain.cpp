// Writes PNG screenshots of the editor at several scales, with states set from the command
// line, for people working on the artwork and the layout.

#include <juce_gui_basics/juce_gui_basics.h>

#include "MurmelEditor.h"
#include "MurmelPluginWindow.h"
#include "MurmelProcessor.h"
#include "PluginNotifications.h"

#include <iostream>
#include <memory>

namespace juce
{
// JUCE's own step of the Linux message loop; the modal loops that would expose it are off.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
void printUsage()
{
    std::cout <<
        "usage: murmel_snapshot [options]\n"
        "  --out FOLDER          where the PNGs go (default: the current folder)\n"
        "  --name PREFIX         file name prefix (default: murmel)\n"
        "  --scales A,B,...      editor scales (default: 0.5,1.0,2.0)\n"
        "  --param NAME=VALUE    sets a parameter's normalised value (0..1), e.g. Mix=0.3\n"
        "  --lock NAME           locks a parameter (Mix, Balance, Pitch, MidSide, Diffusion)\n"
        "  --preset PATH         the current preset path, as a host's state would give it\n"
        "  --news                shows the news badge\n"
        "  --about               shows the about panel\n"
        "  --loading             shows the loading overlay\n"
        "  --menu options|links|presets\n"
        "                        opens the Options menu, the title's links menu or the preset menu\n"
        "  --news-panel          opens the news panel (as the bell's click does)\n"
        "  --level LEVEL         meter level 0..1 shown by the meter\n"
        "Writes PREFIX_<scale>.png for every scale.\n";
}

// Runs the message loop for the given time, so timers, async updates and fades happen without a
// real event loop. It sleeps 1 ms when nothing is pending instead of spinning.
void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    // No network: the news check is refused locally.
    vorlan::PluginNotifications::setDefaultBaseAddress ("http://127.0.0.1:9/");

    juce::File outFolder = juce::File::getCurrentWorkingDirectory();
    juce::String prefix = "murmel";
    juce::StringArray scales { "0.5", "1.0", "2.0" };
    juce::StringPairArray parameterValues;
    juce::StringArray locks;
    juce::String presetPath;
    bool news = false, about = false, loading = false, newsPanel = false;
    juce::String menu;
    float level = -1.0f;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // Consumes the following argument by advancing i; a flag given last with no value gets an
        // empty string.
        const auto next = [&]() -> juce::String { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };

        if (arg == "--out")            outFolder = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--name")      prefix = next();
        else if (arg == "--scales")    scales = juce::StringArray::fromTokens (next(), ",", {});
        else if (arg == "--param")     { const auto p = next(); parameterValues.set (p.upToFirstOccurrenceOf ("=", false, false), p.fromFirstOccurrenceOf ("=", false, false)); }
        else if (arg == "--lock")      locks.add (next());
        else if (arg == "--preset")    presetPath = next();
        else if (arg == "--news")      news = true;
        else if (arg == "--about")     about = true;
        else if (arg == "--loading")   loading = true;
        else if (arg == "--news-panel") newsPanel = true;
        else if (arg == "--menu")      menu = next();
        else if (arg == "--level")     level = next().getFloatValue();
        else                           { printUsage(); return arg == "--help" ? 0 : 2; }
    }

    std::unique_ptr<juce::AudioProcessor> plugin (createPluginProcessor());
    // The reference dynamic_cast throws std::bad_cast if the factory returns another processor
    // type.
    auto& processor = dynamic_cast<MurmelProcessor&> (*plugin);

    for (auto* parameter : processor.getParameters())
    {
        // Matched by the name cut to 50 characters. A --param naming no parameter is ignored
        // silently.
        const auto name = parameter->getName (50);

        if (parameterValues.containsKey (name))
            parameter->setValueNotifyingHost (parameterValues[name].getFloatValue());
    }

    if (! locks.isEmpty())
        processor.setLockedParameters (locks);

    if (presetPath.isNotEmpty())
        processor.setCurrentPresetPath (presetPath);

    outFolder.createDirectory();
    int failures = 0;

    for (const auto& scaleText : scales)
    {
        // Text that is not a number reads as 0 and is clamped to 0.5, as is anything below it;
        // values above 2 become 2.
        const auto scale = juce::jlimit (0.5, 2.0, scaleText.getDoubleValue());
        // Set before the editor is created; a new editor is built for each scale.
        processor.uiScale = scale;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto& window = *dynamic_cast<MurmelEditor&> (*editor).getWindow();

        // The lock restore and one refresh, as they run one second after opening.
        window.timerCallback (MurmelPluginWindow::lockRestoreTimerId);
        window.timerCallback (MurmelPluginWindow::refreshTimerId);
        // Frozen from here on: the refresh would put the meter back to the (silent) output.
        window.stopTimer (MurmelPluginWindow::refreshTimerId);

        if (level >= 0.0f)
            window.meter.setValue (level * MurmelPluginWindow::meterFactor, juce::dontSendNotification);

        if (news)
            window.notificationBadge.count = 1;

        if (about)
            window.aboutWindow.showWindow (1);

        if (loading)
            window.loadingOverlay.setVisible (true);

        if (newsPanel)
            window.notificationsButton.onClick();

        pump (150); // fades of the panels

        // Menus last: JUCE closes them again when the process has no focus, which a window
        // that is not on the screen never gets.
        if (menu == "options")
            window.optionsButton.onClick();
        else if (menu == "links")
            window.titleButton.onClick();
        else if (menu == "presets")
            window.presetBox.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                                          0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &window.presetBox, &window.presetBox,
                                                          juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false));

        // Captures the editor's own bounds at scale 1, so the image size follows the uiScale
        // chosen above.
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto file = outFolder.getChildFile (prefix + "_" + juce::String (scale, 1) + ".png");
        // Deleted first because a JUCE FileOutputStream appends to an existing file.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;

        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        {
            std::cerr << "could not write " << file.getFullPathName() << "\n";
            ++failures;
            continue;
        }

        std::cout << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
        // Closes any menu opened for this shot, and the pump lets it go before the next scale's
        // editor is made.
        juce::PopupMenu::dismissAllActiveMenus();
        pump (50);
    }

    // Exits with 1 if any scale's file could not be written.
    return failures == 0 ? 0 : 1;
}
