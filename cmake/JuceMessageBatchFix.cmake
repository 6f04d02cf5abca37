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
    set(review "cmake/JuceMessageBatchFix.cmake against juce_linux_Messaging.cpp")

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

    murmel_compile_mended_module(juce_events native/juce_linux_Messaging.cpp "${mended}" "${review}")
endfunction()
