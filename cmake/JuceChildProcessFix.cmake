# JUCE 7.0.5's ChildProcess closes its pipe twice once the child's output has been read: fclose
# on the stream, then close on the same number. In a host, another thread can open a file or a
# socket between the two, and the second close takes it away (seen: the news download's socket,
# then a later pipe of the editor's, while the editor opened). JUCE reads a child's output on
# its own when it asks gsettings or dconf for the display scale and the theme, and for the
# zenity/kdialog file choosers.
#
# juce_core is compiled from a copy of its unity file in which the destructor closes the pipe
# once. The rest of the module is read from where it is installed. Configuring fails if the
# code to mend is not found as it stands in 7.0.5.
function(murmel_mend_juce_child_process)
    set(core "${JUCE_MODULES_DIR}/juce_core")
    set(out "${CMAKE_BINARY_DIR}/juce_core_mended")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${core}/juce_core.cpp" "${core}/native/juce_posix_SharedCode.h")

    file(READ "${core}/native/juce_posix_SharedCode.h" posix)
    set(twice "        if (readHandle != nullptr)\n            fclose (readHandle);\n\n        if (pipeHandle != 0)\n            close (pipeHandle);\n")
    set(once "        if (readHandle != nullptr)\n            fclose (readHandle); // closes pipeHandle with it\n        else if (pipeHandle != 0)\n            close (pipeHandle);\n")
    string(REPLACE "${twice}" "${once}" mended "${posix}")
    string(REPLACE "${twice}" "" without "${posix}")
    string(LENGTH "${posix}" posix_length)
    string(LENGTH "${without}" without_length)
    string(LENGTH "${twice}" twice_length)
    math(EXPR removed "${posix_length} - ${without_length}")
    if(NOT removed EQUAL twice_length)
        message(FATAL_ERROR "juce_core's ChildProcess is not as in JUCE 7.0.5: review "
            "cmake/JuceChildProcessFix.cmake against ${core}/native/juce_posix_SharedCode.h")
    endif()

    # The copy reads the rest of the module where it is installed: its quoted includes are made
    # absolute, and the one file mended is read from beside it.
    file(READ "${core}/juce_core.cpp" unity)
    string(REPLACE "#include \"native/juce_posix_SharedCode.h\"" "#include \"${out}/juce_posix_SharedCode.h\"" unity_mended "${unity}")
    if(unity_mended STREQUAL unity)
        message(FATAL_ERROR "juce_core.cpp no longer includes native/juce_posix_SharedCode.h: "
            "review cmake/JuceChildProcessFix.cmake")
    endif()
    string(REGEX REPLACE "#include \"([^/\"][^\"]*)\"" "#include \"${core}/\\1\"" unity_mended "${unity_mended}")

    # Written only when changed, so that configuring again rebuilds nothing.
    file(CONFIGURE OUTPUT "${out}/juce_posix_SharedCode.h" CONTENT "${mended}" @ONLY)
    file(CONFIGURE OUTPUT "${out}/juce_core.cpp" CONTENT "${unity_mended}" @ONLY)

    get_target_property(sources juce_core INTERFACE_SOURCES)
    list(FIND sources "${core}/juce_core.cpp" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "juce_core's sources are not as JUCE 7.0.5 sets them: "
            "review cmake/JuceChildProcessFix.cmake")
    endif()
    list(REMOVE_AT sources ${at})
    list(INSERT sources ${at} "${out}/juce_core.cpp")
    set_property(TARGET juce_core PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()
