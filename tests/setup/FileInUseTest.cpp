/*
 * Checks that isFileInUse and Engine::productInUse report a file only while a running process
 * holds it. An empty, absent, folder or closed path is not in use. A started program, or a module
 * that a host has loaded, is in use until that process stops.
 */
#include "setup/Engine.h"

#include "RunningHost.h"
#include "platform/FileTransfer.h"
#include "platform/ProgramLauncher.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

namespace qln::setup
{
namespace
{
class FileInUse : public ::testing::Test
{
protected:
    test::TestRoot root;
    Engine engine { root.folder };
    // productInUse is asked about these two folders, so each test places its files where these
    // defaults point.
    Options options = engine.defaultOptions();
    const juce::File host { QLN_TEST_HOST };
    const juce::File marker = root.folder.getChildFile ("loaded");
};
} // namespace

TEST_F (FileInUse, NothingIsInUseThatNoProcessHolds)
{
    const auto file = test::TestRoot::makeFile (root.folder.getChildFile ("closed.txt"), "unchanged");
    const auto time = juce::Time (2023, 0, 1, 0, 0);
    ASSERT_TRUE (file.setLastModificationTime (time));
    const auto missing = root.folder.getChildFile ("missing");

    EXPECT_FALSE (isFileInUse ({}));
    EXPECT_FALSE (isFileInUse (missing));
    EXPECT_FALSE (isFileInUse (root.folder));
    EXPECT_FALSE (isFileInUse (file));
    EXPECT_FALSE (Engine::productInUse (options.appDir, options.vst3Dir));

    // The test opens nothing it could change: no file appears, none changes.
    EXPECT_FALSE (missing.exists());
    EXPECT_EQ (file.loadFileAsString(), "unchanged");
    EXPECT_EQ (file.getLastModificationTime(), time);
}

TEST_F (FileInUse, ARunningProgramIsInUse)
{
    const auto standalone = Engine::standaloneFile (options.appDir);
    ASSERT_TRUE (options.appDir.createDirectory().wasOk());
    ASSERT_TRUE (FileTransfer::copyFile (host, standalone)); // keeps the execute bit, so the copy runs

    test::RunningHost running (standalone, marker);
    // The checks below run only once the host reports ready; before that, the program may not be
    // running yet.
    ASSERT_TRUE (running.ready);

    EXPECT_TRUE (isFileInUse (standalone));
    EXPECT_TRUE (Engine::productInUse (options.appDir, options.vst3Dir));

    // After stop, the same two queries must turn false while the file still exists, so the result
    // follows the process and not the file.
    running.stop();
    EXPECT_FALSE (isFileInUse (standalone));
    EXPECT_FALSE (Engine::productInUse (options.appDir, options.vst3Dir));
}

// This platform lets a loaded module be overwritten, so only the mapping shows that a host holds it.
TEST_F (FileInUse, AModuleLoadedByARunningProcessIsInUse)
{
    const auto module = Engine::pluginModuleFile (options.vst3Dir);
    ASSERT_TRUE (module.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (FileTransfer::copyFile (juce::File (QLN_TEST_MODULE), module));

    // The unchanged host is given the module to load, so only the loaded module, not the running
    // program, ties the process to the product folders.
    test::RunningHost running (host, marker, module);
    ASSERT_TRUE (running.ready);

    EXPECT_TRUE (isFileInUse (module));
    EXPECT_TRUE (Engine::productInUse (options.appDir, options.vst3Dir));

    running.stop();
    EXPECT_FALSE (isFileInUse (module));
    EXPECT_FALSE (Engine::productInUse (options.appDir, options.vst3Dir));
}
} // namespace qln::setup
