/*
 * Opens a CLAP library as a host would, in three steps that each stop at the first failure and
 * leave a text in error. The steps are dlopen with RTLD_NOW, so unresolved symbols fail here, then
 * the clap_entry lookup, then entry->init with the path. The destructor undoes them in reverse:
 * deinit only after a successful init, then dlclose whenever a handle was opened.
 */
#include "LoadedClapPlugin.h"

#include <dlfcn.h>

LoadedClapPlugin::LoadedClapPlugin (const std::string& path)
{
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        const char* message = dlerror();
        // dlerror may have no message to give.
        error = message != nullptr ? message : "dlopen failed";
        return;
    }

    entry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));

    if (entry == nullptr)
    {
        error = "no clap_entry symbol";
        return;
    }

    // An entry without init counts as a failed init.
    initialised = entry->init != nullptr && entry->init (path.c_str());

    if (! initialised)
        error = "clap_entry.init returned false";
}

LoadedClapPlugin::~LoadedClapPlugin()
{
    if (initialised && entry->deinit != nullptr)
        entry->deinit();

    if (handle != nullptr)
        dlclose (handle);
}

const clap_plugin_factory_t* LoadedClapPlugin::getFactory() const
{
    // Null for a library that failed to load or lacks get_factory.
    if (! isLoaded() || entry->get_factory == nullptr)
        return nullptr;

    return static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
}

void* LoadedClapPlugin::findSymbol (const char* name) const
{
    return handle != nullptr && name != nullptr ? dlsym (handle, name) : nullptr;
}
