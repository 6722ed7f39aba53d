#include "setup/SetupApp.h"

#include "platform/Elevation.h"
#include "platform/MachineFolder.h"
#include "platform/PendingFile.h"
#include "platform/RunningProgram.h"
#include "platform/TemporaryFolder.h"
#include "platform/UserProcess.h"
#include "qln/ProductVersion.h"
#include "setup/CommandLine.h"

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qln::setup
{
namespace
{
constexpr int snapshotBufferBytes = 16384;
constexpr mode_t elevatedUmask = 022;
constexpr int executablePermissions = 0755;
constexpr float minimumScale = 0.5f, maximumScale = 4.0f;
const char* const temporaryCopyName = "norvo Quillon Setup (running)";

const char* const noDisplayMessage = "No display: run with --silent install, repair, move, reset or uninstall to work "
                                     "without a window, see --help\n";

/** Writes a silent run's log as the user the setup works for: the file is that user's, wherever they
    named it, and an elevated setup never writes there as root. A log that cannot be written gets one line
    on standard error; the operation's result stands. */
void writeLog (const juce::String& logFile, const juce::String& result, const juce::StringArray& engineLog)
{
    const auto written = UserProcess::runForInvokingUser (
        [&] (UserProcess::Report&) { return writeSilentLog (juce::File (logFile), result, engineLog); });

    if (written.outcome != UserProcess::Outcome::done)
        std::fputs (logFailureLine (juce::File (logFile)).toRawUTF8(), stderr);
}

/** The log file `--log` names, or an empty text when there is none to write. A log is written by
    replacing its file; a folder of that name is the user's and is never replaced: the log is skipped,
    which is said on standard error at once, so before an operation runs. */
juce::String logFileOf (const juce::StringArray& arguments)
{
    const auto logFile = argumentAfter (arguments, "--log");

    if (logFile.isEmpty() || ! juce::File (logFile).isDirectory())
        return logFile;

    std::fputs (logFolderLine (juce::File (logFile)).toRawUTF8(), stderr);
    std::fflush (stderr);
    return {};
}

/** Empty unless the process is elevated and `testRoot` is a folder that users other than administrators
    can change (MachineFolder::firstChangeableTopFolder); then the message that refuses it. */
juce::String testRootRefusal (const juce::File& testRoot)
{
    if (testRoot == juce::File() || ! Elevation::isElevated())
        return {};

    int error = 0;
    const auto changeable = MachineFolder::firstChangeableTopFolder (testRoot, &error);

    if (changeable == juce::File())
        return {};

    if (error != 0)
        return "The setup could not check who can change " + changeable.getFullPathName() + ": "
               + juce::String (std::strerror (error)) + ". It does not work below the test root "
               + testRoot.getFullPathName() + " until it can.";

    return "Users other than administrators can change " + changeable.getFullPathName()
           + ", so the setup does not work below the test root " + testRoot.getFullPathName()
           + ". Make it and every folder above it owned by root and writable by root alone (a sticky folder such "
             "as /tmp may hold it), then try again.";
}

/** True when the framework found a screen to open a window on. */
bool hasDisplay() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr; }

/** Copies the running program (the only one start-up copies) into a fresh private folder, which `made`
    then holds: only that object can remove it again. */
juce::File copyToPrivateFolder (std::unique_ptr<TemporaryFolder>& made)
{
    auto folder = std::make_unique<TemporaryFolder> (SetupApp::temporaryCopyPrefix);

    if (! folder->isOpen())
        return {};

    // The running image itself, not the file its path names now: the path may have been swapped since.
    const auto image = ::open (RunningProgram::image().getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    auto copied = false;
    {
        PendingFile copy (folder->handle());
        copied = image >= 0 && copy.copyFrom (image) && copy.commit (temporaryCopyName, executablePermissions, {});
    }

    if (image >= 0)
        ::close (image);

    if (! copied)
    {
        folder->remove();
        return {};
    }

    made = std::move (folder);
    return made->getFile().getChildFile (temporaryCopyName);
}
} // namespace

const juce::String SetupApp::getApplicationName() { return "norvo Quillon Setup"; }

const juce::String SetupApp::getApplicationVersion() { return productVersion; }

bool SetupApp::moreThanOneInstanceAllowed() { return true; }

void SetupApp::systemRequestedQuit() { quit(); }

void SetupApp::finishWith (int exitCode)
{
    setApplicationReturnValue (exitCode);
    quit();
}

void SetupApp::initialise (const juce::String&)
{
    // An elevated setup makes machine folders and files for every user: their modes must not depend on
    // the umask it inherited (the engine sets each mode it makes as well).
    if (Elevation::isElevated())
        ::umask (elevatedUmask);

    const auto arguments = withAbsoluteLog (getCommandLineParameterArray(), juce::File::getCurrentWorkingDirectory());

    if (hasArgument (arguments, "--help"))
    {
        std::fputs (usageText, stdout);
        finishWith (0);
        return;
    }

    // A test root that names no folder must never leave the setup to work on the machine instead.
    if (const auto problem = commandLineProblem (arguments); problem.isNotEmpty())
    {
        std::fputs ((problem + "\n\n" + usageText).toRawUTF8(), stderr);
        finishWith (1);
        return;
    }

    // Everything but a picture needs the program's own file: what it installs, and what it relaunches.
    if (! hasArgument (arguments, "--snapshot"))
    {
        if (const auto problem = RunningProgram::imageProblem(); problem.isNotEmpty())
        {
            const auto message = unreadableProgramMessage (problem);
            std::fputs ((message + "\n").toRawUTF8(), stderr);

            if (const auto logFile = logFileOf (arguments); logFile.isNotEmpty() && hasArgument (arguments, "--silent"))
                writeLog (logFile, message, {});

            finishWith (1);
            return;
        }
    }

    // The window (and the refusal notice) need a screen; without one, say how to run without a window.
    if (! hasArgument (arguments, "--silent") && ! hasArgument (arguments, "--snapshot") && ! hasDisplay())
    {
        std::fputs (noDisplayMessage, stderr);
        finishWith (1);
        return;
    }
    const auto testRoot = testRootOf (arguments);

    // As root, the test root stands in for the machine's root: a folder that a user can change or swap
    // would steer root's work (its registry, its notes, its folders) wherever that user likes.
    if (const auto refused = testRootRefusal (testRoot); refused.isNotEmpty())
    {
        std::fputs ((refused + "\n").toRawUTF8(), stderr);
        finishWith (1);
        return;
    }

    const auto self = RunningProgram::file();
    engine = std::make_unique<Engine> (testRoot);

    StartServices services;
    services.isElevated = [] { return Elevation::isElevated(); };
    services.readInstalled = [this] { return engine->readInstalled(); };
    std::unique_ptr<TemporaryFolder> copyFolder; // the temporary copy's folder, once this process made it
    services.copyToPrivateFolder = [&copyFolder] (const juce::File&) { return copyToPrivateFolder (copyFolder); };
    services.runProgram = [] (const juce::File& program, const juce::StringArray& programArguments, bool elevate,
                              int* exitCode) { return runProgram (program, programArguments, elevate, exitCode); };
    services.removeCopy = [&copyFolder]
    {
        if (copyFolder != nullptr)
            copyFolder->remove();
    };

    const auto plan = planStart (arguments, self, testRoot != juce::File(), services);
    const auto silent = hasArgument (arguments, "--silent");

    switch (plan.action)
    {
        case StartPlan::Action::snapshot:
            writeSnapshot (*engine, argumentAfter (arguments, "--page"), argumentAfter (arguments, "--scale"),
                juce::File (argumentAfter (arguments, "--snapshot")));
            finishWith (0);
            return;

        case StartPlan::Action::quit: finishWith (plan.exitCode); return;

        case StartPlan::Action::elevationRefused:
            if (silent)
            {
                const auto logFile = logFileOf (arguments);
                if (logFile.isNotEmpty())
                    writeLog (logFile, administratorRightsMessage, {});
            }
            else
            {
                juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                                  .withIconType (juce::MessageBoxIconType::WarningIcon)
                                                  .withTitle ("norvo Quillon Setup")
                                                  .withMessage (administratorRightsMessage)
                                                  .withButton ("OK"),
                    nullptr);
            }
            finishWith (plan.exitCode);
            return;

        case StartPlan::Action::window:
            window = std::make_unique<SetupWindow> (*engine);

            openStartPage (window->getSetupComponent(), arguments);
            return;

        case StartPlan::Action::silent:
        {
            // A log naming a folder is skipped; the operation gives its result all the same.
            const auto logFile = logFileOf (arguments);
            engine->log.clear();
            const auto result = runSilentOperation (*engine, arguments, plan.installed);

            if (logFile.isNotEmpty())
                writeLog (logFile, result, engine->log);

            finishWith (result.isEmpty() ? 0 : 1);
            return;
        }
    }
}

void SetupApp::openStartPage (SetupComponent& component, const juce::StringArray& arguments)
{
    // The uninstall entry starts the window on what is really installed (showPageByName's sample data
    // is for pictures only, and would offer to remove an installation that is not there).
    if (hasArgument (arguments, "--uninstall"))
        component.show (Page::uninstall);
}

void SetupApp::shutdown()
{
    window.reset();
    engine.reset();
}

void SetupApp::writeSnapshot (
    Engine& engine, const juce::String& pageName, const juce::String& scaleText, const juce::File& file)
{
    SetupComponent component (engine, [] {});
    component.setVisible (true);
    component.showPageByName (pageName);

    const auto scale =
        juce::jlimit (minimumScale, maximumScale, scaleText.isEmpty() ? 1.0f : scaleText.getFloatValue());
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, scale);

    file.deleteFile();
    bool written = false;
    {
        juce::FileOutputStream stream (file, snapshotBufferBytes);
        written = stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
        stream.flush();
        written = written && ! stream.getStatus().failed();
    }

    if (! written)
        file.deleteFile();
}
} // namespace qln::setup
