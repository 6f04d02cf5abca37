#include "SharedData.h"

#include "BinaryData.h"
#include "JpegStripDecoder.h"
#include "ParallelPngDecoder.h"

#include <thread>

namespace
{
    /** The process-wide holder. It never owns the cache: the processors' shares do. */
    struct SharedDataHolder
    {
        juce::SpinLock spinLock;            // guards `instance`, held only to read or set it
        std::weak_ptr<SharedData> instance;
        std::mutex creation;                // one thread decodes, later arrivals sleep here
    };

    SharedDataHolder& getHolder()
    {
        static SharedDataHolder holder;
        return holder;
    }

    std::shared_ptr<SharedData> lockInstance (SharedDataHolder& holder)
    {
        const juce::SpinLock::ScopedLockType sl (holder.spinLock);
        return holder.instance.lock();
    }

    juce::uint8 adjustChannel (juce::uint8 v, float factor, float offset) noexcept
    {
        const float adjusted = (float) ((int) v - 128) * factor + 128.0f + offset;

        if (adjusted <= 0.0f)
            return 0;

        if (adjusted > 255.0f)
            return 255;

        return (juce::uint8) (int) adjusted;
    }
}

//==============================================================================
std::shared_ptr<SharedData> SharedData::getSharedData()
{
    auto& holder = getHolder();

    if (auto existing = lockInstance (holder))
        return existing;

    // Decoding takes a while: a second processor made meanwhile waits here without spinning
    // and then takes the object the first one made.
    const std::lock_guard<std::mutex> creating (holder.creation);

    if (auto existing = lockInstance (holder))
        return existing;

    std::shared_ptr<SharedData> created (new SharedData());

    const juce::SpinLock::ScopedLockType sl (holder.spinLock);
    holder.instance = created;
    return created;
}

SharedData::SharedData()
    : SharedData (Decoder (&SharedData::decodeEmbeddedImage))
{
}

SharedData::SharedData (Decoder decoderToUse)
    : juce::Thread ("MurmelGraphicUpdate"),
      decoder (std::move (decoderToUse))
{
    loadImages();
}

SharedData::~SharedData()
{
    // A running pass finishes first; only then are the images and completions released.
    stopThread (-1);

    std::vector<PendingCompletion> dropped;
    Images released;
    {
        const std::lock_guard<std::mutex> sl (lock);
        dropped.swap (onComplete);
        std::swap (released, images);
    }
}

//==============================================================================
void SharedData::loadImages()
{
    auto fresh = decodeAll();
    Images old;
    {
        const std::lock_guard<std::mutex> sl (lock);
        old.swap (images);
        images.swap (fresh);
    }
}

SharedData::CompletionId SharedData::applyAdjustments (float newBrightness, float newContrast,
                                                       std::function<void()> completion)
{
    if (! completion)
    {
        {
            const std::lock_guard<std::mutex> sl (lock);
            brightness = newBrightness;
            contrast = newContrast;
            ++requestCounter;
        }

        runPass();
        return 0;
    }

    CompletionId id = 0;
    bool startWorker = false;
    {
        const std::lock_guard<std::mutex> sl (lock);
        brightness = newBrightness;
        contrast = newContrast;
        ++requestCounter;
        id = ++lastCompletionId;
        onComplete.push_back ({ id, requestCounter, std::move (completion) });
        startWorker = ! workerActive;
        workerActive = true;
    }

    if (startWorker)
    {
        // A worker that has just given up its requests may still be leaving run().
        waitForThreadToExit (-1);
        startThread (juce::Thread::Priority::normal);
    }

    return id;
}

bool SharedData::disarm (CompletionId id)
{
    std::function<void()> dropped;
    {
        const std::lock_guard<std::mutex> sl (lock);

        for (auto it = onComplete.begin(); it != onComplete.end(); ++it)
        {
            if (it->id == id)
            {
                dropped = std::move (it->call);
                onComplete.erase (it);
                return true;
            }
        }
    }

    return false;
}

void SharedData::run()
{
    for (;;)
    {
        std::vector<std::function<void()>> ready;
        bool needsPass = false;
        {
            const std::lock_guard<std::mutex> sl (lock);

            // Destruction: the pass that ran has finished; nothing more is started or called.
            if (threadShouldExit())
            {
                workerActive = false;
                return;
            }

            for (auto it = onComplete.begin(); it != onComplete.end();)
            {
                if (it->request <= installedRequest)
                {
                    ready.push_back (std::move (it->call));
                    it = onComplete.erase (it);
                }
                else
                {
                    ++it;
                }
            }

            needsPass = installedRequest < requestCounter;

            if (ready.empty() && ! needsPass)
            {
                workerActive = false;
                return;
            }
        }

        for (auto& call : ready)
            call();

        ready.clear();

        if (needsPass)
            runPass();
    }
}

juce::Image SharedData::getImage (int slot) const
{
    if (! juce::isPositiveAndBelow (slot, (int) numImages))
        return {};

    const std::lock_guard<std::mutex> sl (lock);
    return images[(size_t) slot];
}

std::pair<float, float> SharedData::getAdjustments() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return { brightness, contrast };
}

