#pragma once

#include <memory>

class SharedData;

namespace vorlan
{
class VorlanLookAndFeel;

/** What the processor needs from the user-interface layers above it: its share of the
    process-wide graphics cache, one synchronous graphics pass and the look-and-feel it owns.
    The processor only knows these types by name; the layer that can see them implements this
    interface and the processor factory hands it to the processor's constructor. */
class ProcessorUiServices
{
public:
    /** Owns a look-and-feel; the deleter comes from the layer that created it. */
    using LookAndFeelPtr = std::unique_ptr<VorlanLookAndFeel, void (*) (VorlanLookAndFeel*)>;

    virtual ~ProcessorUiServices() = default;

    /** The one live graphics cache of the process, created (and decoded) on first use. */
    virtual std::shared_ptr<SharedData> getSharedData() const = 0;

    /** Applies brightness and contrast with a whole pass on the calling thread; calls no
        completion and leaves other windows' pending completions alone. */
    virtual void applyAdjustmentsNow (SharedData& cache, float brightness, float contrast) const = 0;

    /** A new look-and-feel, owned by the caller. */
    virtual LookAndFeelPtr createLookAndFeel() const = 0;
};

} // namespace vorlan
