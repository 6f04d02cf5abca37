# The product code is built in layers, one CMake target per folder:
#   murmel_engine <- murmel_processor <- murmel_framework <- murmel_editor
# Each layer sees its own folder and the folders of the layers below it, never one above.
# The layers are object libraries; their objects are linked into JUCE's plug-in shared
# code target "murmel", which also compiles the JUCE modules once for both deliverables.

# JUCE's module headers, with the definitions the shared code is compiled with, as system
# headers so that the project's warnings cover only its own code.
add_library(murmel_juce_headers INTERFACE)
target_include_directories(murmel_juce_headers SYSTEM INTERFACE "${JUCE_MODULES_DIR}")
target_link_libraries(murmel_juce_headers INTERFACE juce::juce_recommended_config_flags)

# Called once "murmel" has all its definitions (plugin/CMakeLists.txt).
function(murmel_share_juce_definitions)
    get_target_property(defs murmel INTERFACE_COMPILE_DEFINITIONS)
    target_compile_definitions(murmel_juce_headers INTERFACE ${defs})
endfunction()

# Warnings for the project's own code only.
set(MURMEL_WARNINGS -Wall -Wextra -Wshadow)
# GoogleTest's assertion macros expand to an if/else that trips -Wdangling-else inside an
# unbraced if.
set(MURMEL_TEST_WARNINGS ${MURMEL_WARNINGS} -Wno-dangling-else)

function(murmel_add_layer target)
    cmake_parse_arguments(LAYER "" "" "DEPENDS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    add_library(${target} OBJECT ${sources})
    target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${target} PUBLIC murmel_juce_headers ${LAYER_DEPENDS})
    target_compile_options(${target} PRIVATE ${MURMEL_WARNINGS})
endfunction()
