#include "setup/Engine.h"

#include "PayloadArchive.h"
#include "platform/FileTimes.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>

namespace qln::setup
{
namespace
{
const juce::File builtSetup (QLN_SETUP_PROGRAM);
const juce::File bareSetup (QLN_BARE_SETUP_PROGRAM);
const juce::File builtBundle (QLN_VST3_BUNDLE);
const juce::File builtStandalone (QLN_STANDALONE_PROGRAM);

struct Run
{
    int exitCode = -1;
    juce::StringArray lines;
};

Run run (const juce::File& program)
{
    juce::ChildProcess process;
    Run result;

    if (! process.start (juce::StringArray { program.getFullPathName() }))
        return result;

    result.lines = juce::StringArray::fromLines (process.readAllProcessOutput().trimEnd());
    process.waitForProcessToFinish (10000);
    result.exitCode = (int) process.getExitCode();
    return result;
}

/** Name -> uncompressed size of every entry the running program lists. */
std::map<juce::String, juce::int64> listedEntries (const Run& listing)
{
    std::map<juce::String, juce::int64> entries;

    for (const auto& line : listing.lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        if (fields.size() == 3)
            entries[fields[0]] = fields[1].getLargeIntValue();
    }

    return entries;
}

/** The file's permission bits (and the special bits above them). */
unsigned modeOf (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (unsigned) (info.st_mode & 07777) : 0u;
}

bool sameBytes (const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock bytesA, bytesB;
    return a.loadFileAsData (bytesA) && b.loadFileAsData (bytesB) && bytesA == bytesB;
}
} // namespace

TEST (SetupProgram, CarriesTheBuiltModuleAndProgramWithTheLicencesAndTheManual)
{
    const auto listing = run (builtSetup);
    ASSERT_EQ (listing.exitCode, 0) << listing.lines.joinIntoString ("\n");
    const auto entries = listedEntries (listing);

    const auto module = Engine::pluginModuleFile (builtBundle.getParentDirectory());
    const std::map<juce::String, juce::File> built = {
        { "VST3/norvo Quillon.vst3/Contents/x86_64-linux/norvo Quillon.so", module },
        { "VST3/norvo Quillon.vst3/Contents/Resources/moduleinfo.json",
          builtBundle.getChildFile ("Contents/Resources/moduleinfo.json") },
        { "VST3/norvo Quillon.vst3/desktop.ini", builtBundle.getChildFile ("desktop.ini") },
        { "VST3/norvo Quillon.vst3/Plugin.ico", builtBundle.getChildFile ("Plugin.ico") },
        { "App/norvo Quillon", builtStandalone },
    };

    for (const auto& [name, file] : built)
    {
        ASSERT_EQ (entries.count (name), 1u) << name;
        EXPECT_EQ (entries.at (name), file.getSize()) << name;
    }

    for (const auto* name : { "VST3/", "App/", "App/EULA.txt", "App/licenses/JUCE copyright.txt",
                              "App/licenses/VST3 SDK licence.txt", "App/licenses/Jost OFL.txt",
                              "App/Manual/norvo Quillon - User Manual.pdf" })
        EXPECT_EQ (entries.count (name), 1u) << name;

    for (const auto& [name, size] : entries)
        EXPECT_TRUE (name.startsWith ("VST3/norvo Quillon.vst3/") || name.startsWith ("App/") || name == "VST3/")
            << name;
}

// The whole road: the build's archive, appended by the build, read by the engine from the setup's file.
TEST (SetupProgram, InstallsTheBuiltFilesAsTheyWereBuilt)
{
    test::TestRoot root;
    Engine engine (root.folder, builtSetup);
    const auto options = engine.defaultOptions();

    ASSERT_EQ (engine.install (options, engine.readInstalled(), {}), "");

    const auto module = Engine::pluginModuleFile (options.vst3Dir);
    const auto program = Engine::standaloneFile (options.appDir);
    EXPECT_TRUE (sameBytes (module, Engine::pluginModuleFile (builtBundle.getParentDirectory())));
    EXPECT_TRUE (sameBytes (program, builtStandalone));
    EXPECT_TRUE (sameBytes (Engine::setupFile (options.appDir), builtSetup));
    EXPECT_EQ (modeOf (program) & 0111, 0111u);
    EXPECT_EQ (modeOf (Engine::setupFile (options.appDir)) & 0111, 0111u);
    EXPECT_EQ (modeOf (module) & 07000, 0u);

    // The archive keeps times in 2-second steps.
    EXPECT_LT (std::abs (FileTimes::modificationMs (program) - FileTimes::modificationMs (builtStandalone)), 2000);

    ASSERT_EQ (engine.install (options, engine.readInstalled(), {}), "");
    EXPECT_TRUE (engine.log.strings.getLast().endsWith (" 0 files written, "
                                                        + juce::String (engine.readInstalled().appFiles.size()
                                                                        + engine.readInstalled().vst3Files.size() - 1)
                                                        + " unchanged"))
        << engine.log.strings.getLast();
}

// What the setup program's own tests will do: append a payload of their own to the linked program.
TEST (SetupProgram, TheRunningProgramFindsAPayloadAppendedToIt)
{
    test::TestRoot root;
    juce::MemoryBlock bare;
    ASSERT_TRUE (bareSetup.loadFileAsData (bare));
    const auto program = test::writeSetupProgram (root.folder.getChildFile ("norvo Quillon Setup"), bare,
                                                  test::makeArchive ({ { "App/", "" }, { "App/EULA.txt", "terms" } }));
    ASSERT_TRUE (program.setExecutePermission (true));

    const auto listing = run (program);

    EXPECT_EQ (listing.exitCode, 0);
    ASSERT_EQ (listing.lines.size(), 2);
    EXPECT_TRUE (listing.lines[0].startsWith ("App/\t0\t"));
    EXPECT_TRUE (listing.lines[1].startsWith ("App/EULA.txt\t5\t"));

    const auto withoutPayload = run (bareSetup);
    EXPECT_EQ (withoutPayload.exitCode, 1);
    EXPECT_EQ (withoutPayload.lines,
               juce::StringArray ("This setup file is damaged (its program files are missing). Download it again."));
}
} // namespace qln::setup
