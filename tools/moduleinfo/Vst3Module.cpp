#include "tools/moduleinfo/Vst3Module.h"

#include <dlfcn.h>

namespace qln::vst3
{
namespace
{
// The module's exports on Linux (the VST3 SDK's names and signatures).
using ModuleEntryFunction = bool (*) (void* sharedLibraryHandle);
using ModuleExitFunction = bool (*)();
using GetFactoryFunction = Steinberg::IPluginFactory*(PLUGIN_API*) ();

std::string lastLoaderError()
{
    const char* message = dlerror();
    return message != nullptr ? message : "unknown error";
}
} // namespace

Vst3Module::~Vst3Module() { unload(); }

std::string Vst3Module::load (const std::string& modulePath)
{
    if (library != nullptr)
        return "a module is already loaded";

    // RTLD_LOCAL: the module's symbols stay its own, as in any host that loads several modules.
    library = dlopen (modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return "cannot load " + modulePath + ": " + lastLoaderError();

    const auto moduleEntry = reinterpret_cast<ModuleEntryFunction> (findSymbol ("ModuleEntry"));
    const auto getFactory = reinterpret_cast<GetFactoryFunction> (findSymbol ("GetPluginFactory"));
    std::string error;

    if (moduleEntry == nullptr || getFactory == nullptr)
    {
        error = modulePath + " does not export ModuleEntry and GetPluginFactory";
    }
    else
    {
        entered = moduleEntry (library);
        if (! entered)
            error = "ModuleEntry of " + modulePath + " failed";
        else if (pluginFactory = getFactory(); pluginFactory == nullptr)
            error = "GetPluginFactory of " + modulePath + " returned no factory";
    }

    if (! error.empty())
        unload();

    return error;
}

void* Vst3Module::findSymbol (const char* name) const noexcept
{
    return library != nullptr ? dlsym (library, name) : nullptr;
}

void Vst3Module::unload() noexcept
{
    if (pluginFactory != nullptr)
        pluginFactory->release();
    pluginFactory = nullptr;

    if (entered)
        if (const auto moduleExit = reinterpret_cast<ModuleExitFunction> (findSymbol ("ModuleExit")))
            moduleExit();
    entered = false;

    if (library != nullptr)
        dlclose (library);
    library = nullptr;
}
} // namespace qln::vst3
