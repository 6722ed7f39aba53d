/*
 * Tests the setup's command-line helpers and its start-up decision. The helpers read an option's
 * value, join arguments for a relaunch, make a relative log absolute, accept a test root and
 * screen the raw argument bytes. planStart runs against a StartServices whose lambdas stand in for
 * the system, so each table row fixes what is started, waited for and removed. The last two tests
 * cover the silent log's exact bytes and the refusals runSilentOperation makes before writing
 * anything.
 */
#include "setup/CommandLine.h"

#include "PayloadArchive.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qln::setup
{
// argumentAfter gives the element after the first exact match of the option, and "" when the
// option is absent, is the last element, or differs in case.
TEST (CommandLine, AnOptionsValueIsTheArgumentAfterItsFirstOccurrence)
{
    // "--log" appears twice so the first occurrence must win ("a.log", not "b.log"), and
    // "--appdir" is last, with nothing after it.
    const juce::StringArray arguments { "--silent", "install", "--log", "a.log", "--log", "b.log", "--appdir" };

    EXPECT_EQ (argumentAfter (arguments, "--silent"), "install");
    EXPECT_EQ (argumentAfter (arguments, "--log"), "a.log");
    EXPECT_EQ (argumentAfter (arguments, "--appdir"), ""); // the last argument
    EXPECT_EQ (argumentAfter (arguments, "--vst3dir"), "");
    EXPECT_EQ (argumentAfter (arguments, "--SILENT"), ""); // options are compared exactly
    EXPECT_EQ (argumentAfter ({ "--silent" }, "--silent"), "");
}

TEST (CommandLine, JoinsArgumentsQuotingThoseWithSpaces)
{
    // Only "D:\\My Apps" is quoted, because it holds a space; the second parameter is appended as
    // one more argument.
    EXPECT_EQ (joinArguments ({ "--silent", "install", "--appdir", "D:\\My Apps" }, "--from-temp"),
        "--silent install --appdir \"D:\\My Apps\" --from-temp");
    // An empty extra argument adds nothing, not even a separating space: ({ "a" }, "") gives "a".
    EXPECT_EQ (joinArguments ({}, ""), "");
    EXPECT_EQ (joinArguments ({ "a" }, ""), "a");
}

TEST (CommandLine, ARelativeLogBecomesAbsoluteBeforeAnyRelaunch)
{
    const juce::File cwd ("/home/user/work");

    // "out/setup.log" is resolved against the given folder, so a relaunch from another working
    // folder still writes to the same log.
    EXPECT_EQ (withAbsoluteLog ({ "--silent", "install", "--log", "out/setup.log" }, cwd),
        juce::StringArray ({ "--silent", "install", "--log", "/home/user/work/out/setup.log" }));
    // An absolute log path is kept as it is, and a "--log" with no value is left untouched.
    EXPECT_EQ (withAbsoluteLog ({ "--log", "/tmp/setup.log" }, cwd), juce::StringArray ({ "--log", "/tmp/setup.log" }));
    EXPECT_EQ (withAbsoluteLog ({ "--log" }, cwd), juce::StringArray ({ "--log" }));
}

// A test root is an existing folder by its absolute path; anything else is refused, never the machine.
TEST (CommandLine, OnlyAnExistingFolderByItsAbsolutePathIsATestRoot)
{
    test::TestRoot root;
    const auto folder = root.folder.getFullPathName();
    // A file that exists but is not a folder, for the refused row that names it.
    test::TestRoot::makeFile (root.folder.getChildFile ("a file"));

    EXPECT_EQ (testRootOf ({ "--test-root", folder }), root.folder);
    // A trailing "/./" still yields the same File, so the path is compared in its plain form.
    EXPECT_EQ (testRootOf ({ "--test-root", folder + "/./" }), root.folder); // in its plain spelling
    EXPECT_EQ (testRootOf ({}), juce::File());
    // Without --test-root there is no problem to report; commandLineProblem returns "".
    EXPECT_EQ (commandLineProblem ({ "--silent", "install" }), "");
    EXPECT_EQ (commandLineProblem ({ "--test-root", folder, "--silent", "install" }), "");

    // "/" is refused although it is an existing absolute folder. When the next argument is another
    // option, that option is taken as the value and refused.
    const juce::StringArray refused[] = {
        { "--silent", "install", "--test-root" }, // no value
        { "--test-root", "", "--silent", "install" },
        { "--test-root", "relative/root", "--silent", "install" },
        { "--test-root", "./root" },
        { "--test-root", "--silent", "install" }, // another option
        { "--test-root", "/" },
        { "--test-root", folder + "/missing" },
        { "--test-root", folder + "/a file" },
    };

    for (const auto& arguments : refused)
    {
        // The joined arguments name the failing row in the test output.
        EXPECT_EQ (testRootOf (arguments), juce::File()) << arguments.joinIntoString (" ");
        EXPECT_TRUE (commandLineProblem (arguments).startsWith ("--test-root needs an existing folder given by its "
                                                                "absolute path"))
            << arguments.joinIntoString (" ");
    }
}

// The process's own argument bytes, before any becomes a juce::String.
TEST (CommandLine, AnArgumentMustBeUtf8TextWithoutControlCharacters)
{
    // The empty string, plain ASCII and well-formed multi-byte UTF-8 sequences of each length all
    // count as plain.
    for (const auto* plain : { "", "/opt/norvo/Quillon", "--silent", "/home/u/Caf\xc3\xa9",
             "/tmp/\xe6\x97\xa5\xe6\x9c\xac", "/tmp/\xf0\x9f\x8e\xa4", "/tmp/\xf4\x8f\xbf\xbf" })
        EXPECT_TRUE (isPlainArgument (plain)) << plain;

    for (const auto* broken : {
             "/tmp/A\xff",                                                 // a byte no UTF-8 form has
             "/tmp/\xc3(",                                                 // a lead byte without its continuation
             "/tmp/\x80",                                                  // a continuation byte alone
             "/tmp/\xe2\x82",                                              // cut short at the end
             "/tmp/\xc0\xaf",                                              // "/" in an overlong form
             "/tmp/\xe0\x80\xaf",                                          // the same in three bytes
             "/tmp/\xed\xa0\x80",                                          // a surrogate
             "/tmp/\xf4\x90\x80\x80",                                      // above U+10FFFF
             "/tmp/a\nb", "/tmp/\x01", "\t", "/tmp/\x7f", "/tmp/\xc2\x85", // control characters, C0, DEL and C1
         })
        EXPECT_FALSE (isPlainArgument (broken)) << juce::String::toHexString (broken, (int) std::strlen (broken));
}

// The start-up decision with the system replaced: what it starts, waits for and removes, and where it
// goes on. A table, since every row differs in one fact.
TEST (StartUp, DecidesInOrderSnapshotElevationTemporaryCopyThenWindowOrSilent)
{
    // installedSelf lies inside the recorded program folder. downloadedSelf lies outside it, and
    // copy is what a working copyToPrivateFolder returns.
    const juce::File appDir ("/opt/norvo/Quillon");
    const auto installedSelf = appDir.getChildFile ("norvo Quillon Setup");
    const juce::File downloadedSelf ("/home/user/Downloads/norvo Quillon Setup");
    const juce::File copy ("/tmp/norvo-quillon-setup-abc/norvo Quillon Setup (running)");

    // The fields up to childExitCode are inputs to the fake services; action, exitCode, started
    // and removesCopy are the expected results.
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        juce::File self;
        bool hasTestRoot, elevated, installed, copyWorks, startWorks;
        int childExitCode;
        StartPlan::Action action;
        int exitCode;
        const char* started; // "": nothing; "elevated", "copy", "copy-waited"
        bool removesCopy;
    };
    using A = StartPlan::Action;
    // A snapshot wins before any other check. Without elevation or a test root, the program
    // relaunches itself elevated and passes on the child's code (1). A refused elevation (child
    // code 126 or 127, or a start that fails) ends with code 0 for the window and 1 for silent.
    const Case cases[] = {
        { "snapshot first", { "--snapshot", "x.png" }, downloadedSelf, false, false, true, true, true, 0, A::snapshot,
            0, "", false },
        { "window, elevated", {}, downloadedSelf, false, true, false, true, true, 0, A::window, 0, "", false },
        { "silent, test root", { "--silent", "install" }, downloadedSelf, true, false, false, true, true, 0, A::silent,
            0, "", false },
        { "not elevated: relaunch and pass the code on", { "--silent", "install" }, downloadedSelf, false, false, false,
            true, true, 1, A::quit, 1, "elevated", false },
        { "elevation refused, window", {}, downloadedSelf, false, false, false, true, true, 126, A::elevationRefused, 0,
            "elevated", false },
        { "elevation refused, silent", { "--silent", "install" }, downloadedSelf, false, false, false, true, true, 127,
            A::elevationRefused, 1, "elevated", false },
        { "elevation tool missing, silent", { "--silent", "install" }, downloadedSelf, false, false, false, true, false,
            0, A::elevationRefused, 1, "", false },
        { "installed copy, silent: waits for the copy and removes it", { "--silent", "repair" }, installedSelf, true,
            false, true, true, true, 1, A::quit, 1, "copy-waited", true },
        { "installed copy, window: waits for the copy and removes it", {}, installedSelf, true, false, true, true, true,
            3, A::quit, 0, "copy-waited", true },
        { "installed copy, copy fails: goes on in place", { "--silent", "repair" }, installedSelf, true, false, true,
            false, true, 0, A::silent, 0, "", false },
        { "installed copy, start fails: goes on in place", {}, installedSelf, true, false, true, true, false, 0,
            A::window, 0, "", true },
        // An argument cannot tell who made the folder a process runs from: the copy removes nothing.
        { "the temporary copy, window", { "--from-temp" }, copy, true, false, true, true, true, 0, A::window, 0, "",
            false },
        { "the temporary copy, silent", { "--silent", "repair", "--from-temp" }, copy, true, false, true, true, true, 0,
            A::silent, 0, "", false },
        { "the installed copy started with --from-temp goes on in place", { "--from-temp" }, installedSelf, true, false,
            true, true, true, 0, A::window, 0, "", false },
        { "another folder than the installed one", {}, downloadedSelf, true, false, true, true, true, 0, A::window, 0,
            "", false },
    };

    // In the installed-copy rows, silent passes on the copy's code while the window ends with 0
    // even after a child code of 3. A failed copy goes on in place and removes nothing; a failed
    // start also goes on in place, but the copy is removed.
    for (const auto& c : cases)
    {
        juce::String started;
        juce::StringArray startedArguments;
        auto removed = false;

        StartServices services;
        // Each lambda captures the current row c by reference, so one StartServices serves a
        // single row.
        services.isElevated = [&] { return c.elevated; };
        services.readInstalled = [&]
        {
            InstalledInfo info;
            info.found = c.installed;
            info.appDir = c.installed ? appDir : juce::File();
            return info;
        };
        services.copyToPrivateFolder = [&] (const juce::File&) { return c.copyWorks ? copy : juce::File(); };
        // The stub returns false when startWorks is false. Otherwise it labels the launch:
        // "elevated" for an elevated start, "copy-waited" when an exit code is requested, "copy"
        // when not, and "other" for any other program.
        services.runProgram =
            [&] (const juce::File& program, const juce::StringArray& arguments, bool elevate, int* exitCode)
        {
            if (! c.startWorks)
                return false;

            started =
                elevate ? "elevated" : (program == copy ? (exitCode != nullptr ? "copy-waited" : "copy") : "other");
            startedArguments = arguments;
            // An elevated start must relaunch the running program itself; any other start must run
            // the copy.
            EXPECT_EQ (program, elevate ? c.self : copy) << c.name;

            // A non-null exitCode means the caller waits for the child, so the row's childExitCode
            // is returned through it.
            if (exitCode != nullptr)
                *exitCode = c.childExitCode;

            return true;
        };
        services.removeCopy = [&] { removed = true; };

        const auto plan = planStart (c.arguments, c.self, c.hasTestRoot, services);

        EXPECT_EQ (plan.action, c.action) << c.name;
        EXPECT_EQ (plan.exitCode, c.exitCode) << c.name;
        EXPECT_EQ (started, c.started) << c.name;
        EXPECT_EQ (removed, c.removesCopy) << c.name;

        if (started == "elevated")
        {
            // The elevated relaunch receives the original arguments unchanged.
            EXPECT_EQ (startedArguments, c.arguments) << c.name;
        }
        if (started.startsWith ("copy"))
        {
            // A start of the copy must end with "--from-temp".
            EXPECT_EQ (startedArguments[startedArguments.size() - 1], "--from-temp") << c.name;
        }
    }
}

