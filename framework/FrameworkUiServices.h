#pragma once

#include "ProcessorUiServices.h"

namespace vorlan
{

/** The processor's user-interface services as the framework provides them: the process-wide
    SharedData, a VorlanLookAndFeel and a PluginNotifications. Stateless; one instance serves every processor. */
class FrameworkUiServices : public ProcessorUiServices
{
public:
    static const FrameworkUiServices& getInstance();

    std::shared_ptr<SharedData> getSharedData() const override;
    void applyAdjustmentsNow (SharedData& cache, float brightness, float contrast) const override;
    LookAndFeelPtr createLookAndFeel() const override;
    NotificationsPtr createNotifications (const juce::String& feedName) const override;
    void checkForNews (PluginNotifications& notifications) const override;
};

} // namespace vorlan
