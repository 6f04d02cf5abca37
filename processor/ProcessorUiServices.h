#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class SharedData;

namespace vorlan
{
class VorlanLookAndFeel;
class PluginNotifications;

/** What the processor needs from the user-interface layers above it: its share of the
    process-wide graphics cache, one synchronous graphics pass and the look-and-feel it owns.
    It also needs its news checker (made, then started at the end of construction).
    The processor only knows these types by name; the layer that can see them implements this
    interface and the processor factory hands it to the processor's constructor. */
class ProcessorUiServices
{
public:
    /** Owns a look-and-feel; the deleter comes from the layer that created it. */
    using LookAndFeelPtr = std::unique_ptr<VorlanLookAndFeel, void (*) (VorlanLookAndFeel*)>;

    /** Owns a news checker; the deleter comes from the layer that created it. */
    using NotificationsPtr = std::unique_ptr<PluginNotifications, void (*) (PluginNotifications*)>;

    virtual ~ProcessorUiServices() = default;

    /** The one live graphics cache of the process, created (and decoded) on first use. */
    virtual std::shared_ptr<SharedData> getSharedData() const = 0;

    /** Applies brightness and contrast with a whole pass on the calling thread; calls no
        completion and leaves other windows' pending completions alone. */
    virtual void applyAdjustmentsNow (SharedData& cache, float brightness, float contrast) const = 0;

    /** A new look-and-feel, owned by the caller. */
    virtual LookAndFeelPtr createLookAndFeel() const = 0;

    /** A new news checker for the named feed, owned by the caller; idle until started. */
    virtual NotificationsPtr createNotifications (const juce::String& feedName) const = 0;

    /** The checker's start-up check: reads a fresh cache and starts the download when the
        news setting is on. Never waits for the network. */
    virtual void checkForNews (PluginNotifications& notifications) const = 0;
};

} // namespace vorlan
