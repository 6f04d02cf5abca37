/*
 * Tests SharedData: its image slots, the pass that decodes the images again and brightens or
 * contrasts the background, and the completions a pass calls. TestDecoder replaces the embedded
 * decoders. It counts decodes per slot, makes small images, and can hold a pass's background
 * decode at a gate. While a pass is held, a test can add requests, start a second pass, disarm a
 * completion or destroy the cache, then check how the worker handled it. CompletionProbe counts
 * calls of the completions given to applyAdjustments and lets a test wait for them. The
 * process-wide instance from getSharedData is tested separately, with the real decoders.
 */
#include "SharedData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
    juce::Colour opaquePixel (int v)
    {
        // Red takes each value v, green is 255 - v, and blue v * 7 wraps: v = 40 gives 280 & 255 =
        // 24.
        return juce::Colour ((juce::uint8) v, (juce::uint8) (255 - v), (juce::uint8) ((v * 7) & 255), (juce::uint8) 255);
    }

    /** Row 0: every channel value once, opaque. Row 1: one colour under every alpha. */
    juce::Image makeBackground()
    {
        // 256 pixels wide, so row 0 holds each channel value once and row 1 holds each alpha once.
        juce::Image image (juce::Image::ARGB, 256, 2, true);

        for (int x = 0; x < 256; ++x)
        {
            image.setPixelAt (x, 0, opaquePixel (x));
            image.setPixelAt (x, 1, juce::Colour ((juce::uint8) 100, (juce::uint8) 150, (juce::uint8) 200, (juce::uint8) x));
        }

        return image;
    }

    /** Small stand-in images; can hold the background's decoding of a pass at a gate, so a
        test can act while a pass is known to be running. Called from several threads. */
    struct TestDecoder
    {
        juce::Image decode (int slot)
        {
            // Atomic, since decodes run on the worker as well as on the thread that asks for a
            // pass.
            decodeCount[slot]++;

            // Only background decodes are held, so other slots still decode while the gate is
            // closed.
            if (slot == SharedData::background)
            {
                std::unique_lock<std::mutex> l (gateLock);
                ++passesAtGate;
                // The maximum shows whether two passes were ever held at the same time.
                maxPassesAtGate = std::max (maxPassesAtGate, passesAtGate);
                gateChanged.notify_all();

                // Notes the pass's thread being asked to end while it is held here.
                while (gateClosed)
                {
                    // Wakes each millisecond to poll currentThreadShouldExit, because asking a
                    // thread to end does not notify this condition variable.
                    gateChanged.wait_for (l, std::chrono::milliseconds (1));

                    if (! endAskedAtGate && juce::Thread::currentThreadShouldExit())
                    {
                        endAskedAtGate = true;
                        gateChanged.notify_all();
                    }
                }

                --passesAtGate;
            }

            // Once past the gate, returns either bytes no format can read or the test background.
            if (slot == SharedData::background)
                return invalidBackground ? juce::ImageFileFormat::loadFrom ("not an image", 12) : makeBackground();

            if (slot == SharedData::knob && invalidKnob)
                return juce::ImageFileFormat::loadFrom ("GIF8 not really", 15);

            // Other slots are 3 + slot pixels wide, so each slot has its own size.
            juce::Image image (juce::Image::ARGB, 3 + slot, 2, true);
            image.clear (image.getBounds(), juce::Colour (0xff102030));
            return image;
        }

        SharedData::Decoder decoder()
        {
            // Captures this, so the TestDecoder must outlive any SharedData that uses it; each
            // test declares it first.
            return [this] (int slot) { return decode (slot); };
        }

        void closeGate()
        {
            const std::lock_guard<std::mutex> l (gateLock);
            gateClosed = true;
        }

        // Notifies after the lock is released, so the woken waiters can take it at once.
        void openGate()
        {
            {
                const std::lock_guard<std::mutex> l (gateLock);
                gateClosed = false;
            }
            gateChanged.notify_all();
        }

        /** Waits until `count` passes are held at the gate. */
        bool waitForPassesAtGate (int count)
        {
            std::unique_lock<std::mutex> l (gateLock);
            // The 20-second limit turns a hang into a failed assertion; returns false on timeout.
            return gateChanged.wait_for (l, std::chrono::seconds (20), [&] { return passesAtGate >= count; });
        }

        /** Waits until a pass held at the gate has been asked to end. */
        bool waitForEndAskedAtGate()
        {
            std::unique_lock<std::mutex> l (gateLock);
            return gateChanged.wait_for (l, std::chrono::seconds (20), [&] { return endAskedAtGate; });
        }

        int getPassesAtGate()
        {
            const std::lock_guard<std::mutex> l (gateLock);
            return passesAtGate;
        }

        int getMaxPassesAtGate()
        {
            const std::lock_guard<std::mutex> l (gateLock);
            return maxPassesAtGate;
        }

        std::atomic<int> decodeCount[SharedData::numImages] {};
        // Must be set before the SharedData is built, since construction already decodes every
        // slot.
        bool invalidBackground = false;
        bool invalidKnob = false;

    private:
        std::mutex gateLock;
        std::condition_variable gateChanged;
        bool gateClosed = false;
        int passesAtGate = 0;
        int maxPassesAtGate = 0;
        bool endAskedAtGate = false;
    };

    /** Counts the calls of one completion and lets a test wait for them. */
    struct CompletionProbe
    {
        std::function<void()> completion()
        {
            return [this]
            {
                const std::lock_guard<std::mutex> l (lock);
                ++calls;
                changed.notify_all();
            };
        }

        bool waitForCalls (int count)
        {
            std::unique_lock<std::mutex> l (lock);
            return changed.wait_for (l, std::chrono::seconds (20), [&] { return calls >= count; });
        }

        int getCalls()
        {
            const std::lock_guard<std::mutex> l (lock);
            return calls;
        }

    private:
        std::mutex lock;
        std::condition_variable changed;
        int calls = 0;
    };

    // Adds the offset and caps the result at 255.
    int brightened (int v, int offset) { return std::min (v + offset, 255); }

    /** Red of row 0's pixel v after a pass. */
    int adjustedRed (SharedData& data, int v)
    {
        return data.getImage (SharedData::background).getPixelAt (v, 0).getRed();
    }
}

