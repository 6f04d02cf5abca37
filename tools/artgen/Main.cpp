// Draws every picture the plug-in embeds into one folder. Runs at build time; the same
// program and fonts always give the same bytes (no clock, no randomness, no shared state
// between the threads that draw the large strips).

#include "ButtonPainter.h"
#include "IconPainter.h"
#include "KnobPainter.h"
#include "PanelPainter.h"
#include "RowGroupPngWriter.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

namespace
{
// rowsPerGroup > 0: a PNG in independent row groups that the plug-in decodes on several threads.
bool writeImage (const juce::File& file, const juce::Image& image, int rowsPerGroup = 0)
{
    juce::MemoryOutputStream encoded;
    bool ok = false;
    if (rowsPerGroup > 0)
    {
        ok = artgen::RowGroupPngWriter::write (image, rowsPerGroup, encoded);
    }
    else if (file.hasFileExtension ("jpg"))
    {
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.92f);
        ok = jpeg.writeImageToStream (image, encoded);
    }
    else
    {
        juce::PNGImageFormat png;
        ok = png.writeImageToStream (image, encoded);
    }

    // Leave an unchanged file alone so the embedding step is not redone for nothing.
    juce::MemoryBlock existing;
    if (ok && ! (file.loadFileAsData (existing) && existing == encoded.getMemoryBlock()))
        ok = file.replaceWithData (encoded.getData(), encoded.getDataSize());

    if (! ok)
        std::cerr << "murmel-artgen: cannot write " << file.getFullPathName() << std::endl;
    return ok;
}

juce::Font loadFont (const juce::File& file, float height)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() == 0)
    {
        std::cerr << "murmel-artgen: cannot read " << file.getFullPathName() << std::endl;
        std::exit (1);
    }
    auto typeface = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    return juce::Font (typeface).withHeight (height);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: murmel-artgen <output folder> <OpenSans-Bold.ttf>" << std::endl;
        return 2;
    }

    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File boldFont (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    if (! out.createDirectory())
    {
        std::cerr << "murmel-artgen: cannot create " << out.getFullPathName() << std::endl;
        return 1;
    }

    using namespace artgen;
    std::atomic<bool> ok { true };
    auto save = [&] (const char* name, const juce::Image& image, int rowsPerGroup = 0) {
        if (! writeImage (out.getChildFile (name), image, rowsPerGroup))
            ok = false;
    };

    // The three large strips take most of the time; each is drawn and encoded on its own thread.
    std::vector<std::function<void()>> jobs {
        // The knob strips decode in groups of one frame each.
        [&] { save ("knob_2.png", KnobPainter::makeKnobStrip (false), KnobPainter::knobSize); },
        [&] { save ("knob_bipolar.png", KnobPainter::makeKnobStrip (true), KnobPainter::knobSize); },
        [&] { save ("meter.jpg", PanelPainter::makeMeterStrip()); },
        [&] {
            save ("background.png", PanelPainter::makeBackground());
            save ("meter_box.png", PanelPainter::makeMeterBox());
            save ("knob_shadow.png", KnobPainter::makeKnobShadow());
            save ("switch_3way.png", KnobPainter::makeSwitchStrip());
            save ("lock.png", IconPainter::makePadlock (true));
            save ("unlock.png", IconPainter::makePadlock (false));

            const auto legend = loadFont (boldFont, 27.0f);
            save ("button_midside_off.png", ButtonPainter::makeButton ("M/S", false, legend));
            save ("button_midside_on.png", ButtonPainter::makeButton ("M/S", true, legend));
            save ("button_reverb_off.png", ButtonPainter::makeButton ("SMALL", false, legend));
            save ("button_reverb_on.png", ButtonPainter::makeButton ("BIG", true, legend));

            using Icon = IconPainter::Icon;
            const std::pair<const char*, Icon> icons[] = {
                { "prev", Icon::prev }, { "next", Icon::next }, { "save", Icon::save },
                { "delete", Icon::remove }, { "random", Icon::random }, { "bell", Icon::bell },
                { "more", Icon::more }, { "bypass", Icon::bypass },
            };
            for (const auto& [name, icon] : icons)
            {
                save ((juce::String (name) + "_off_2x.png").toRawUTF8(), IconPainter::makeIcon (icon, false));
                save ((juce::String (name) + "_on_2x.png").toRawUTF8(), IconPainter::makeIcon (icon, true));
            }
            save ("lock_on_2x.png", IconPainter::makeIcon (Icon::lock, true));
        },
    };

    std::vector<std::thread> threads;
    for (auto& job : jobs)
        threads.emplace_back (job);
    for (auto& t : threads)
        t.join();

    return ok ? 0 : 1;
}
