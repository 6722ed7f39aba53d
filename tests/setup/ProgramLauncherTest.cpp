/*
 * Tests setup::runProgram, which runs a program with an argument array and reports its exit code.
 * It also tests ProgramLauncher's builders for an elevated command through pkexec and for a
 * document command through xdg-open as a non-root desktop user. The builders take an
 * EnvironmentLookup instead of the real environment, so environmentOf turns a fixed map into one
 * and desktopSession plays a logged-in X session. Built argument lists are compared exactly, and
 * an empty list means the builder refused.
 */
#include "platform/ProgramLauncher.h"

#include "setup/Engine.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <map>
#include <pwd.h>

namespace qln
{
namespace
{
// Builds a StringArray from a braced list, so an expected command can be compared with EXPECT_EQ
// in one expression.
juce::StringArray strings (std::initializer_list<juce::String> items)
{
    juce::StringArray result;
    for (const auto& item : items)
        result.add (item);
    return result;
}

Elevation::EnvironmentLookup environmentOf (std::map<std::string, juce::String> variables)
{
    // The lambda captures the map by value, so the lookup outlives the argument. A name not in the
    // map yields an empty string, and the empty-map case below shows the builders then emit no
    // DISPLAY= or XAUTHORITY= entry.
    return [variables] (const char* name)
    {
        const auto found = variables.find (name);
        return found != variables.end() ? found->second : juce::String();
    };
}

const auto desktopSession =
    environmentOf ({ { "DISPLAY", ":0" }, { "XAUTHORITY", "/home/u/.Xauthority" }, { "HOME", "/home/u" } });
} // namespace

// Each argument travels as its own array element: spaces, quotes and shell syntax reach the program
// unchanged, and no shell ever runs them.
TEST (RunProgram, PassesArgumentsUnchangedAndReportsTheExitCode)
{
    test::TestRoot root;
    const auto source = test::TestRoot::makeFile (root.folder.getChildFile ("source"), "payload");
    // The name mixes spaces, a semicolon, command substitutions, backticks, quotes and a glob. If
    // any shell interpreted it, a file named pwned would appear in the test folder or the working
    // directory.
    const auto oddName = juce::String ("name with spaces; touch pwned $(touch pwned) `touch pwned` 'q' \"qq\" *");
    const auto target = root.folder.getChildFile (oddName);

    int exitCode = -1;
    ASSERT_TRUE (setup::runProgram (
        juce::File ("/bin/cp"), { source.getFullPathName(), target.getFullPathName() }, false, &exitCode));

    EXPECT_EQ (exitCode, 0);
    EXPECT_EQ (target.loadFileAsString(), "payload");
    EXPECT_FALSE (root.folder.getChildFile ("pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());

    // /bin/false exits with 1. runProgram still returns true, because the program started; a
    // non-zero exit code is not a failure of the call.
    ASSERT_TRUE (setup::runProgram (juce::File ("/bin/false"), {}, false, &exitCode));
    EXPECT_EQ (exitCode, 1);

    // runProgram returns false when the program cannot be started, both for a missing path and for
    // an existing file without execute permission.
    EXPECT_FALSE (setup::runProgram (root.folder.getChildFile ("no such program"), {}, false, &exitCode));
    EXPECT_FALSE (setup::runProgram (source, {}, false)); // not executable
}

TEST (ProgramLauncher, ElevationGoesThroughPkexecWithTheDisplayPassedOn)
{
    const juce::File setup ("/opt/norvo/Quillon/norvo Quillon Setup");
    const juce::StringArray arguments { "--silent", "install", "--appdir", "/opt/My Apps" };

    // Only the variables present in the lookup are passed through env as NAME=value before the
    // program path, since pkexec starts its program with a reduced environment.
    EXPECT_EQ (ProgramLauncher::elevatedCommand (setup, arguments, desktopSession),
        strings ({ "/usr/bin/pkexec", "/usr/bin/env", "DISPLAY=:0", "XAUTHORITY=/home/u/.Xauthority",
            setup.getFullPathName(), "--silent", "install", "--appdir", "/opt/My Apps" }));

    EXPECT_EQ (ProgramLauncher::elevatedCommand (setup, {}, environmentOf ({})),
        strings ({ "/usr/bin/pkexec", "/usr/bin/env", setup.getFullPathName() }));

    // env would read "/opt/a=b/setup" as a variable and run nothing, or the next argument.
    EXPECT_TRUE (ProgramLauncher::elevatedCommand (juce::File ("/opt/a=b/setup"), arguments, desktopSession).isEmpty());
}

TEST (ProgramLauncher, DocumentsOpenAsTheDesktopsUserAndNeverAsRoot)
{
    const juce::File manual ("/opt/norvo/Quillon/Manual/norvo Quillon - User Manual.pdf");
    constexpr int root = 0, user = 1000, noInvokingUser = -1;

    EXPECT_EQ (ProgramLauncher::documentCommand (manual, user, noInvokingUser, desktopSession),
        strings ({ "/usr/bin/xdg-open", manual.getFullPathName() }));

    // Running as root with no invoking user, or with root as the invoking user, yields no command
    // at all.
    EXPECT_TRUE (ProgramLauncher::documentCommand (manual, root, noInvokingUser, desktopSession).isEmpty());
    EXPECT_TRUE (ProgramLauncher::documentCommand (manual, root, root, desktopSession).isEmpty());

    // The system account nobody supplies a real uid and name. The expected command drops to that
    // user with runuser and adds a runtime directory and bus address built from the uid: uid N
    // gives /run/user/N and unix:path=/run/user/N/bus.
    const auto* nobody = ::getpwnam ("nobody");
    ASSERT_NE (nobody, nullptr);
    const auto runtime = "/run/user/" + juce::String ((int) nobody->pw_uid);

    EXPECT_EQ (ProgramLauncher::documentCommand (manual, root, (int) nobody->pw_uid, desktopSession),
        strings ({ "/usr/sbin/runuser", "-u", "nobody", "--", "/usr/bin/env", "DISPLAY=:0",
            "XAUTHORITY=/home/u/.Xauthority", "XDG_RUNTIME_DIR=" + runtime,
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus", "/usr/bin/xdg-open", manual.getFullPathName() }));
}
} // namespace qln