TEST (SilentLog, FirstLineThenTheEngineLinesEachEndingInCarriageReturnAndLineFeed)
{
    test::TestRoot root;
    const auto log = root.folder.getChildFile ("setup.log");

    // The log is read as raw bytes, so the CRLF endings and the UTF-8 of é are compared exactly.
    const auto bytesOf = [&]
    {
        juce::MemoryBlock bytes;
        log.loadFileAsData (bytes);
        return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
    };

    EXPECT_TRUE (writeSilentLog (log, {}, {}));
    // No error and no lines give "OK", its CRLF, then an empty line with its CRLF.
    EXPECT_EQ (bytesOf(), "OK\r\n\r\n");

    EXPECT_TRUE (writeSilentLog (log, "no room", { "removed a", juce::String::fromUTF8 ("removed \xc3\xa9") }));
    // With an error the first line is "ERROR " followed by the message. Each engine line follows,
    // each with CRLF.
    EXPECT_EQ (bytesOf(), "ERROR no room\r\nremoved a\r\nremoved \xc3\xa9\r\n");

    // A log that cannot be written is reported to the caller; nothing else appears.
    EXPECT_FALSE (writeSilentLog (root.folder.getChildFile ("missing/setup.log"), {}, {}));
    // A failed write does not create the missing parent folder.
    EXPECT_FALSE (root.folder.getChildFile ("missing").exists());
    // Only setup.log remains in the test root.
    EXPECT_EQ (
        root.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
        1);
}

