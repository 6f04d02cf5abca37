// What the news check costs a processor's construction and destruction: with the news setting
// off, with a server that refuses, with one that never answers a connection (an address that
// drops packets) and with the built-in address. Measures; gates nothing.

#include "MurmelProcessor.h"
#include "PluginNotifications.h"
#include "PluginSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
    void setNews (bool on)
    {
        vorlan::PluginSettings settings ("Murmel", "Quenlow");
        settings.loadGlobalSettings (true);
        settings.setGlobalInt (vorlan::PluginSettings::keyNewsNotifications, on ? 1 : 0, true);
    }

    void measure (const char* name, int runs)
    {
        std::vector<double> build, release;

        for (int i = 0; i < runs; ++i)
        {
            auto start = juce::Time::getMillisecondCounterHiRes();
            std::unique_ptr<juce::AudioProcessor> p (createPluginProcessor());
            build.push_back (juce::Time::getMillisecondCounterHiRes() - start);
            juce::Thread::sleep (100); // the download is under way
            start = juce::Time::getMillisecondCounterHiRes();
            p.reset();
            release.push_back (juce::Time::getMillisecondCounterHiRes() - start);
        }

        std::sort (build.begin(), build.end());
        std::sort (release.begin(), release.end());
        std::printf ("%-34s construction median %7.2f ms (max %7.2f), destruction median %6.2f ms (max %6.2f)\n",
                     name, build[build.size() / 2], build.back(), release[release.size() / 2], release.back());
    }
}

int main()
{
    const auto folder = juce::File::createTempFile ("murmel-news-bench");
    folder.createDirectory();
    setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", folder.getChildFile ("data").getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        // Holds the shared graphics cache, so only the first construction decodes images.
        std::unique_ptr<juce::AudioProcessor> keeper (createPluginProcessor());

        setNews (false);
        measure ("news off", 10);
        setNews (true);
        vorlan::PluginNotifications::setDefaultBaseAddress ("http://127.0.0.1:9/");
        measure ("refused (127.0.0.1:9)", 10);
        vorlan::PluginNotifications::setDefaultBaseAddress ("http://10.255.255.1/");
        measure ("unanswered (10.255.255.1)", 10);
        vorlan::PluginNotifications::setDefaultBaseAddress ({});
        measure ("built-in address (does not resolve)", 10);
    }

    folder.deleteRecursively();
    return 0;
}