//==============================================================================
TEST (SharedData, BrightnessAddsItsOffsetToEveryChannelAndKeepsAlpha)
{
    TestDecoder source;
    SharedData data (source.decoder());
    // Decoded at construction, before any pass.
    const auto before = data.getImage (SharedData::knob);

    // Without a completion the returned id is 0 and the pass runs on this thread.
    EXPECT_EQ (data.applyAdjustments (0.3f, 0.0f, {}), 0u); // runs here, before returning

    const auto image = data.getImage (SharedData::background);
    ASSERT_TRUE (image.isValid());

    for (int v = 0; v < 256; ++v)
    {
        const auto in = opaquePixel (v);
        const auto out = image.getPixelAt (v, 0);
        // Brightness 0.3 adds 38 to red, green and blue, capped at 255.
        ASSERT_EQ (out.getRed(),   brightened (in.getRed(), 38)) << v;
        ASSERT_EQ (out.getGreen(), brightened (in.getGreen(), 38)) << v;
        ASSERT_EQ (out.getBlue(),  brightened (in.getBlue(), 38)) << v;
        ASSERT_EQ (out.getAlpha(), 255) << v;
    }

    // Translucent pixels: the unpremultiplied colour is processed and stored back under the
    // same alpha, as a 1-pixel image of the expected colour stores it.
    const auto original = makeBackground();

    for (int a = 0; a < 256; ++a)
    {
        const auto in = original.getPixelAt (a, 1);
        // Storing the expected colour in a 1 x 1 ARGB image rounds it the same way the
        // background's own pixels are stored.
        juce::Image expected (juce::Image::ARGB, 1, 1, true);
        expected.setPixelAt (0, 0, juce::Colour ((juce::uint8) brightened (in.getRed(), 38),
                                                 (juce::uint8) brightened (in.getGreen(), 38),
                                                 (juce::uint8) brightened (in.getBlue(), 38),
                                                 (juce::uint8) a));
        const auto out = image.getPixelAt (a, 1);
        ASSERT_EQ (out.getAlpha(), a);
        ASSERT_EQ (out, expected.getPixelAt (0, 0)) << a;
    }

    // Every slot was decoded again; only the background was processed.
    for (int slot = 0; slot < SharedData::numImages; ++slot)
        EXPECT_EQ (source.decodeCount[slot].load(), 2) << slot;

    const auto knobAfter = data.getImage (SharedData::knob);
    EXPECT_EQ (knobAfter.getPixelAt (0, 0), before.getPixelAt (0, 0));
}

