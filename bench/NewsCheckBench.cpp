// What the news check costs a processor's construction and destruction: with the news setting
// off, with a server that refuses, with one that never answers a connection (an address that
// drops packets) and with the built-in address; and what a fresh cache holding a very long
// version text costs one checker's check and destruction. Measures; gates nothing.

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

    /** A fresh cache whose version is "1.1.1...", versionBytes long: checkForNews (which reads
        it at once) and the checker's destruction, as a processor's construction and
        destruction run them. */
    void measureLongCachedVersion (int versionBytes, int runs)
    {
        juce::String version;
        version.preallocateBytes ((size_t) versionBytes + 1);

        for (int i = 0; i < versionBytes; ++i)
            version << ((i % 2) == 0 ? "1" : ".");

        const auto feed = juce::String ("<QuenlowNews ") + vorlan::PluginNotifications::versionAttribute + "=\""
                        + version + "\" " + vorlan::PluginNotifications::idAttribute + "=\"x#new\"/>";

        std::vector<double> times;

        for (int i = 0; i < runs; ++i)
        {
            vorlan::PluginSettings settings ("Murmel", "Quenlow");
            juce::File (settings.getNewsCacheFile()).replaceWithText (feed); // fresh: read at once

            const auto start = juce::Time::getMillisecondCounterHiRes();
            {
                vorlan::PluginNotifications news ("murmel-news");
                news.checkForNews();
            }
            times.push_back (juce::Time::getMillisecondCounterHiRes() - start);
        }

        std::sort (times.begin(), times.end());
        std::printf ("cached version of %6d bytes:       check and destruction median %8.2f ms (max %8.2f)\n",
                     versionBytes, times[times.size() / 2], times.back());

        // The same cache under a whole processor, as a host's instantiation meets it.
        std::vector<double> builds;

        for (int i = 0; i < runs; ++i)
        {
            vorlan::PluginSettings settings ("Murmel", "Quenlow");
            juce::File (settings.getNewsCacheFile()).replaceWithText (feed);

            const auto start = juce::Time::getMillisecondCounterHiRes();
            std::unique_ptr<juce::AudioProcessor> p (createPluginProcessor());
            builds.push_back (juce::Time::getMillisecondCounterHiRes() - start);
        }

        std::sort (builds.begin(), builds.end());
        std::printf ("cached version of %6d bytes:       processor construction median %8.2f ms (max %8.2f)\n",
                     versionBytes, builds[builds.size() / 2], builds.back());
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

        vorlan::PluginNotifications::setDefaultBaseAddress ("http://127.0.0.1:9/");

        for (auto bytes : { 16, 4096, 40 * 1024, 64 * 1024 })
            measureLongCachedVersion (bytes, 5);
    }

    folder.deleteRecursively();
    return 0;
}
