// What reading outside XML costs: a normal host state loaded through the processor, the
// reader alone and JUCE's parser on the same text, a refused state of 100,000 nested
// elements, and the reader's cost per byte for each costly shape from 1 KiB to 16 MiB
// (flat when the cost grows linearly). Best of five rounds each. Measures; gates nothing.
//   murmel_state_bench              everything
//   murmel_state_bench normal N     only N loads of the normal state, once: for counting
//                                   instructions under callgrind, where time is too noisy

#include "MurmelProcessor.h"
#include "XmlReader.h"
#include "HostileInput.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
    /** Nanoseconds per call, best of five rounds of `calls` calls. */
    double nanosecondsPerCall (int calls, const std::function<void()>& f)
    {
        double best = 1.0e300;

        for (int round = 0; round < 5; ++round)
        {
            const auto start = juce::Time::getHighResolutionTicks();

            for (int i = 0; i < calls; ++i)
                f();

            const auto seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
            best = std::min (best, seconds * 1.0e9 / calls);
        }

        return best;
    }
}

int main (int argc, char** argv)
{
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> created (createPluginProcessor());
    auto& p = dynamic_cast<MurmelProcessor&> (*created);
    p.setCurrentPresetPath ("/home/user/.local/share/Quenlow/Presets/Murmel/Pads/Soft Wash.qnp");
    p.setLockedParameters ({ "Mix", "Balance" });

    juce::MemoryBlock state;
    p.getStateInformation (state);
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9);

    if (argc > 1 && juce::String (argv[1]) == "normal")
    {
        const auto calls = argc > 2 ? juce::jmax (1, juce::String (argv[2]).getIntValue()) : 1000;

        for (int i = 0; i < calls; ++i)
            p.setStateInformation (state.getData(), (int) state.getSize());

        std::printf ("%d loads of the normal state (%d bytes of text)\n", calls, (int) text.getNumBytesAsUTF8());
        return 0;
    }

    const auto load = nanosecondsPerCall (20000, [&] { p.setStateInformation (state.getData(), (int) state.getSize()); });
    const auto parse = nanosecondsPerCall (200000, [&] { (void) juce::XmlDocument::parse (text); });
    const auto reader = nanosecondsPerCall (200000, [&] { (void) vorlan::XmlReader::parseBinary (state.getData(), (int) state.getSize()); });

    std::printf ("normal state (%d bytes of text)\n", (int) text.getNumBytesAsUTF8());
    std::printf ("  setStateInformation          %9.0f ns\n", load);
    std::printf ("  JUCE's parser alone          %9.0f ns\n", parse);
    std::printf ("  XmlReader::parseBinary       %9.0f ns  (%.1f %% of a load)\n", reader, 100.0 * reader / load);

    juce::MemoryOutputStream deep;
    const auto deepText = juce::String ("<Murmel_SETTINGS Mix=\"0.5\">") + juce::String::repeatedString ("<a>", 100000)
                        + juce::String::repeatedString ("</a>", 100000) + "</Murmel_SETTINGS>";
    deep.writeInt ((int) vorlan::XmlReader::binaryXmlMagic);
    deep.writeInt ((int) deepText.getNumBytesAsUTF8());
    deep << deepText;
    deep.writeByte (0);

    const auto refused = nanosecondsPerCall (20, [&] { p.setStateInformation (deep.getData(), (int) deep.getDataSize()); });
    std::printf ("refused state of 100,000 nested elements (%d bytes): %.2f ms\n",
                 (int) deep.getDataSize(), refused / 1.0e6);

    // The reader on each costly shape, per byte of text.
    const size_t sizes[] = { 1u << 10, 16u << 10, 256u << 10, 1u << 20, 4u << 20, 16u << 20 };
    std::printf ("\nXmlReader::parseUtf8, ns per byte     ");
    for (auto size : sizes)
        std::printf (" %7zuK", size >> 10);
    std::printf ("\n");

    const auto numShapes = costlyDocuments ("Murmel_SETTINGS", "Mix=\"0.5\"", sizes[0]).size();
    std::vector<std::vector<double>> nsPerByte (numShapes);
    std::vector<std::string> names (numShapes);

    for (auto size : sizes)
    {
        const auto docs = costlyDocuments ("Murmel_SETTINGS", "Mix=\"0.5\"", size);

        for (size_t shape = 0; shape < numShapes; ++shape)
        {
            const auto& doc = docs[shape].text;
            const auto calls = std::max (1, (int) ((4u << 20) / doc.size()));
            const auto ns = nanosecondsPerCall (calls, [&] { (void) vorlan::XmlReader::parseUtf8 (doc.data(), doc.size()); });
            nsPerByte[shape].push_back (ns / (double) doc.size());
            std::fprintf (stderr, "  %zu KiB, %s: %.2f ns per byte\r", size >> 10, docs[shape].what.c_str(), ns / (double) doc.size());
            names[shape] = docs[shape].what;
        }
    }

    for (size_t shape = 0; shape < numShapes; ++shape)
    {
        std::printf ("  %-44.44s", names[shape].c_str());

        for (auto ns : nsPerByte[shape])
            std::printf (" %8.2f", ns);

        std::printf ("\n");
    }

    return 0;
}