TEST (SharedData, ContrastAndBrightnessFollowTheFixedCurve)
{
    struct Row { float brightness; float contrast; int v; int expected; };
    // Worked row: contrast 0.3 gives factor (285 * 259) / (229 * 255) ≈ 1.2641. v = 178 gives 50 *
    // 1.2641 + 128 = 191.2, so 191. v = 27 gives about 0.33, so 0. Brightness -0.2 with v = 200
    // gives 72 * 1.2641 + 128 - 25.6 ≈ 193.4, so 193.
    const Row rows[] = {
        // contrast 0.3: factor 1.2640637 around 128
        { 0.0f, 0.3f, 128, 128 }, { 0.0f, 0.3f, 178, 191 }, { 0.0f, 0.3f, 228, 254 }, { 0.0f, 0.3f, 229, 255 },
        { 0.0f, 0.3f, 255, 255 }, { 0.0f, 0.3f, 100, 92 },  { 0.0f, 0.3f, 28, 1 },     { 0.0f, 0.3f, 27, 0 },
        { 0.0f, 0.3f, 0, 0 },
        // contrast -0.3: factor 0.7907592
        { 0.0f, -0.3f, 0, 26 }, { 0.0f, -0.3f, 255, 228 }, { 0.0f, -0.3f, 128, 128 },
        // brightness alone and with contrast (offset 128 x b, truncated after the sum)
        { -0.3f, 0.0f, 100, 61 }, { -0.3f, 0.0f, 20, 0 }, { 0.5f, 0.0f, 190, 254 }, { 0.5f, 0.0f, 191, 255 },
        { -0.2f, 0.3f, 200, 193 },
    };

    for (const auto& row : rows)
    {
        // A fresh decoder and cache for each row, so the adjustments do not build on each other.
        TestDecoder source;
        SharedData data (source.decoder());
        data.applyAdjustments (row.brightness, row.contrast, {});
        EXPECT_EQ (adjustedRed (data, row.v), row.expected)
            << "b " << row.brightness << " c " << row.contrast << " v " << row.v;
    }
}

TEST (SharedData, AZeroPassDecodesAgainLeavesTheBackgroundAndCallsTheCompletion)
{
    TestDecoder source;
    SharedData data (source.decoder());
    CompletionProbe probe;

    data.applyAdjustments (0.0f, 0.0f, probe.completion());
    // Waits, since the completion may run on the worker thread.
    ASSERT_TRUE (probe.waitForCalls (1));

    EXPECT_EQ (source.decodeCount[SharedData::background].load(), 2);
    EXPECT_EQ (data.getImage (SharedData::background).getPixelAt (77, 0), opaquePixel (77));
}

TEST (SharedData, ProcessWideObjectIsSharedAndMadeAgainAfterTheLastOwner)
{
    std::weak_ptr<SharedData> first;
    {
        auto a = SharedData::getSharedData();
        auto b = SharedData::getSharedData();
        ASSERT_NE (a, nullptr);
        EXPECT_EQ (a, b);
        // The worker thread carries this name.
        EXPECT_EQ (a->getThreadName(), "MurmelGraphicUpdate");

        for (int slot = 0; slot < SharedData::numImages; ++slot)
            EXPECT_TRUE (a->getImage (slot).isValid()) << slot;

        first = a;
    }

    // No owner is left, so the process-wide object was destroyed.
    EXPECT_TRUE (first.expired());

    // A new call makes a new object after the last owner has gone.
    auto again = SharedData::getSharedData();
    EXPECT_TRUE (again->getImage (SharedData::background).isValid());
    EXPECT_TRUE (first.expired());
}

