#pragma once

#include <juce_core/juce_core.h>

#include "PluginNotifications.h"

/** The local HTTP server of tests/common/news_test_server.py, for as long as this lives.
    Every request is logged as "METHOD /path" in a file that the test can read. */
class NewsTestServer
{
public:
    NewsTestServer()
    {
        log = juce::File::createTempFile ("newslog");

        if (! process.start (juce::StringArray { "/usr/bin/python3", MURMEL_NEWS_TEST_SERVER, log.getFullPathName() },
                             juce::ChildProcess::wantStdOut))
            return;

        // The first line is the port; read byte by byte so nothing after it is taken.
        juce::String line;
        char c = 0;

        while (process.readProcessOutput (&c, 1) == 1 && c != '\n')
            line += c;

        port = line.getIntValue();
    }

    /** Stops the server; transfers still waiting on it then end at once, and are waited for. */
    ~NewsTestServer()
    {
        process.kill();
        log.deleteFile();

        for (int i = 0; i < 2000 && vorlan::PluginNotifications::getNumActiveDownloads() > 0; ++i)
            juce::Thread::sleep (5);
    }

    bool isRunning() const noexcept { return port > 0; }

    /** "http://127.0.0.1:<port>/<route>/" */
    juce::String base (const juce::String& route) const
    {
        return "http://127.0.0.1:" + juce::String (port) + "/" + route + "/";
    }

    juce::StringArray requests() const
    {
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

private:
    juce::ChildProcess process;
    juce::File log;
    int port = 0;
};
