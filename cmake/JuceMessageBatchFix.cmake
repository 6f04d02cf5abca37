# JUCE 7.0.5's Linux message queue runs, in one call of its file descriptor's callback, every
# message it holds, including those posted while it runs. A host calls that callback from its
# main thread (the plug-in's fd or timer callback): as long as messages keep coming faster than
# they run, the call never returns and the host's own window stands still. That happens when
# painting is slower than the editor's timers, as on a busy machine: seen in the CLAP test host,
# one timer callback ran 39 messages over four seconds while the background was re-decoded.
#
# juce_events is compiled from a copy of its unity file in which the callback runs the messages
# waiting when it was called; those posted meanwhile wait for the next call, and the queue's
# descriptor stays readable while any wait (JUCE writes at most 128 bytes for a full queue).
# Configuring fails if the code to mend is not found as it stands in 7.0.5.

function(murmel_mend_juce_message_batch)
    set(events "${JUCE_MODULES_DIR}/juce_events")
    set(out "${CMAKE_BINARY_DIR}/juce_events_mended")
    set(review "cmake/JuceMessageBatchFix.cmake against juce_linux_Messaging.cpp")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${events}/juce_events.cpp" "${events}/native/juce_linux_Messaging.cpp")

    file(READ "${events}/native/juce_linux_Messaging.cpp" messaging)
    set(mended "${messaging}")
    murmel_mend_once(mended
        "                                                while (auto msg = popNextMessage (fd))\n                                                {\n"
        "                                                // The messages waiting now, not those they post.\n                                                for (auto waiting = getNumWaiting(); --waiting >= 0;)\n                                                {\n                                                    auto msg = popNextMessage (fd);\n\n                                                    if (msg == nullptr)\n                                                        break;\n\n"
        "${review}")
    murmel_mend_once(mended
        "                                                    JUCE_CATCH_EXCEPTION\n                                                }\n                                            });\n"
        "                                                    JUCE_CATCH_EXCEPTION\n                                                }\n\n                                                keepReadableWhileWaiting();\n                                            });\n"
        "${review}")
    murmel_mend_once(mended
        "    int getWriteHandle() const noexcept  { return msgpipe[0]; }\n"
        "    int getNumWaiting()\n    {\n        const ScopedLock sl (lock);\n        return queue.size();\n    }\n\n    // A byte is read for each message taken while any are in the socket, whichever message it\n    // was written for: messages may wait with none left.\n    void keepReadableWhileWaiting()\n    {\n        const ScopedLock sl (lock);\n\n        if (queue.isEmpty() || bytesInSocket > 0)\n            return;\n\n        bytesInSocket++;\n\n        ScopedUnlock ul (lock);\n        unsigned char x = 0xff;\n        [[maybe_unused]] auto numBytes = write (getWriteHandle(), &x, 1);\n    }\n\n    int getWriteHandle() const noexcept  { return msgpipe[0]; }\n"
        "${review}")

    # The copy reads the rest of the module where it is installed.
    file(READ "${events}/juce_events.cpp" unity)
    string(REPLACE "#include \"native/juce_linux_Messaging.cpp\"" "#include \"${out}/juce_linux_Messaging.cpp\"" unity_mended "${unity}")
    if(unity_mended STREQUAL unity)
        message(FATAL_ERROR "juce_events.cpp no longer includes native/juce_linux_Messaging.cpp: review ${review}")
    endif()
    string(REGEX REPLACE "#include \"([^/\"][^\"]*)\"" "#include \"${events}/\\1\"" unity_mended "${unity_mended}")

    # Written only when changed, so that configuring again rebuilds nothing.
    file(CONFIGURE OUTPUT "${out}/juce_linux_Messaging.cpp" CONTENT "${mended}" @ONLY)
    file(CONFIGURE OUTPUT "${out}/juce_events.cpp" CONTENT "${unity_mended}" @ONLY)

    get_target_property(sources juce_events INTERFACE_SOURCES)
    list(FIND sources "${events}/juce_events.cpp" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "juce_events' sources are not as JUCE 7.0.5 sets them: review ${review}")
    endif()
    list(REMOVE_AT sources ${at})
    list(INSERT sources ${at} "${out}/juce_events.cpp")
    set_property(TARGET juce_events PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()