TEST (SilentRun, RefusesRelativeFoldersAndUnknownOperationsBeforeTouchingAnything)
{
    test::TestRoot root;
    Engine engine (root.folder);

    struct Case
    {
        juce::StringArray arguments;
        const char* message;
    };
    // Operation names are compared case-sensitively and quoted as given. The folder message covers
    // relative folders and spellings such as "//", "/./", "/tmp/.." and "/..", which all resolve
    // to the root folder.
    const Case cases[] = {
        { { "--silent" }, "unknown operation ''" },
        { { "--silent", "Install" }, "unknown operation 'Install'" },
        { { "--silent", "install", "--appdir", "Quillon" },
            "Choose two complete folder paths (for example /opt/norvo/Quillon)." },
        { { "--silent", "install", "--vst3dir", "./vst3" },
            "Choose two complete folder paths (for example /opt/norvo/Quillon)." },
        // As root these would write into the file system's root: each is the folder message, never
        // "damaged" and never an install.
        { { "--silent", "install", "--appdir", "//" },
            "Choose two complete folder paths (for example /opt/norvo/Quillon)." },
        { { "--silent", "install", "--vst3dir", "/./" },
            "Choose two complete folder paths (for example /opt/norvo/Quillon)." },
        { { "--silent", "install", "--appdir", "/tmp/.." },
            "Choose two complete folder paths (for example /opt/norvo/Quillon)." },
        { { "--silent", "move", "--vst3dir", "/.." },
            "Choose two complete folder paths (for example /opt/norvo/Quillon)." },
    };

    for (const auto& c : cases)
        EXPECT_EQ (runSilentOperation (engine, c.arguments, engine.readInstalled()), c.message)
            << c.arguments.joinIntoString (" ");

    // The test root is still empty after every case, so no refusal wrote anything.
    EXPECT_EQ (test::treeOf (root.folder), juce::StringArray());
}
} // namespace qln::setup
