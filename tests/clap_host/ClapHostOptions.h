#pragma once

#include <string>

// The plug-in under test, from --plugin=PATH or the build's default.
const std::string& clapPluginPath();