TEST (SharedData, ProcessorsMadeWhileTheFirstDecodesGetTheSameObject)
{
    // Six threads wait at a spin barrier, then call getSharedData together, so all of them race
    // the first construction.
    constexpr int threads = 6;
    std::shared_ptr<SharedData> results[threads];
    std::atomic<int> ready { 0 };
    std::vector<std::thread> makers;

    for (int i = 0; i < threads; ++i)
        makers.emplace_back ([&, i]
        {
            ++ready;
            while (ready.load() < threads) std::this_thread::yield();
            results[i] = SharedData::getSharedData();
        });

    for (auto& t : makers)
        t.join();

    for (int i = 1; i < threads; ++i)
        EXPECT_EQ (results[i], results[0]);
}

TEST (SharedData, ARequestDuringAPassIsAppliedByTheSameWorkerAndBothCompletionsRun)
{
    TestDecoder source;
    SharedData data (source.decoder());
    CompletionProbe first, second;

    // Closing the gate first holds the first pass at its background decode.
    source.closeGate();
    data.applyAdjustments (0.1f, 0.0f, first.completion());
    ASSERT_TRUE (source.waitForPassesAtGate (1)); // the pass has read 0.1 and is decoding

    data.applyAdjustments (0.3f, 0.0f, second.completion());
    source.openGate();

    ASSERT_TRUE (first.waitForCalls (1));
    ASSERT_TRUE (second.waitForCalls (1));
    // 100 + 38, where 38 is 128 * 0.3 = 38.4 truncated.
    EXPECT_EQ (adjustedRed (data, 100), 138); // the later values, not the ones the pass began with
    EXPECT_EQ (source.getMaxPassesAtGate(), 1); // no second pass ran beside the first
    EXPECT_EQ (first.getCalls(), 1);
    EXPECT_EQ (second.getCalls(), 1);
}

TEST (SharedData, QuickSuccessiveRequestsEndWithTheLastValuesAndCallEveryCompletion)
{
    TestDecoder source;
    SharedData data (source.decoder());
    constexpr int requests = 25;
    CompletionProbe probe;

    // 24 requests with rising brightness, then a final 0.25, each with a completion: 25 in all.
    for (int i = 1; i < requests; ++i)
        data.applyAdjustments (0.01f * (float) i, 0.0f, probe.completion());

    data.applyAdjustments (0.25f, 0.0f, probe.completion());

    ASSERT_TRUE (probe.waitForCalls (requests));
    EXPECT_EQ (adjustedRed (data, 100), 100 + 32); // 128 x 0.25 = 32
    // stopThread with -1 waits until the worker ends, so no late completion can change the count
    // checked next.
    data.stopThread (-1);
    EXPECT_EQ (probe.getCalls(), requests);
}

TEST (SharedData, ACompletionSeesItsValuesAndMayCallBackIntoTheCache)
{
    TestDecoder source;
    SharedData data (source.decoder());
    std::atomic<int> seenRed { -1 };
    juce::WaitableEvent done;

    data.applyAdjustments (0.3f, 0.0f, [&]
    {
        // The hand-over lock is not held here: these would deadlock otherwise.
        seenRed = data.getImage (SharedData::background).getPixelAt (100, 0).getRed();
        // An id that was never issued; it must simply be refused, even from inside a completion.
        data.disarm (12345);
        done.signal();
    });

    ASSERT_TRUE (done.wait (20000));
    EXPECT_EQ (seenRed.load(), 138);
}

TEST (SharedData, ADisarmedCompletionIsNeverCalled)
{
    TestDecoder source;
    SharedData data (source.decoder());
    CompletionProbe closedWindow, openWindow;
    auto captured = std::make_shared<int> (0);

    source.closeGate();
    // The completion holds captured, so its use count shows when the cache destroys its stored
    // copy.
    const auto id = data.applyAdjustments (0.2f, 0.0f, [captured, c = closedWindow.completion()] { c(); });
    ASSERT_TRUE (source.waitForPassesAtGate (1));
    EXPECT_NE (id, 0u);

    EXPECT_TRUE (data.disarm (id));
    EXPECT_EQ (captured.use_count(), 1); // released at once
    EXPECT_FALSE (data.disarm (id));

    // A new request must get an id different from the disarmed one.
    const auto later = data.applyAdjustments (0.3f, 0.0f, openWindow.completion());
    EXPECT_NE (later, id);
    source.openGate();

    ASSERT_TRUE (openWindow.waitForCalls (1));
    data.stopThread (-1);
    EXPECT_EQ (closedWindow.getCalls(), 0);
    EXPECT_FALSE (data.disarm (later)); // already called
}

