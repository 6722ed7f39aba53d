#pragma once

#include "PayloadArchive.h"
#include "setup/SetupComponent.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <memory>

namespace qln::setup::test
{
/** A payload with a plug-in bundle, a standalone program and a manual, as the built one has them. */
inline std::vector<qln::test::ArchiveEntry> payloadEntries()
{
    return { { "VST3/", "" }, { "VST3/norvo Quillon.vst3/", "" }, { "VST3/norvo Quillon.vst3/Contents/", "" },
        { "VST3/norvo Quillon.vst3/Contents/x86_64-linux/", "" },
        { "VST3/norvo Quillon.vst3/Contents/x86_64-linux/norvo Quillon.so", "the module" }, { "App/", "" },
        { "App/EULA.txt", "the licence" }, { "App/norvo Quillon", "the standalone program" }, { "App/Manual/", "" },
        { "App/Manual/norvo Quillon - User Manual.pdf", "%PDF the manual" } };
}

/** A test root, an engine on it whose setup program carries payloadEntries, and the component. */
class SetupFixture : public ::testing::Test
{
protected:
    SetupFixture()
        : program (qln::test::writeSetupProgram (root.folder.getChildFile ("download/norvo Quillon Setup"),
            juce::MemoryBlock ("setup program", 13), qln::test::makeArchive (payloadEntries())))
    {
    }

    /** Marks `version` as installed in the default folders (the product key alone, no record). */
    void pretendInstalled (const juce::String& version)
    {
        const auto options = engine.defaultOptions();
        ASSERT_TRUE (engine.registry().setValue (engine.productKey() + "InstallDir", options.appDir.getFullPathName()));
        ASSERT_TRUE (engine.registry().setValue (engine.productKey() + "Version", version));
    }

    SetupComponent& makeComponent()
    {
        component = std::make_unique<SetupComponent> (engine, [this] { ++finishedCount; });
        return *component;
    }

    qln::test::TestRoot root;
    const juce::File program;
    Engine engine { root.folder, program };
    int finishedCount = 0;
    std::unique_ptr<SetupComponent> component;
};
} // namespace qln::setup::test
