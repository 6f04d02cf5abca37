#pragma once

#include "clap/entry.h"
#include "clap/plugin-factory.h"

#include <string>

// A CLAP library opened the way a host opens it: dlopen, clap_entry, init.
// deinit and dlclose run when the object goes.
class LoadedClapPlugin
{
public:
    explicit LoadedClapPlugin (const std::string& path);
    ~LoadedClapPlugin();

    LoadedClapPlugin (const LoadedClapPlugin&) = delete;
    LoadedClapPlugin& operator= (const LoadedClapPlugin&) = delete;

    bool isLoaded() const { return entry != nullptr && initialised; }
    const std::string& getError() const { return error; }

    const clap_plugin_entry_t* getEntry() const { return entry; }
    const clap_plugin_factory_t* getFactory() const;

    // Another symbol the library exports (test plug-ins' probes), or null.
    void* findSymbol (const char* name) const;

private:
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    bool initialised = false;
    std::string error;
};