//==============================================================================
void SharedData::runPass()
{
    float b = 0.0f, c = 0.0f;
    std::uint64_t request = 0;
    {
        const std::lock_guard<std::mutex> sl (lock);
        b = brightness;
        c = contrast;
        request = requestCounter;
    }

    // The background is processed on this thread while the strips are still being decoded.
    auto fresh = decodeAll ([b, c] (juce::Image& decodedBackground)
    {
        if (b == 0.0f && c == 0.0f)
            return;

        // Pixels that another handle may share are copied first; a freshly decoded image that
        // nothing else holds is processed where it is (copying it costs as much again).
        if (decodedBackground.getReferenceCount() > 1)
            decodedBackground = decodedBackground.createCopy();

        adjustPixels (decodedBackground, b, c);
    });

    install (std::move (fresh), request);
}

void SharedData::install (Images&& fresh, std::uint64_t request)
{
    Images old;
    {
        const std::lock_guard<std::mutex> sl (lock);

        // Two passes may overlap (a worker and a constructing processor): the newer values win.
        if (request <= installedRequest)
            return;

        installedRequest = request;
        old.swap (images);
        images.swap (fresh);
    }
    // The previous images are released here, outside the lock.
}

SharedData::Images SharedData::decodeAll (const std::function<void (juce::Image&)>& processBackground) const
{
    Images decoded;

    // The two knob strips and the meter strip are most of the work: each gets a thread.
    std::vector<std::thread> helpers;
    helpers.reserve (3);

    for (auto slot : { knob, knobBipolar, meter })
        helpers.emplace_back ([this, &decoded, slot] { decoded[(size_t) slot] = decoder (slot); });

    decoded[background] = decoder (background);

    if (processBackground)
        processBackground (decoded[background]);

    for (auto slot : { switch3Way, buttonReverbOff, buttonReverbOn, buttonMidSideOff, buttonMidSideOn })
        decoded[(size_t) slot] = decoder (slot);

    for (auto& helper : helpers)
        helper.join();

    return decoded;
}

juce::Image SharedData::decodeEmbeddedImage (int slot)
{
    const char* data = nullptr;
    int size = 0;

    switch (slot)
    {
        case background:       data = BinaryData::background_png;         size = BinaryData::background_pngSize;         break;
        case knob:             data = BinaryData::knob_2_png;             size = BinaryData::knob_2_pngSize;             break;
        case knobBipolar:      data = BinaryData::knob_bipolar_png;       size = BinaryData::knob_bipolar_pngSize;       break;
        case switch3Way:       data = BinaryData::switch_3way_png;        size = BinaryData::switch_3way_pngSize;        break;
        case buttonReverbOff:  data = BinaryData::button_reverb_off_png;  size = BinaryData::button_reverb_off_pngSize;  break;
        case buttonReverbOn:   data = BinaryData::button_reverb_on_png;   size = BinaryData::button_reverb_on_pngSize;   break;
        case buttonMidSideOff: data = BinaryData::button_midside_off_png; size = BinaryData::button_midside_off_pngSize; break;
        case buttonMidSideOn:  data = BinaryData::button_midside_on_png;  size = BinaryData::button_midside_on_pngSize;  break;
        case meter:            data = BinaryData::meter_jpg;              size = BinaryData::meter_jpgSize;              break;
        default:               return {};
    }

    // The large pictures are most of the decoding: the PNGs written in row groups decode on
    // several threads, the meter strip straight into its image. What these do not take on
    // decodes the usual way; both give the same pixels as that.
    const auto image = slot == meter ? JpegStripDecoder::decode (data, (size_t) size)
                                     : ParallelPngDecoder::decode (data, (size_t) size, ParallelPngDecoder::getDefaultThreadCount());

    return image.isValid() ? image : juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

void SharedData::adjustPixels (juce::Image& image, float b, float c)
{
    if (! image.isValid())
        return;

    // Single precision throughout, as the stored values were always applied.
    const float factor = ((100.0f * c + 255.0f) * 259.0f) / ((259.0f - 100.0f * c) * 255.0f);
    const float offset = 128.0f * b;

    // Each channel's result depends on its own value only: a table of the 256 answers.
    juce::uint8 table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = adjustChannel ((juce::uint8) v, factor, offset);

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < pixels.height; ++y)
    {
        auto* line = pixels.getLinePointer (y);

        if (pixels.pixelFormat == juce::Image::ARGB)
        {
            // The unpremultiplied colour is processed and stored back premultiplied, exactly as
            // reading and writing it through juce::Colour does.
            for (int x = 0; x < pixels.width; ++x, line += pixels.pixelStride)
            {
                auto* pixel = reinterpret_cast<juce::PixelARGB*> (line);
                const auto colour = pixel->getUnpremultiplied();
                pixel->setARGB (colour.getAlpha(), table[colour.getRed()], table[colour.getGreen()], table[colour.getBlue()]);
                pixel->premultiply();
            }
        }
        else if (pixels.pixelFormat == juce::Image::RGB)
        {
            for (int x = 0; x < pixels.width; ++x, line += pixels.pixelStride)
            {
                auto* pixel = reinterpret_cast<juce::PixelRGB*> (line);
                pixel->setARGB (255, table[pixel->getRed()], table[pixel->getGreen()], table[pixel->getBlue()]);
            }
        }
        else
        {
            for (int x = 0; x < pixels.width; ++x)
            {
                const auto colour = pixels.getPixelColour (x, y);
                pixels.setPixelColour (x, y, juce::Colour (table[colour.getRed()], table[colour.getGreen()],
                                                           table[colour.getBlue()], colour.getAlpha()));
            }
        }
    }
}
