/*
 * Tests how Engine derives its folders, settings files, registry keys and product file names, and
 * the user lookups they depend on. When built on a test root, every path and key moves beneath
 * that root. When built with no root, the values must be this platform's real locations. The
 * static file-name helpers are checked against fixed folders and against an empty base.
 * KnownFolders::userApplicationDataOf and Elevation::invokingUserIdFor are fed chosen user ids and
 * environments, which shows how the elevated setup finds the user it acts for.
 */
#include "setup/Engine.h"

#include "platform/Elevation.h"
#include "platform/KnownFolders.h"
#include "support/ScopedVariable.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <map>
#include <pwd.h>

namespace qln::setup
{
namespace
{
// Joins each name onto the base as one child step, in order. For example, path (t, { "Common
// Files", "VST3" }) gives t/Common Files/VST3, and an empty list returns the base unchanged.
juce::File path (const juce::File& base, std::initializer_list<const char*> names)
{
    auto result = base;
    for (auto* name : names)
        result = result.getChildFile (name);
    return result;
}
} // namespace

TEST (EngineFolders, UnderATestRootEveryFolderAndKeyMovesBelowIt)
{
    test::TestRoot root;
    const auto& t = root.folder;
    // Passing the test root moves every location and key below it, so running the test touches
    // none of the machine's real places.
    const Engine engine (t);
    const auto options = engine.defaultOptions();

    struct Case
    {
        const char* name;
        juce::File actual, expected;
    };
    // Each case carries its name, so a failing comparison reports which location went wrong and
    // the full path it produced.
    const Case cases[] = {
        { "appDir", options.appDir, path (t, { "Program Files", "norvo", "Quillon" }) },
        { "vst3Dir", options.vst3Dir, path (t, { "Common Files", "VST3" }) },
        { "settingsDir", engine.settingsDir(), path (t, { "AppData", "norvo Quillon" }) },
        { "standaloneSettingsFile", engine.standaloneSettingsFile(),
            path (t, { "AppData", "norvo Quillon.settings" }) },
        { "userDataDir", engine.userDataDir(), path (t, { "AppData", "norvo", "Quillon" }) },
        { "startMenuDir", engine.startMenuDir(), path (t, { "Start Menu", "norvo Quillon" }) },
        { "desktopDir", engine.desktopDir(), path (t, { "Desktop" }) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.name << ": " << c.actual.getFullPathName();

    EXPECT_TRUE (options.standalone);
    EXPECT_TRUE (options.startMenu);
    EXPECT_FALSE (options.desktop);

    // Under a test root both keys sit in the current user's hive and gain an extra SetupTest step,
    // which keeps them apart from the machine-wide keys checked in the next test.
    EXPECT_EQ (engine.productKey(), "HKEY_CURRENT_USER\\Software\\norvo\\SetupTest\\norvo Quillon\\Product\\");
    EXPECT_EQ (engine.uninstallKey(), "HKEY_CURRENT_USER\\Software\\norvo\\SetupTest\\norvo Quillon\\Uninstall\\");
    // The registry is a file, and it must sit inside the test root so the test's key writes stay
    // there.
    EXPECT_TRUE (engine.registry().getFile().isAChildOf (t)) << engine.registry().getFile().getFullPathName();
}

TEST (EngineFolders, OnTheMachineTheFoldersAreThisPlatformsOwn)
{
    // With no root given, the engine resolves the platform's own locations.
    const Engine engine;
    const auto options = engine.defaultOptions();
    const auto userConfiguration = KnownFolders::userApplicationData();

    struct Case
    {
        const char* name;
        juce::File actual, expected;
    };
    const Case cases[] = {
        { "appDir", options.appDir, juce::File ("/opt/norvo/Quillon") },
        { "vst3Dir", options.vst3Dir, juce::File ("/usr/lib/vst3") },
        { "settingsDir", engine.settingsDir(), userConfiguration.getChildFile ("norvo Quillon") },
        { "standaloneSettingsFile", engine.standaloneSettingsFile(),
            userConfiguration.getChildFile ("norvo Quillon.settings") },
        { "userDataDir", engine.userDataDir(), path (userConfiguration, { "norvo", "Quillon" }) },
        { "startMenuDir", engine.startMenuDir(), juce::File ("/usr/share/applications/norvo Quillon") },
        // The desktop of the user who started the setup (here: this process's own user).
        { "desktopDir", engine.desktopDir(),
            KnownFolders::userDesktopOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.name << ": " << c.actual.getFullPathName();

    EXPECT_TRUE (options.standalone);
    EXPECT_TRUE (options.startMenu);
    EXPECT_FALSE (options.desktop);

    EXPECT_EQ (engine.productKey(), "HKEY_LOCAL_MACHINE\\Software\\norvo\\norvo Quillon\\");
    EXPECT_EQ (engine.uninstallKey(),
        "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\norvo Quillon\\");
    // On this platform the registry keys are stored in this fixed XML file.
    EXPECT_EQ (engine.registry().getFile(), juce::File ("/var/lib/norvo/registry.xml"));
}

// The user's settings, presets and update reminders are where the framework keeps the standalone settings,
// whatever XDG_CONFIG_HOME says: reset and uninstall remove what the programs wrote.
TEST (EngineFolders, TheUsersFilesFollowTheFrameworksFolderWhateverXdgConfigHomeSays)
{
    // When the process is elevated on behalf of another user, the folders belong to that user
    // rather than to this process's framework folder, so the comparisons below would not hold.
    if (Elevation::invokingUserId() >= 0)
        GTEST_SKIP() << "elevated on behalf of another user: the folders are that user's";

    const auto framework = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    // One folder elsewhere and one empty value are tried. Both must give the framework's folder,
    // which shows XDG_CONFIG_HOME does not steer these paths.
    for (const auto* configured : { "/tmp/qln-elsewhere", "" })
    {
        const test::ScopedVariable xdg ("XDG_CONFIG_HOME", configured);
        // The engine is built after the variable is set, so it sees that iteration's value.
        const Engine engine;
        EXPECT_EQ (engine.standaloneSettingsFile(), framework.getChildFile ("norvo Quillon.settings")) << configured;
        EXPECT_EQ (engine.userDataDir(), path (framework, { "norvo", "Quillon" })) << configured;
    }
}

TEST (EngineFolders, InstalledFilesCarryThisPlatformsNames)
{
    const juce::File app ("/opt/norvo/Quillon"), vst3 ("/usr/lib/vst3");

    // The module sits under the bundle's Contents/x86_64-linux folder and carries the product name
    // with a .so extension.
    EXPECT_EQ (Engine::pluginBundleDir (vst3), juce::File ("/usr/lib/vst3/norvo Quillon.vst3"));
    EXPECT_EQ (Engine::pluginModuleFile (vst3),
        juce::File ("/usr/lib/vst3/norvo Quillon.vst3/Contents/x86_64-linux/norvo Quillon.so"));
    EXPECT_EQ (Engine::standaloneFile (app), juce::File ("/opt/norvo/Quillon/norvo Quillon"));
    EXPECT_EQ (Engine::setupFile (app), juce::File ("/opt/norvo/Quillon/norvo Quillon Setup"));
    EXPECT_EQ (Engine::manifestFile (app), juce::File ("/opt/norvo/Quillon/install.xml"));
    EXPECT_EQ (Engine::manualDir (app), juce::File ("/opt/norvo/Quillon/Manual"));
}

// A folder built on a base folder that could not be found must not land in the file system's root.
TEST (EngineFolders, NothingIsBuiltOnAFolderThatWasNotFound)
{
    EXPECT_EQ (Engine::standaloneFile ({}), juce::File());
    EXPECT_EQ (Engine::manifestFile ({}), juce::File());
    EXPECT_EQ (Engine::pluginModuleFile ({}), juce::File());
    EXPECT_EQ (Engine::shortcutFile ({}, "norvo Quillon"), juce::File());
}

TEST (KnownFolders, ElevatedForAUserTheConfigurationFolderIsThatUsers)
{
    // An id of -1 means there is no invoking user, so the result is this process's own framework
    // folder.
    EXPECT_EQ (KnownFolders::userApplicationDataOf (-1),
        juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));

    // The nobody account may not exist on every machine, so its case runs only when getpwnam finds
    // it. The expected folder is its home's .config.
    if (const auto* nobody = ::getpwnam ("nobody"))
    {
        EXPECT_EQ (KnownFolders::userApplicationDataOf ((int) nobody->pw_uid),
            juce::File (nobody->pw_dir).getChildFile (".config"));
    }

    // Far above any account this machine has: no home, so no folder at all.
    constexpr int unknownUser = 2000000000;
    // This guards the premise: if such an account existed, the expectation that follows would
    // prove nothing.
    ASSERT_EQ (::getpwuid ((uid_t) unknownUser), nullptr);
    EXPECT_EQ (KnownFolders::userApplicationDataOf (unknownUser), juce::File());
}

TEST (Elevation, TheInvokingUserComesFromPkexecOrSudoOnlyWhenRunningAsRoot)
{
    struct Case
    {
        int effectiveUser;
        std::map<std::string, juce::String> environment;
        int expected;
    };
    // PKEXEC_UID wins over SUDO_UID. A malformed value ("10x") falls through to SUDO_UID. Negative
    // or overflowing values give -1. A non-root effective user gives -1 whatever the environment
    // holds.
    const Case cases[] = {
        { 0, {}, -1 }, // root's own session
        { 0, { { "PKEXEC_UID", "1000" } }, 1000 }, { 0, { { "SUDO_UID", "1001" } }, 1001 },
        { 0, { { "PKEXEC_UID", "1000" }, { "SUDO_UID", "1001" } }, 1000 }, // pkexec started this process
        { 1000, { { "PKEXEC_UID", "1002" } }, -1 },                        // not elevated: the variable means nothing
        { 0, { { "PKEXEC_UID", "10x" }, { "SUDO_UID", "1001" } }, 1001 }, { 0, { { "PKEXEC_UID", "-5" } }, -1 },
        { 0, { { "SUDO_UID", "99999999999999999999" } }, -1 }, // would overflow
    };

    for (const auto& c : cases)
    {
        // The lookup stands in for the environment by reading the case's map. An absent name
        // yields an empty string, so the real environment is never read.
        const auto lookup = [&c] (const char* name)
        {
            const auto found = c.environment.find (name);
            return found != c.environment.end() ? found->second : juce::String();
        };
        EXPECT_EQ (Elevation::invokingUserIdFor (c.effectiveUser, lookup), c.expected)
            << "effective user " << c.effectiveUser << ", " << c.environment.size() << " variables";
    }
}
} // namespace qln::setup
