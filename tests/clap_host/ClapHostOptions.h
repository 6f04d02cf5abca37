#pragma once

#include <string>

// The plug-in under test, from --plugin=PATH or the build's default.
const std::string& clapPluginPath();

// True once the product's full processor is built in (six parameters, state).
bool expectFullProcessor();
