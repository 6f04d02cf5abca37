#pragma once

#include "ProcessorUiServices.h"

namespace vorlan
{

/** The processor's user-interface services as the framework provides them: the process-wide
    SharedData and a VorlanLookAndFeel. Stateless; one instance serves every processor. */
class FrameworkUiServices : public ProcessorUiServices
{
public:
    static const FrameworkUiServices& getInstance();

    std::shared_ptr<SharedData> getSharedData() const override;
    void applyAdjustmentsNow (SharedData& cache, float brightness, float contrast) const override;
    LookAndFeelPtr createLookAndFeel() const override;
};

} // namespace vorlan
