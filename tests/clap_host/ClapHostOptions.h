#pragma once

#include <string>

// The plug-in under test, from --plugin=PATH or the build's default.
const std::string& clapPluginPath();

// The GUI test plug-in (the entry layer with a test editor), from
// --gui-test-plugin=PATH or the build's default.
const std::string& clapGuiTestPluginPath();
