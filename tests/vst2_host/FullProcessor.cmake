# Decides whether the deliverables' load tests expect the full product processor
# (six parameters, 2-in/2-out layouts, the settings XML as state) or the start-up
# stub. AUTO follows the source tree: the full processor arrives with
# processor/MurmelProcessor.cpp, and because processor/*.cpp is globbed with
# CONFIGURE_DEPENDS its arrival re-runs CMake. ON/OFF force either expectation.
set(MURMEL_HOST_EXPECT_FULL_PROCESSOR AUTO CACHE STRING
    "Load tests expect the full processor (AUTO, ON or OFF)")
set_property(CACHE MURMEL_HOST_EXPECT_FULL_PROCESSOR PROPERTY STRINGS AUTO ON OFF)

if(MURMEL_HOST_EXPECT_FULL_PROCESSOR STREQUAL "AUTO")
    if(EXISTS "${PROJECT_SOURCE_DIR}/processor/MurmelProcessor.cpp")
        set(MURMEL_FULL_PROCESSOR 1)
    else()
        set(MURMEL_FULL_PROCESSOR 0)
    endif()
elseif(MURMEL_HOST_EXPECT_FULL_PROCESSOR)
    set(MURMEL_FULL_PROCESSOR 1)
else()
    set(MURMEL_FULL_PROCESSOR 0)
endif()