TEST (SharedData, ARequestWithoutCompletionLeavesPendingCompletionsInPlace)
{
    TestDecoder source;
    SharedData data (source.decoder());
    CompletionProbe window;

    source.closeGate();
    data.applyAdjustments (0.1f, 0.0f, window.completion());
    ASSERT_TRUE (source.waitForPassesAtGate (1));

    // A processor constructed now runs its own pass with the stored values.
    std::thread constructing ([&] { data.applyAdjustments (0.2f, 0.0f, {}); });
    // The worker's pass and the constructing thread's own pass are held at the gate at the same
    // time.
    ASSERT_TRUE (source.waitForPassesAtGate (2));
    source.openGate();
    constructing.join();

    ASSERT_TRUE (window.waitForCalls (1));
    data.stopThread (-1);
    EXPECT_EQ (adjustedRed (data, 100), 125); // the newest request wins: 100 + 25
    EXPECT_EQ (window.getCalls(), 1);
}

TEST (SharedData, DestructionWaitsForTheRunningPassAndDropsPendingCompletions)
{
    TestDecoder source;
    // Held by a unique_ptr, so destruction can be run on another thread.
    auto data = std::make_unique<SharedData> (source.decoder());
    CompletionProbe window;
    auto captured = std::make_shared<int> (0);

    source.closeGate();
    data->applyAdjustments (0.3f, 0.0f, [captured, c = window.completion()] { c(); });
    ASSERT_TRUE (source.waitForPassesAtGate (1));

    std::atomic<bool> destroyed { false };
    std::atomic<int> passesHeldAtTheEnd { -1 };
    // Records how many passes are still held once the destructor has returned.
    std::thread owner ([&] { data.reset(); passesHeldAtTheEnd = source.getPassesAtGate(); destroyed = true; });

    // The destructor has asked the worker to end: it cannot finish while the pass is held.
    EXPECT_TRUE (source.waitForEndAskedAtGate());
    // The destructor cannot have returned while the pass is still held at the gate.
    EXPECT_FALSE (destroyed.load());

    source.openGate();
    owner.join();

    EXPECT_TRUE (destroyed.load());
    EXPECT_EQ (passesHeldAtTheEnd.load(), 0); // it returned only after the pass had gone on
    EXPECT_EQ (window.getCalls(), 0);     // no window can be waiting once the cache is gone
    EXPECT_EQ (captured.use_count(), 1);  // and the completion was released with it
}

TEST (SharedData, AnUndecodableImageLeavesItsSlotInvalidAndThePassGoesOn)
{
    TestDecoder source;
    // Both flags are set before construction, so the first decode already fails for these slots.
    source.invalidBackground = true;
    source.invalidKnob = true;
    SharedData data (source.decoder());

    EXPECT_FALSE (data.getImage (SharedData::background).isValid());
    EXPECT_FALSE (data.getImage (SharedData::knob).isValid());

    CompletionProbe probe;
    data.applyAdjustments (0.3f, 0.2f, probe.completion());
    ASSERT_TRUE (probe.waitForCalls (1));
    // A second pass, run on this thread without a completion, over the same undecodable slots.
    data.applyAdjustments (-0.3f, 0.1f, {});

    EXPECT_FALSE (data.getImage (SharedData::background).isValid());
    EXPECT_FALSE (data.getImage (SharedData::knob).isValid());
    EXPECT_TRUE (data.getImage (SharedData::meter).isValid());
    // Slots outside 0 to numImages - 1 give an invalid image.
    EXPECT_FALSE (data.getImage (-1).isValid());
    EXPECT_FALSE (data.getImage (SharedData::numImages).isValid());

    juce::Image none;
    // A null image is accepted and left as it is.
    SharedData::adjustPixels (none, 0.3f, 0.3f);
    EXPECT_FALSE (none.isValid());
}

