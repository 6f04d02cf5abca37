# JUCE 7.0.5's ChildProcess closes its pipe twice once the child's output has been read: fclose
# on the stream, then close on the same number. In a host, another thread can open a file or a
# socket between the two, and the second close takes it away (seen: the news download's socket,
# then a later pipe of the editor's, while the editor opened). JUCE reads a child's output on
# its own when it asks gsettings or dconf for the display scale and the theme, and for the
# zenity/kdialog file choosers.
#
# It also never waits for its child: deleting it leaves the child behind, a zombie in the host
# once it ends, and kill() after the child was waited for may signal another process that got
# its number. JUCE's own callers have done with the child when they delete it (a scale or theme
# query given up after 200 ms, a file chooser closed while its dialog is open), so a child not
# yet waited for is ended and waited for then; a child waited for is no longer signalled.
#
# juce_core is compiled from a copy of its unity file in which the destructor closes the pipe
# once and reaps the child. The rest of the module is read from where it is installed.
# Configuring fails if the code to mend is not found as it stands in 7.0.5.

# Replaces the one occurrence of a piece of JUCE's code; fails when it is not there exactly once.
# An optional fourth argument names what to review then.
function(murmel_mend_once text_var old new)
    set(review "cmake/JuceChildProcessFix.cmake against juce_posix_SharedCode.h")
    if(ARGC GREATER 3)
        set(review "${ARGV3}")
    endif()
    string(REPLACE "${old}" "" without "${${text_var}}")
    string(LENGTH "${${text_var}}" text_length)
    string(LENGTH "${without}" without_length)
    string(LENGTH "${old}" old_length)
    math(EXPR removed "${text_length} - ${without_length}")
    if(NOT removed EQUAL old_length)
        message(FATAL_ERROR "JUCE is not as in 7.0.5 where the build mends it: review ${review}")
    endif()
    string(REPLACE "${old}" "${new}" replaced "${${text_var}}")
    set(${text_var} "${replaced}" PARENT_SCOPE)
endfunction()

function(murmel_mend_juce_child_process)
    set(core "${JUCE_MODULES_DIR}/juce_core")
    set(out "${CMAKE_BINARY_DIR}/juce_core_mended")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${core}/juce_core.cpp" "${core}/native/juce_posix_SharedCode.h")

    file(READ "${core}/native/juce_posix_SharedCode.h" posix)
    set(twice "        if (readHandle != nullptr)\n            fclose (readHandle);\n\n        if (pipeHandle != 0)\n            close (pipeHandle);\n")
    set(once "        if (readHandle != nullptr)\n            fclose (readHandle); // closes pipeHandle with it\n        else if (pipeHandle != 0)\n            close (pipeHandle);\n")
    set(mended "${posix}")
    murmel_mend_once(mended "${twice}" "${once}")

    # Whether the child has been waited for (or was never ours to wait for: ECHILD).
    murmel_mend_once(mended
        "    int childPID = 0;\n    int pipeHandle = 0;\n"
        "    int childPID = 0;\n    bool reaped = false;\n    int pipeHandle = 0;\n")
    murmel_mend_once(mended
        "        int childState = 0;\n        auto pid = waitpid (childPID, &childState, WNOHANG);\n\n        if (pid == 0)\n            return true;\n"
        "        if (reaped)\n            return false;\n\n        int childState = 0;\n        auto pid = waitpid (childPID, &childState, WNOHANG);\n\n        if (pid == 0)\n            return true;\n\n        reaped = true;\n")
    murmel_mend_once(mended
        "        if (childPID != 0)\n        {\n            int childState = 0;\n            auto pid = waitpid (childPID, &childState, WNOHANG);\n"
        "        if (childPID != 0 && ! reaped)\n        {\n            int childState = 0;\n            auto pid = waitpid (childPID, &childState, WNOHANG);\n\n            if (pid != 0)\n                reaped = true;\n")
    murmel_mend_once(mended
        "        return ::kill (childPID, SIGKILL) == 0;\n"
        "        return ! reaped && ::kill (childPID, SIGKILL) == 0;\n")
    murmel_mend_once(mended "${once}"
        "${once}\n        if (childPID != 0 && ! reaped)\n        {\n            ::kill (childPID, SIGKILL);\n\n            while (waitpid (childPID, nullptr, 0) < 0 && errno == EINTR)\n            {\n            }\n        }\n")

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
