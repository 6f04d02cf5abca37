/*
 * Checks how MurmelProcessor uses ProcessorUiServices. RecordingServices logs each request in a
 * process-wide event log, including when the objects it hands out are deleted, so a test can
 * compare the order of construction and teardown with an expected list. Other tests build
 * processors through createPluginProcessor. They check that processors share one SharedData cache
 * but each get their own look-and-feel, and that stored adjustments are applied to the shared
 * background before the constructor returns. storeAdjustments writes Brightness and Contrast as
 * strings through PluginSettings; the tests expect a new processor to read them back.
 */
#include "FrameworkUiServices.h"
#include "MurmelProcessor.h"
#include "PluginNotifications.h"
#include "SharedData.h"
#include "VorlanLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
    // Loads the product settings, sets both values as strings, and saves, so that the next
    // processor constructed sees them.
    void storeAdjustments (const char* brightness, const char* contrast)
    {
        vorlan::PluginSettings settings ("Murmel", "Quenlow");
        settings.loadProductSettings (true);
        settings.setProductString ("Brightness", brightness, false);
        settings.setProductString ("Contrast", contrast, false);
        settings.saveProductSettings();
    }

    // A function-local static, so the deleters, which capture nothing, can reach it. Tests clear
    // it before recording.
    std::vector<std::string>& eventLog()
    {
        static std::vector<std::string> log;
        return log;
    }

    // Ignores the slot: every slot gets a 2 x 2 grey image, so a SharedData built here is cheap.
    juce::Image smallImage (int)
    {
        juce::Image image (juce::Image::ARGB, 2, 2, true);
        image.clear (image.getBounds(), juce::Colour (0xff646464));
        return image;
    }

    /** Records what the processor asks of the layers above it, and when. */
    struct RecordingServices : public vorlan::ProcessorUiServices
    {
        // Each call makes a new SharedData whose deleter logs "share released", so the log shows
        // when the processor drops it.
        std::shared_ptr<SharedData> getSharedData() const override
        {
            eventLog().push_back ("share");
            return std::shared_ptr<SharedData> (new SharedData (&smallImage), [] (SharedData* d)
            {
                eventLog().push_back ("share released");
                delete d;
            });
        }

        // Logs the values to two decimals, then applies them on the calling thread with no
        // completion.
        void applyAdjustmentsNow (SharedData& cache, float b, float c) const override
        {
            eventLog().push_back ("pass " + juce::String (b, 2).toStdString() + " " + juce::String (c, 2).toStdString());
            cache.applyAdjustments (b, c, {});
        }

        LookAndFeelPtr createLookAndFeel() const override
        {
            eventLog().push_back ("look-and-feel");
            return LookAndFeelPtr (new vorlan::VorlanLookAndFeel(), [] (vorlan::VorlanLookAndFeel* lf)
            {
                eventLog().push_back ("look-and-feel deleted");
                delete lf;
            });
        }

        NotificationsPtr createNotifications (const juce::String& feedName) const override
        {
            eventLog().push_back ("news checker " + feedName.toStdString());
            return NotificationsPtr (new vorlan::PluginNotifications (feedName), [] (vorlan::PluginNotifications* n)
            {
                eventLog().push_back ("news checker deleted");
                delete n;
            });
        }

        // Only records the call.
        void checkForNews (vorlan::PluginNotifications&) const override
        {
            eventLog().push_back ("news check");
        }
    };
}