TEST (SharedData, EmbeddedImagesDecodeAtTheirSizes)
{
    struct Row { int slot; int width; int height; };
    const Row rows[] = {
        { SharedData::background, 960, 920 },     { SharedData::knob, 274, 35346 },
        { SharedData::knobBipolar, 274, 35346 },  { SharedData::switch3Way, 198, 594 },
        { SharedData::buttonReverbOff, 159, 148 }, { SharedData::buttonReverbOn, 159, 148 },
        { SharedData::buttonMidSideOff, 159, 148 }, { SharedData::buttonMidSideOn, 159, 148 },
        { SharedData::meter, 668, 12900 },
    };

    for (const auto& row : rows)
    {
        const auto image = SharedData::decodeEmbeddedImage (row.slot);
        EXPECT_EQ (image.getWidth(), row.width) << row.slot;
        EXPECT_EQ (image.getHeight(), row.height) << row.slot;
    }

    // One past the last slot decodes to an invalid image.
    EXPECT_FALSE (SharedData::decodeEmbeddedImage (SharedData::numImages).isValid());
}

TEST (SharedData, AdjustingAnyPixelFormatMatchesProcessingEachColourThroughJuceColour)
{
    // The reference: every pixel read as an unpremultiplied juce::Colour, each of red, green
    // and blue moved by the fixed curve, written back as a juce::Colour under the same alpha.
    auto reference = [] (juce::Image image, float b, float c)
    {
        // The same contrast factor as in the curve test; c = 0 gives 1.
        const float factor = ((100.0f * c + 255.0f) * 259.0f) / ((259.0f - 100.0f * c) * 255.0f);
        auto curve = [&] (juce::uint8 v)
        {
            const float out = (float) ((int) v - 128) * factor + 128.0f + 128.0f * b;
            // Results at or below 0 become 0, results above 255 become 255, and the rest are
            // truncated.
            return (juce::uint8) (out <= 0.0f ? 0 : out > 255.0f ? 255 : (int) out);
        };

        // Reads each pixel as an unpremultiplied Colour and writes it back through the same
        // BitmapData.
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
            {
                const auto col = pixels.getPixelColour (x, y);
                pixels.setPixelColour (x, y, juce::Colour (curve (col.getRed()), curve (col.getGreen()),
                                                           curve (col.getBlue()), col.getAlpha()));
            }
    };

    // RGB images have no alpha channel, so every colour is read back as opaque.
    for (auto format : { juce::Image::ARGB, juce::Image::RGB })
    {
        juce::Image source (format, 64, 64, true, juce::SoftwareImageType());
        juce::Random random (7);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                source.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt()));

        for (auto [b, c] : { std::pair { 0.3f, 0.0f }, { 0.0f, 0.3f }, { -0.5f, 0.5f }, { 0.5f, -0.5f }, { 0.13f, -0.27f } })
        {
            // Each pair starts from an unchanged copy of the same random picture.
            auto expected = source.createCopy();
            reference (expected, b, c);
            auto actual = source.createCopy();
            SharedData::adjustPixels (actual, b, c);

            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    ASSERT_EQ (actual.getPixelAt (x, y), expected.getPixelAt (x, y))
                        << "format " << (int) format << " b " << b << " c " << c << " at " << x << ", " << y;
        }
    }
}

TEST (SharedData, APassNeverChangesPixelsThatAnotherHandleShares)
{
    // A decoder that hands out the same background every time (a cache of its own, say).
    const auto shared = makeBackground();
    // Each decode returns a juce::Image handle that shares shared's pixel data, so an in-place
    // edit would show in shared too.
    SharedData data ([shared] (int slot)
    {
        return slot == SharedData::background ? shared : juce::Image (juce::Image::ARGB, 2, 2, true);
    });

    const auto before = shared.getPixelAt (100, 0);
    data.applyAdjustments (0.3f, 0.3f, {});

    EXPECT_EQ (shared.getPixelAt (100, 0), before);
    // The cache's background still changed, so the pass worked on pixels of its own.
    EXPECT_NE (data.getImage (SharedData::background).getPixelAt (100, 0), before);
}
