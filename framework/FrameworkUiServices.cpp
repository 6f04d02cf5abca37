/*
 * Supplies the framework's user-interface services through one shared, stateless instance. Shared
 * data comes from SharedData's own accessor. Each look-and-feel or notifications object is handed
 * out in a pointer whose deleter is a function in this file, so the object is deleted by this code
 * whatever the holder knows of its type.
 */
#include "FrameworkUiServices.h"

#include "PluginNotifications.h"
#include "SharedData.h"
#include "VorlanLookAndFeel.h"

namespace vorlan
{

namespace
{
    void deleteLookAndFeel (VorlanLookAndFeel* lookAndFeel)
    {
        delete lookAndFeel;
    }

    void deleteNotifications (PluginNotifications* notifications)
    {
        delete notifications;
    }
}

const FrameworkUiServices& FrameworkUiServices::getInstance()
{
    // A function-local static, built on the first call; C++ makes that first construction happen
    // once even when several threads call at the same time.
    static const FrameworkUiServices instance;
    return instance;
}

std::shared_ptr<SharedData> FrameworkUiServices::getSharedData() const
{
    return SharedData::getSharedData();
}

void FrameworkUiServices::applyAdjustmentsNow (SharedData& cache, float brightness, float contrast) const
{
    cache.applyAdjustments (brightness, contrast, {});
}

ProcessorUiServices::LookAndFeelPtr FrameworkUiServices::createLookAndFeel() const
{
    // The pointer owns the new object and frees it through deleteLookAndFeel when released.
    return LookAndFeelPtr (new VorlanLookAndFeel(), &deleteLookAndFeel);
}

ProcessorUiServices::NotificationsPtr FrameworkUiServices::createNotifications (const juce::String& feedName) const
{
    return NotificationsPtr (new PluginNotifications (feedName), &deleteNotifications);
}

void FrameworkUiServices::checkForNews (PluginNotifications& notifications) const
{
    notifications.checkForNews();
}

} // namespace vorlan
