// Times what the shared graphics cache costs a host: the first processor of a fresh process
// (the nine product images are decoded), a second one (shares them), and one brightness and
// contrast pass. Prints the decoded image memory the process holds. Measures; gates nothing.
// Run it several times: only its first construction is a cold one.

#include "MurmelProcessor.h"
#include "SharedData.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace
{
    double millisecondsSince (juce::int64 start)
    {
        return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 1000.0;
    }

    /** CPU time of this thread or of the whole process: other work on the machine does not
        inflate it the way it inflates wall time. */
    double cpuMilliseconds (clockid_t clock)
    {
        timespec t {};
        clock_gettime (clock, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    }

    double residentMegabytes()
    {
        long pages = 0, resident = 0;
        std::ifstream ("/proc/self/statm") >> pages >> resident;
        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }
}

double loadAverage()
{
    double load = 0.0;
    std::ifstream ("/proc/loadavg") >> load;
    return load;
}

int main()
{
    // Default preferences, and no user files touched: a private data folder.
    const auto folder = juce::File::createTempFile ("murmel-graphics-bench");
    folder.createDirectory();
    setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", folder.getChildFile ("data").getFullPathName().toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI juce;
    const auto rssBefore = residentMegabytes();

    auto start = juce::Time::getHighResolutionTicks();
    const auto processCpuStart = cpuMilliseconds (CLOCK_PROCESS_CPUTIME_ID);
    std::unique_ptr<juce::AudioProcessor> first (createPluginProcessor());
    const auto firstMs = millisecondsSince (start);
    const auto firstCpuMs = cpuMilliseconds (CLOCK_PROCESS_CPUTIME_ID) - processCpuStart;
    const auto rssAfterFirst = residentMegabytes();

    start = juce::Time::getHighResolutionTicks();
    std::unique_ptr<juce::AudioProcessor> second (createPluginProcessor());
    const auto secondMs = millisecondsSince (start);

    // What the second one spends on the cache itself (the rest of its time is its own audio
    // buffers, zeroed on fresh pages).
    start = juce::Time::getHighResolutionTicks();
    auto anotherShare = SharedData::getSharedData();
    const auto shareMs = millisecondsSince (start);
    anotherShare.reset();
    start = juce::Time::getHighResolutionTicks();
    std::unique_ptr<juce::AudioProcessor> third (createPluginProcessor());
    const auto thirdMs = millisecondsSince (start);
    third.reset();

    auto& cache = *dynamic_cast<MurmelProcessor&> (*first).sharedData;

    double decodedBytes = 0.0;
    for (int slot = 0; slot < SharedData::numImages; ++slot)
    {
        const auto image = cache.getImage (slot);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        decodedBytes += (double) pixels.lineStride * (double) pixels.height;
    }

    double bestPass = 1.0e30, totalPass = 0.0, bestPassCpu = 1.0e30;
    constexpr int passes = 5;

    for (int i = 0; i < passes; ++i)
    {
        start = juce::Time::getHighResolutionTicks();
        const auto cpuStart = cpuMilliseconds (CLOCK_PROCESS_CPUTIME_ID);
        cache.applyAdjustments (0.3f - 0.1f * (float) i, 0.2f, {});
        const auto ms = millisecondsSince (start);
        bestPassCpu = juce::jmin (bestPassCpu, cpuMilliseconds (CLOCK_PROCESS_CPUTIME_ID) - cpuStart);
        bestPass = juce::jmin (bestPass, ms);
        totalPass += ms;
    }

    start = juce::Time::getHighResolutionTicks();
    auto background = cache.getImage (SharedData::background).createCopy();
    SharedData::adjustPixels (background, 0.3f, 0.2f);
    const auto pixelsMs = millisecondsSince (start);

    // Each slot alone, best of a few: a loaded machine makes single timings wander. The CPU
    // time is the whole process's, so decoders that use several threads are counted in full.
    for (int slot = 0; slot < SharedData::numImages; ++slot)
    {
        double bestWall = 1.0e30, bestCpu = 1.0e30;
        juce::Image image;

        for (int run = 0; run < 5; ++run)
        {
            image = {};
            start = juce::Time::getHighResolutionTicks();
            const auto cpuStart = cpuMilliseconds (CLOCK_PROCESS_CPUTIME_ID);
            image = SharedData::decodeEmbeddedImage (slot);
            bestCpu = juce::jmin (bestCpu, cpuMilliseconds (CLOCK_PROCESS_CPUTIME_ID) - cpuStart);
            bestWall = juce::jmin (bestWall, millisecondsSince (start));
        }

        std::printf ("  slot %d (%5d x %5d) decoded alone: %8.1f ms, %8.1f ms CPU (best of 5)\n", slot, image.getWidth(),
                     image.getHeight(), bestWall, bestCpu);
    }

    std::printf ("first processor (decodes the images): %8.1f ms, %.1f ms CPU on all threads\n", firstMs, firstCpuMs);
    std::printf ("second processor (shares them):       %8.1f ms\n", secondMs);
    std::printf ("  of which taking its share:           %8.2f ms\n", shareMs);
    std::printf ("third processor:                       %8.1f ms\n", thirdMs);
    std::printf ("brightness/contrast pass:             %8.1f ms best, %.1f ms mean of %d, %.1f ms CPU best\n",
                 bestPass, totalPass / passes, passes, bestPassCpu);
    std::printf ("  of which background pixels:         %8.1f ms\n", pixelsMs);
    std::printf ("decoded images held:                  %8.1f MB\n", decodedBytes / (1024.0 * 1024.0));
    std::printf ("machine load (1 min):                 %8.1f\n", loadAverage());
    std::printf ("resident memory growth, 1st processor: %7.1f MB\n", rssAfterFirst - rssBefore);

    second.reset();
    first.reset();
    folder.deleteRecursively();
    return 0;
}