TEST (ProcessorUi, ConstructionAndDestructionOrder)
{
    struct Row { const char* brightness; const char* contrast; std::vector<std::string> expected; };
    // With both values zero no "pass" appears. Otherwise the pass comes between "share" and
    // "look-and-feel". A stored contrast of -0.8 arrives as -0.50.
    const Row rows[] = {
        { "0", "0", { "news checker murmel-news", "share", "look-and-feel", "news check",
                      "share released", "look-and-feel deleted", "news checker deleted" } },
        { "0.3", "0", { "news checker murmel-news", "share", "pass 0.30 0.00", "look-and-feel", "news check",
                        "share released", "look-and-feel deleted", "news checker deleted" } },
        { "0", "-0.8", { "news checker murmel-news", "share", "pass 0.00 -0.50", "look-and-feel", "news check",
                         "share released", "look-and-feel deleted", "news checker deleted" } },
    };

    RecordingServices services;

    for (const auto& row : rows)
    {
        storeAdjustments (row.brightness, row.contrast);
        // Cleared after storing, so only the processor's own requests are compared.
        eventLog().clear();
        {
            // Inside its own scope, so the destructor runs before the log is compared.
            MurmelProcessor processor (services);
            EXPECT_NE (processor.lookAndFeel, nullptr);
            EXPECT_NE (processor.sharedData, nullptr);
            EXPECT_NE (processor.notifications, nullptr);
            EXPECT_EQ (processor.getParameters().size(), 6);
        }
        EXPECT_EQ (eventLog(), row.expected) << row.brightness << " " << row.contrast;
    }
}

TEST (ProcessorUi, ProcessorsShareOneCacheAndOwnTheirLookAndFeel)
{
    // The factory path, which uses the process-wide SharedData::getSharedData.
    std::unique_ptr<juce::AudioProcessor> a (createPluginProcessor());
    std::unique_ptr<juce::AudioProcessor> b (createPluginProcessor());
    auto& first = dynamic_cast<MurmelProcessor&> (*a);
    auto& second = dynamic_cast<MurmelProcessor&> (*b);

    EXPECT_EQ (first.sharedData, second.sharedData);
    EXPECT_EQ (first.sharedData, SharedData::getSharedData());
    EXPECT_NE (first.lookAndFeel.get(), second.lookAndFeel.get());
    EXPECT_NE (first.lookAndFeel, nullptr);

    // The weak pointer observes the cache's lifetime: it stays alive while b holds it and expires
    // with the last processor.
    std::weak_ptr<SharedData> cache = first.sharedData;
    a.reset();
    EXPECT_FALSE (cache.expired());
    b.reset();
    EXPECT_TRUE (cache.expired());
}

TEST (ProcessorUi, StoredBrightnessRegeneratesTheSharedBackgroundBeforeTheConstructorReturns)
{
    const auto decoded = SharedData::decodeEmbeddedImage (SharedData::background);
    ASSERT_TRUE (decoded.isValid());

    {
        std::unique_ptr<juce::AudioProcessor> plain (createPluginProcessor());
        const auto& p = dynamic_cast<MurmelProcessor&> (*plain);
        const auto image = p.sharedData->getImage (SharedData::background);
        EXPECT_EQ (image.getPixelAt (480, 460), decoded.getPixelAt (480, 460));
    }

    // Brightness 0.3 is an offset of 38 (128 * 0.3 = 38.4, truncated), as the checks below expect.
    storeAdjustments ("0.3", "0");
    std::unique_ptr<juce::AudioProcessor> brightened (createPluginProcessor());
    const auto& p = dynamic_cast<MurmelProcessor&> (*brightened);
    EXPECT_FLOAT_EQ (p.brightness, 0.3f);
    EXPECT_FALSE (p.sharedData->isThreadRunning()); // the pass ran on this thread

    const auto image = p.sharedData->getImage (SharedData::background);

    for (const auto& [x, y] : { std::pair<int, int> { 0, 0 }, { 480, 460 }, { 959, 919 }, { 100, 700 } })
    {
        const auto before = decoded.getPixelAt (x, y);
        const auto after = image.getPixelAt (x, y);
        EXPECT_EQ (after.getAlpha(), before.getAlpha());

        // Only opaque pixels are compared exactly; translucent channels are stored under their
        // alpha.
        if (before.getAlpha() == 255)
        {
            EXPECT_EQ (after.getRed(), std::min (before.getRed() + 38, 255)) << x << "," << y;
            EXPECT_EQ (after.getBlue(), std::min (before.getBlue() + 38, 255)) << x << "," << y;
        }
    }
}
