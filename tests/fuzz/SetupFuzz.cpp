// The setup's install record and its registry store.

#include "FuzzTargets.h"

#include "platform/RegistryStore.h"
#include "setup/Engine.h"

#include <memory>

namespace qln::fuzz
{
namespace
{
std::string contentOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return { static_cast<const char*> (bytes.getData()), bytes.getSize() };
}

/** An engine below its own test root with an installation registered, so readInstalled reads the record. */
struct SetupContext
{
    explicit SetupContext (const juce::File& folder)
        : engine (folder)
    {
        options.appDir.createDirectory();
        options.vst3Dir.createDirectory();
        engine.writeRegistry (options, 123456);
    }

    setup::Engine engine;
    setup::Options options = engine.defaultOptions();
};
} // namespace

Target installRecordTarget (const juce::File& folder)
{
    auto context = std::make_shared<SetupContext> (folder.getChildFile ("record"));
    const auto record = setup::Engine::manifestFile (context->options.appDir);

    // Written by the setup itself, as an installation leaves it.
    const auto seeds = [context, record]
    {
        context->options.desktop = true;
        context->engine.writeManifest (context->options, { "EULA.txt", "norvo Quillon", "Manual/User Manual.pdf" },
            { "norvo Quillon.vst3/Contents/x86_64-linux/norvo Quillon.so" });
        return std::vector<std::string> { contentOf (record) };
    };

    const auto run = [context, record] (const std::string& input)
    {
        record.replaceWithData (input.data(), input.size());
        const auto info = context->engine.readInstalled();

        for (const auto& path : info.appFiles)
            if (! setup::isConfinedPath (path))
                fail ("a recorded path leaves the program folder", input);

        for (const auto& path : info.vst3Files)
            if (! setup::isConfinedPath (path))
                fail ("a recorded path leaves the VST3 folder", input);

        return ! info.appFiles.isEmpty() || ! info.vst3Files.isEmpty() || info.version != "1.1.0";
    };

    return { "record", &xmlPieces, seeds, run };
}

Target registryStoreTarget (const juce::File& folder)
{
    const auto storeFile = folder.getChildFile ("registry").getChildFile ("registry.xml");
    auto store = std::make_shared<RegistryStore> (storeFile);
    const juce::String key ("HKEY_LOCAL_MACHINE\\Software\\norvo\\norvo Quillon\\");

    // Written by the store itself, with the values an installation writes.
    const auto seeds = [folder, storeFile]
    {
        SetupContext context (folder.getChildFile ("registry seed"));
        return std::vector<std::string> { contentOf (context.engine.registry().getFile()) };
    };

    const auto run = [store, storeFile, key] (const std::string& input)
    {
        storeFile.replaceWithData (input.data(), input.size());
        store->getValue (key + "InstallDir");
        store->keyExists (key);

        // A store that can be read takes a change and is written back as a store that can be read again.
        if (! store->setValue (key + "Fuzz", "written"))
        {
            if (contentOf (storeFile) != input)
                fail ("an unreadable store was overwritten", input);
            return false;
        }

        if (store->getValue (key + "Fuzz") != "written")
            fail ("a store written back cannot be read", input);

        return true;
    };

    return { "registry", &xmlPieces, seeds, run };
}
} // namespace qln::fuzz
