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

# Compiles JUCE module `module` from a copy of its unity file in which the one file `file`
# (relative to the module) is read from beside the copy, with the mended text `mended`; the
# rest of the module is read where it is installed. Written only when changed, so that
# configuring again rebuilds nothing.
function(murmel_compile_mended_module module file mended review)
    set(dir "${JUCE_MODULES_DIR}/${module}")
    set(out "${CMAKE_BINARY_DIR}/${module}_mended")
    get_filename_component(name "${file}" NAME)
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${dir}/${module}.cpp" "${dir}/${file}")

    file(READ "${dir}/${module}.cpp" unity)
    string(REPLACE "#include \"${file}\"" "#include \"${out}/${name}\"" unity_mended "${unity}")
    if(unity_mended STREQUAL unity)
        message(FATAL_ERROR "${module}.cpp no longer includes ${file}: review ${review}")
    endif()
    string(REGEX REPLACE "#include \"([^/\"][^\"]*)\"" "#include \"${dir}/\\1\"" unity_mended "${unity_mended}")

    file(CONFIGURE OUTPUT "${out}/${name}" CONTENT "${mended}" @ONLY)
    file(CONFIGURE OUTPUT "${out}/${module}.cpp" CONTENT "${unity_mended}" @ONLY)

    get_target_property(sources ${module} INTERFACE_SOURCES)
    list(FIND sources "${dir}/${module}.cpp" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${module}'s sources are not as JUCE 7.0.5 sets them: review ${review}")
    endif()
    list(REMOVE_AT sources ${at})
    list(INSERT sources ${at} "${out}/${module}.cpp")
    set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()

function(murmel_mend_juce_child_process)
    set(core "${JUCE_MODULES_DIR}/juce_core")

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

    murmel_compile_mended_module(juce_core native/juce_posix_SharedCode.h "${mended}"
        "cmake/JuceChildProcessFix.cmake")
endfunction()
