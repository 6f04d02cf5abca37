#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

/** The process-wide cache of the nine large product images. Every processor holds a share
    (getSharedData); a brightness/contrast request re-decodes the images and applies the values
    to the background, on a worker thread ("MurmelGraphicUpdate") when the request carries a
    completion, else on the calling thread.

    Requests are never lost: a pass that finishes while newer values have arrived runs again,
    and every completion handed in is called once its values (or newer ones) are in place,
    unless its owner disarms it first. Completions run on the worker thread without any lock
    of this class held. */
class SharedData : public juce::Thread
{
public:
    enum Slot
    {
        background = 0,
        knob,
        knobBipolar,
        switch3Way,
        buttonReverbOff,
        buttonReverbOn,
        buttonMidSideOff,
        buttonMidSideOn,
        meter,
        numImages
    };

    /** Turns one slot's file into an image; may run on several threads at once. */
    using Decoder = std::function<juce::Image (int slot)>;

    /** Identifies one request's completion so its owner can disarm it; 0 means none. */
    using CompletionId = std::uint64_t;

    /** The one live cache of the process, created and decoded on demand. */
    static std::shared_ptr<SharedData> getSharedData();

    /** Decodes the embedded product images. */
    SharedData();

    /** Decodes the slots with the given decoder instead (tests). */
    explicit SharedData (Decoder decoder);

    /** Stops and waits for a running pass before anything is released. */
    ~SharedData() override;

    /** Decodes all nine images again and puts them into their slots as decoded. */
    void loadImages();

    /** Requests a pass with these values. With a completion the pass runs on the worker
        thread (started when no pass is running) and the completion is called after it; the
        returned id can disarm it. Without one the pass runs on this thread before the call
        returns, and 0 is returned. */
    CompletionId applyAdjustments (float newBrightness, float newContrast, std::function<void()> completion);

    /** The brightness and contrast of the latest request: what the background shows, or
        will show once the running pass ends. */
    std::pair<float, float> getAdjustments() const;

    /** Drops a pending completion. True when it will never be called; false when it was
        already taken for calling (it may be running now) or the id is unknown. */
    bool disarm (CompletionId id);

    /** The worker's body: passes until the latest values are applied, then the completions. */
    void run() override;

    /** A handle to one slot's current image (invalid when the file could not be decoded). */
    juce::Image getImage (int slot) const;

    /** The embedded file of a slot, decoded with juce::ImageFileFormat::loadFrom. */
    static juce::Image decodeEmbeddedImage (int slot);

    /** Applies brightness and contrast to every pixel of an image in place (red, green and
        blue of the unpremultiplied colour; alpha unchanged). An invalid image is left alone. */
    static void adjustPixels (juce::Image& image, float brightness, float contrast);

private:
    using Images = std::array<juce::Image, numImages>;

    struct PendingCompletion
    {
        CompletionId id;
        std::uint64_t request; // the request whose values must be in place before the call
        std::function<void()> call;
    };

    /** All nine slots decoded; the background is handed to `processBackground` (if any) as
        soon as it is decoded, while other threads still decode the strips. */
    Images decodeAll (const std::function<void (juce::Image&)>& processBackground = {}) const;
    void install (Images&& fresh, std::uint64_t request);
    void runPass();

    const Decoder decoder;

    // Everything below is guarded by `lock`, which is held only to hand values over or swap
    // image handles, never while decoding, processing pixels or calling a completion.
    mutable std::mutex lock;
    Images images;
    float brightness = 0.0f;
    float contrast = 0.0f;
    std::vector<PendingCompletion> onComplete;
    std::uint64_t requestCounter = 0;   // requests made so far
    std::uint64_t installedRequest = 0; // newest request whose pass result is in the slots
    CompletionId lastCompletionId = 0;
    bool workerActive = false;          // a worker owns the requests until it has no more

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedData)
};
