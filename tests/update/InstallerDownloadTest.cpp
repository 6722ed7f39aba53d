#include "SelfSignedServer.h"
#include "UpdateManagerProbe.h"
#include "UpdateTesting.h"
#include "support/FileModes.h"
#include "support/TestRoot.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qln::test
{
namespace
{
using State = UpdateManager::State;

const juce::String incompleteText = "The download was incomplete. Try again.";
const juce::String tooLargeText = "The download was larger than the published installer. Try again.";
// Every request of these tests goes to the loopback address, which the texts name.
const juce::String timedOutText =
    "The download was stopped: 127.0.0.1 took too long to answer. Check the internet connection and try again.";
const juce::String refusedHopText = "The download failed (127.0.0.1 sent it on to an address that is not allowed).";
const juce::String certificateText = "The download failed (the identity of 127.0.0.1 could not be verified).";
const juce::String mismatchText = "The downloaded installer does not match the published one. Try again.";
const juce::String noConnectionText = "The download could not start. Check the internet connection and try again.";
const juce::String brokeOffText = "The download failed (the answer from 127.0.0.1 broke off).";

constexpr std::size_t installerBytes = 300000; // several network blocks, not a whole number of them

LoopbackServer::Response serving (const juce::MemoryBlock& body)
{
    LoopbackServer::Response response;
    response.body.assign (static_cast<const char*> (body.getData()), body.getSize());
    return response;
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry :
        folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
        names.add (entry.getFileName());
    names.sort (false);
    return names;
}

/** Children of this process that ended and were not collected. */
int zombieChildren()
{
    int zombies = 0;

    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const auto fields =
            juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");

        if (fields.size() > 1 && fields[0] == "Z" && fields[1].getIntValue() == (int) ::getpid())
            ++zombies;
    }

    return zombies;
}

class InstallerDownload : public UpdateTest
{
protected:
    /** Downloads with `manager` and waits for the result. */
    static void downloadAndWait (UpdateManager& manager, int timeoutMs = 20000)
    {
        manager.download();
        EXPECT_EQ (stateOf (manager), State::downloading);
        EXPECT_TRUE (waitWhile (manager, State::downloading, timeoutMs));
    }

    /** A manager whose check of the published manifest has ended, downloading into `folder` instead of
        the test's own download folder. */
    std::unique_ptr<UpdateManager> checkedManagerIn (const juce::File& folder)
    {
        auto manager = std::make_unique<UpdateManager> (UpdateManager::Config {
            server.url ("/latest.json"), signer.publicKeyText(), "1.1.0", folder, stateFile() });
        manager->checkAutomatically();
        EXPECT_TRUE (waitWhile (*manager, State::checking));
        return manager;
    }

    /** In a helper process: a manager of the parent's shared download folder, offering the installer of
        this process's own service. */
    std::unique_ptr<UpdateManager> helperManager (const juce::File& shared)
    {
        const auto installer = patternBytes (installerBytes);
        server.serve ("/setup", serving (installer));
        publish (offer (installer));
        return checkedManagerIn (shared);
    }

    /** Starts this program again as another process that runs only the helper test `name`, through the
        command `wrapper` when one is given. */
    static bool startHelper (
        juce::ChildProcess& helper, const char* name, int streamFlags, juce::StringArray wrapper = {})
    {
        wrapper.addArray (
            juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                "--gtest_also_run_disabled_tests", juce::String ("--gtest_filter=InstallerDownload.") + name });
        return helper.start (wrapper, streamFlags);
    }

    /** After a failed or cancelled download: nothing runnable left, nothing to install. */
    void expectNothingLeft (UpdateManager& manager, const char* what)
    {
        EXPECT_TRUE (manager.getDownloadSlot().isDirectory()) << what;
        EXPECT_EQ (namesIn (manager.getDownloadSlot()), juce::StringArray()) << what;
        EXPECT_EQ (namesIn (downloadFolder()), juce::StringArray (manager.getDownloadSlot().getFileName())) << what;
        EXPECT_EQ (manager.snapshot().installerPath, "") << what;
        EXPECT_EQ (manager.snapshot().progress, 0.0) << what;
    }
};
} // namespace

TEST_F (InstallerDownload, DownloadTable)
{
    const auto installer = patternBytes (installerBytes);
    auto tooLong = installer;
    tooLong.append (patternBytes (100000).getData(), 100000);

    auto early = serving (installer);
    early.delivery = LoopbackServer::Delivery::closeEarly;
    early.bytesBeforeClose = installerBytes / 2;

    LoopbackServer::Response redirect;
    redirect.status = 302;
    redirect.location = "/setup-moved";

    LoopbackServer::Response notFound, serverError;
    notFound.status = 404;
    serverError.status = 500;

    // Bodies that never end (endless): a 200 answer's stops after the block that passes the size; any
    // other answer's after a little, with its status. A read that went on would hold the download for hours.
    const SelfSignedServer untrusted;

    struct Case
    {
        const char* what;
        LoopbackServer::Response response;
        std::function<void (ReleaseInfo&)> changeOffer;
        State state;
        juce::String error;
    };

    const auto differentHash = [] (ReleaseInfo& r) { r.sha256 = sha256Hex (patternBytes (10)); };
    const auto closedPort = [] (ReleaseInfo& r)
    { r.url = "http://127.0.0.1:" + juce::String (LoopbackServer::closedPort()) + "/setup"; };
    const auto untrustedServer = [&untrusted] (ReleaseInfo& r)
    { r.url = "https://127.0.0.1:" + juce::String (untrusted.port()) + "/setup"; };

    const Case cases[] = {
        { "correct bytes", serving (installer), nullptr, State::readyToInstall, "" },
        { "correct bytes after a redirect", redirect, nullptr, State::readyToInstall, "" },
        { "wrong hash", serving (installer), differentHash, State::failed, mismatchText },
        { "too many bytes", serving (tooLong), nullptr, State::failed, tooLargeText },
        { "early close", early, nullptr, State::failed, incompleteText },
        { "not found", notFound, nullptr, State::failed, "The download failed (the server answered 404)." },
        { "server error", serverError, nullptr, State::failed, "The download failed (the server answered 500)." },
        { "closed port", serving (installer), closedPort, State::failed, noConnectionText },
        { "certificate nobody trusts", serving (installer), untrustedServer, State::failed, certificateText },
        { "endless body of a 200", endless (200), nullptr, State::failed, tooLargeText },
        { "endless body of a 404", endless (404), nullptr, State::failed,
            "The download failed (the server answered 404)." },
        { "endless body of a server error", endless (500), nullptr, State::failed,
            "The download failed (the server answered 500)." },
        { "endless body of a redirect", endless (302, "/setup-moved"), nullptr, State::readyToInstall, "" },
    };

    server.serve ("/setup-moved", serving (installer));

    for (const auto& c : cases)
    {
        server.serve ("/setup", c.response);
        auto release = offer (installer);
        if (c.changeOffer != nullptr)
            c.changeOffer (release);

        auto manager = offering (release);
        StateRecorder recorder (*manager);
        downloadAndWait (*manager);

        EXPECT_EQ (stateOf (*manager), c.state) << c.what;
        EXPECT_EQ (manager->snapshot().errorText, c.error) << c.what;
        EXPECT_EQ (recorder.states, (std::vector<State> { State::downloading, c.state })) << c.what;

        if (c.state == State::readyToInstall)
        {
            const auto target = manager->getDownloadSlot().getChildFile (release.file);
            EXPECT_EQ (namesIn (manager->getDownloadSlot()), juce::StringArray (release.file))
                << c.what << ": no .part file";
            EXPECT_EQ (manager->snapshot().installerPath, target.getFullPathName()) << c.what;
            EXPECT_EQ (manager->snapshot().progress, 1.0) << c.what;

            juce::MemoryBlock stored;
            ASSERT_TRUE (target.loadFileAsData (stored));
            EXPECT_TRUE (stored == installer) << c.what;

            struct stat info
            {
            };
            for (const auto& folder : { downloadFolder(), manager->getDownloadSlot() })
            {
                ASSERT_EQ (::lstat (folder.getFullPathName().toRawUTF8(), &info), 0);
                EXPECT_EQ (info.st_mode & 0777, 0700) << c.what << ": the folder is the user's alone";
            }
        }
        else
        {
            expectNothingLeft (*manager, c.what);
        }
    }
}

TEST_F (InstallerDownload, EveryRedirectHopKeepsToTheAddressRule)
{
    // /setup sends the client on to /hop, which sends it on to the case's address. Every hop must be
    // https, or plain http to this machine with a port; any other ends the download with its own text,
    // and the hop it names is never asked.
    const auto installer = patternBytes (installerBytes);
    const auto port = juce::String (server.port());

    struct Case
    {
        const char* what;
        juce::String location;
        bool allowed;
    };

    const Case cases[] = {
        { "loopback by name", "http://localhost:" + port + "/setup-moved", true },
        { "relative", "/setup-moved", true },
        { "another host hidden behind user information",
            "http://localhost:" + port + "@127.0.0.1:" + port + "/setup-moved", false },
        { "loopback without a port", "http://127.0.0.1/setup-moved", false },
        // Judged as the client resolves it, which is where the next request goes.
        { "scheme in capitals", "HTTP://127.0.0.1:" + port + "/setup-moved", true },
        { "plain http to another host", "http://example.invalid:" + port + "/setup-moved", false },
        { "another scheme", "ftp://127.0.0.1:" + port + "/setup-moved", false },
    };

    LoopbackServer::Response first;
    first.status = 302;
    first.location = "/hop";
    server.serve ("/setup", first);
    server.serve ("/setup-moved", serving (installer));

    for (const auto& c : cases)
    {
        LoopbackServer::Response hop;
        hop.status = 307;
        hop.location = c.location;
        server.serve ("/hop", hop);
        const auto askedBefore = server.requestsFor ("/setup-moved");

        auto manager = offering (offer (installer));
        downloadAndWait (*manager);

        EXPECT_EQ (stateOf (*manager), c.allowed ? State::readyToInstall : State::failed) << c.what;
        EXPECT_EQ (manager->snapshot().errorText, c.allowed ? juce::String() : refusedHopText) << c.what;
        EXPECT_EQ (server.requestsFor ("/setup-moved") - askedBefore, c.allowed ? 1 : 0) << c.what;
    }
}

TEST_F (InstallerDownload, ProgressStaysBelowOneUntilTheInstallerIsVerified)
{
    const auto installer = patternBytes (installerBytes);
    auto slow = serving (installer);
    slow.delivery = LoopbackServer::Delivery::trickle;
    slow.trickleBytes = 16384;
    slow.trickleIntervalMs = 10;
    server.serve ("/setup", slow);

    auto manager = offering (offer (installer));
    manager->download();

    double highest = 0.0;
    int valuesBetween = 0;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            if (stateOf (*manager) != State::downloading)
                return true;

            const auto p = manager->snapshot().progress;
            highest = juce::jmax (highest, p);
            valuesBetween += p > 0.0 && p < 0.99 ? 1 : 0;
            return false;
        },
        20000));

    EXPECT_LE (highest, 0.99);
    EXPECT_GT (valuesBetween, 0) << "progress moved while loading";
    EXPECT_EQ (stateOf (*manager), State::readyToInstall);
    EXPECT_EQ (manager->snapshot().progress, 1.0);
}

TEST_F (InstallerDownload, StaleFilesGoFirstAndASecondDownloadMakesNoSecondRequest)
{
    const auto installer = patternBytes (installerBytes);
    const auto release = offer (installer);

    ASSERT_TRUE (downloadFolder().getChildFile ("older").createDirectory());
    ASSERT_TRUE (downloadFolder().getChildFile ("norvo Quillon Setup 1.1.0.exe").replaceWithText ("old installer"));
    ASSERT_TRUE (downloadFolder().getChildFile (release.file + ".part").replaceWithText ("stale part"));
    ASSERT_TRUE (downloadFolder().getChildFile (release.file).replaceWithText ("stale installer"));

    auto manager = offering (release);
    downloadAndWait (*manager);
    ASSERT_EQ (stateOf (*manager), State::failed) << "nothing served yet";
    expectNothingLeft (*manager, "stale files removed before anything was fetched");

    // TRY AGAIN, pressed twice.
    server.serve ("/setup", serving (installer));
    manager->download();
    manager->download();
    ASSERT_TRUE (waitWhile (*manager, State::downloading));
    manager->download(); // readyToInstall: nothing to do
    pumpFor (100);

    EXPECT_EQ (stateOf (*manager), State::readyToInstall);
    EXPECT_EQ (server.requestsFor ("/setup"), 2) << "one failed and one successful download";
    EXPECT_EQ (namesIn (manager->getDownloadSlot()), juce::StringArray (release.file));
}

TEST_F (InstallerDownload, TwoManagersDownloadingAtOnceKeepTheirOwnInstallers)
{
    // Both load at the same time into one download folder (as a plug-in in a host and the standalone
    // program do); neither may clear the other's file.
    const auto installer = patternBytes (installerBytes);
    auto slow = serving (installer);
    slow.delivery = LoopbackServer::Delivery::trickle;
    slow.trickleBytes = 16384;
    slow.trickleIntervalMs = 5;
    server.serve ("/setup", slow);

    const auto release = offer (installer);
    auto first = offering (release);
    auto second = checkedManager();
    first->download();
    ASSERT_TRUE (pumpUntil ([&] { return first->snapshot().progress > 0.0; }, 20000));
    second->download();
    ASSERT_TRUE (waitWhile (*first, State::downloading));
    ASSERT_TRUE (waitWhile (*second, State::downloading));

    for (auto* manager : { first.get(), second.get() })
    {
        EXPECT_EQ (stateOf (*manager), State::readyToInstall);
        EXPECT_EQ (manager->snapshot().errorText, "");
        juce::MemoryBlock stored;
        EXPECT_TRUE (juce::File (manager->snapshot().installerPath).loadFileAsData (stored));
        EXPECT_TRUE (stored == installer);
    }

    EXPECT_NE (first->snapshot().installerPath, second->snapshot().installerPath);
}

TEST_F (InstallerDownload, AnInstallerRemovedByOthersEndsInTheFailureOfTheCheck)
{
    const auto installer = patternBytes (installerBytes);
    server.serve ("/setup", serving (installer));

    struct Case
    {
        const char* what;
        std::function<bool (UpdateManager&)> action;
    };

    const Case cases[] = {
        { "INSTALL",
            [] (UpdateManager& m) { return m.launchInstaller ([] (bool) { ADD_FAILURE() << "nothing to check"; }); } },
        { "SHOW FILE", [] (UpdateManager& m) { return m.confirmInstallerPresent(); } },
    };

    for (const auto& c : cases)
    {
        auto manager = offering (offer (installer));
        downloadAndWait (*manager);
        ASSERT_EQ (stateOf (*manager), State::readyToInstall) << c.what;
        ASSERT_TRUE (juce::File (manager->snapshot().installerPath).deleteFile());

        EXPECT_FALSE (c.action (*manager)) << c.what;
        pumpFor (50);

        EXPECT_EQ (stateOf (*manager), State::failed) << c.what << ": TRY AGAIN instead of buttons that do nothing";
        EXPECT_EQ (manager->snapshot().errorText, mismatchText) << c.what;
        EXPECT_EQ (manager->snapshot().installerPath, "") << c.what;
    }
}

// The other process of the test below: this program again, running only this test. It downloads through
// a service of its own into the shared download folder named by the parent, writes its installer's path
// where the parent looks for it, and lives on until the parent lets it go.
TEST_F (InstallerDownload, DISABLED_HelperProcessDownloadsAndWaits)
{
    const juce::File shared (juce::SystemStats::getEnvironmentVariable ("QLN_TEST_SHARED_DOWNLOADS", {}));
    const juce::File report (juce::SystemStats::getEnvironmentVariable ("QLN_TEST_HELPER_REPORT", {}));
    ASSERT_TRUE (shared != juce::File() && report != juce::File()) << "run only by the test below";

    const auto manager = helperManager (shared);
    downloadAndWait (*manager);
    ASSERT_EQ (stateOf (*manager), State::readyToInstall);

    ASSERT_TRUE (report.replaceWithText (manager->snapshot().installerPath));
    ASSERT_TRUE (pumpUntil ([&] { return report.getSiblingFile ("let go").exists(); }, 120000));
}

TEST_F (InstallerDownload, AnotherProcessKeepsItsDownloadWhileItLivesAndLosesItAfter)
{
    const auto report = root.getChildFile ("helper path");
    ::setenv ("QLN_TEST_SHARED_DOWNLOADS", downloadFolder().getFullPathName().toRawUTF8(), 1);
    ::setenv ("QLN_TEST_HELPER_REPORT", report.getFullPathName().toRawUTF8(), 1);

    juce::ChildProcess helper;
    const auto started = startHelper (helper, "DISABLED_HelperProcessDownloadsAndWaits", 0);
    ::unsetenv ("QLN_TEST_SHARED_DOWNLOADS");
    ::unsetenv ("QLN_TEST_HELPER_REPORT");
    ASSERT_TRUE (started);
    ASSERT_TRUE (pumpUntil ([&] { return report.existsAsFile() || ! helper.isRunning(); }, 120000));
    ASSERT_TRUE (report.existsAsFile()) << "the helper's download";
    const juce::File helperInstaller (report.loadFileAsString());
    ASSERT_TRUE (helperInstaller.isAChildOf (downloadFolder()));

    // This process downloads into the same folder while the helper lives: the helper's file stays.
    const auto installer = patternBytes (installerBytes / 2);
    server.serve ("/setup", serving (installer));
    auto first = offering (offer (installer));
    downloadAndWait (*first);
    EXPECT_EQ (stateOf (*first), State::readyToInstall);
    EXPECT_TRUE (helperInstaller.existsAsFile()) << "a living process's download is not touched";

    // Once the helper has ended, the next download clears what it left, and only that.
    ASSERT_TRUE (report.getSiblingFile ("let go").create());
    EXPECT_TRUE (helper.waitForProcessToFinish (120000));
    auto second = checkedManager();
    downloadAndWait (*second);
    EXPECT_EQ (stateOf (*second), State::readyToInstall);
    EXPECT_FALSE (helperInstaller.getParentDirectory().exists()) << "an ended process's download is cleared";
    EXPECT_TRUE (juce::File (first->snapshot().installerPath).existsAsFile())
        << "this process's own first download stays";
}

// Sandboxed or containerised hosts run in pid namespaces of their own, where two processes can have one
// process id at the same time (here both are process 1), and share the user's download folder. Each
// downloads into a folder of its own at once; neither waits on the other's name.
TEST_F (InstallerDownload, TwoProcessesOfOneIdInTwoPidNamespacesKeepTheirOwnDownloads)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make pid namespaces";

    const juce::StringArray ownNamespace { "unshare", "--pid", "--fork" };
    juce::ChildProcess probe;

    if (! probe.start (juce::StringArray (ownNamespace).joinIntoString (" ") + " true", 0)
        || ! probe.waitForProcessToFinish (10000) || probe.getExitCode() != 0)
        GTEST_SKIP() << "this machine makes no pid namespaces";

    ::setenv ("QLN_TEST_SHARED_DOWNLOADS", downloadFolder().getFullPathName().toRawUTF8(), 1);
    juce::OwnedArray<juce::ChildProcess> helpers;
    juce::StringArray slots;

    // The second starts while the first holds its claim.
    for (int i = 0; i < 2; ++i)
    {
        const auto report = root.getChildFile ("helper " + juce::String (i));
        ::setenv ("QLN_TEST_HELPER_REPORT", report.getFullPathName().toRawUTF8(), 1);
        auto* helper = helpers.add (new juce::ChildProcess());
        ASSERT_TRUE (startHelper (*helper, "DISABLED_HelperProcessDownloadsAndWaits", 0, ownNamespace));
        ASSERT_TRUE (pumpUntil ([&] { return report.existsAsFile() || ! helper->isRunning(); }, 120000));
        ASSERT_TRUE (report.existsAsFile()) << "helper " << i << " downloaded";
        slots.add (juce::File (report.loadFileAsString()).getParentDirectory().getFileName());
    }

    ::unsetenv ("QLN_TEST_SHARED_DOWNLOADS");
    ::unsetenv ("QLN_TEST_HELPER_REPORT");
    EXPECT_TRUE (slots[0].startsWith ("1-") && slots[1].startsWith ("1-")) << slots.joinIntoString (", ");
    EXPECT_NE (slots[0], slots[1]);

    ASSERT_TRUE (root.getChildFile ("let go").create());
    for (auto* helper : helpers)
        EXPECT_TRUE (helper->waitForProcessToFinish (120000));
}

namespace
{
/** Another user's process: after the fork it becomes `account` and, in the open folder `folder`, makes each
    of `readOnly` a read-only file, each of `held` a file it holds locked, and each of `folders` a folder
    with a file in it. It then writes to the pipe `ready` and keeps its locks until the write end of the pipe
    `release` closes, which the caller holds. Only system calls after the fork. */
pid_t plantAs (const passwd& account, int folder, const std::vector<std::string>& readOnly,
    const std::vector<std::string>& held, const std::vector<std::string>& folders, const int (&ready)[2],
    const int (&release)[2])
{
    const auto child = ::fork();

    if (child != 0)
        return child;

    ::close (ready[0]);
    ::close (release[1]);

    if (::setgroups (0, nullptr) != 0 || ::setgid (account.pw_gid) != 0 || ::setuid (account.pw_uid) != 0)
        ::_exit (1);

    for (const auto& name : readOnly)
        if (::close (::openat (folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444)) != 0)
            ::_exit (2);

    for (const auto& name : held)
    {
        const auto file = ::openat (folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
        if (file < 0 || ::flock (file, LOCK_EX) != 0)
            ::_exit (3);
    }

    for (const auto& name : folders)
    {
        const auto made =
            ::mkdirat (folder, name.c_str(), 0755) == 0 ? ::openat (folder, name.c_str(), O_DIRECTORY) : -1;
        if (made < 0 || ::close (::openat (made, "setup.exe", O_WRONLY | O_CREAT, 0755)) != 0)
            ::_exit (4);
    }

    char byte = 0;
    if (::write (ready[1], &byte, 1) != 1)
        ::_exit (5);

    (void) ::read (release[0], &byte, 1);
    ::_exit (0);
}
} // namespace

// Another user made entries in the download folder while it was open to others, before a download
// narrowed it: lock files in the names of slots, read-only or held by that user's living process (one in
// the very name of this manager's slot), and folders of that user's. None holds up or fails the download,
// and its clean-up removes them all.
TEST_F (InstallerDownload, EntriesAnotherUserLeftNeitherHoldUpNorFailADownload)
{
    const auto* nobody = ::getpwnam ("nobody");

    if (::geteuid() != 0 || nobody == nullptr)
        GTEST_SKIP() << "only root can act as another user";

    const auto installer = patternBytes (installerBytes);
    server.serve ("/setup", serving (installer));
    auto manager = offering (offer (installer));
    const auto slot = manager->getDownloadSlot().getFileName();

    ASSERT_EQ (::chmod (root.getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_TRUE (downloadFolder().createDirectory());
    ASSERT_EQ (::chmod (downloadFolder().getFullPathName().toRawUTF8(), 0777), 0);

    const auto lockOf = [] (const juce::String& name) { return ("." + name + ".lock").toStdString(); };
    std::vector<std::string> readOnly, held { lockOf (slot) }, folders { "4242-1", "4243-1" };
    for (int i = 0; i < 60; ++i)
    {
        readOnly.push_back (lockOf (juce::String (5000 + i) + "-1"));
        held.push_back (lockOf (juce::String (6000 + i) + "-1"));
    }

    const auto folder = FolderHandle::open (downloadFolder());
    int ready[2], release[2];
    ASSERT_EQ (::pipe2 (ready, O_CLOEXEC), 0);
    ASSERT_EQ (::pipe2 (release, O_CLOEXEC), 0);
    const auto planter = plantAs (*nobody, folder.descriptor(), readOnly, held, folders, ready, release);
    ::close (ready[1]);
    ::close (release[0]);
    char byte = 0;
    const auto planted = ::read (ready[0], &byte, 1) == 1;
    ::close (ready[0]);

    if (planted)
    {
        EXPECT_EQ (folder.entryNames().size(), (int) (readOnly.size() + held.size() + folders.size()));
        downloadAndWait (*manager);
        EXPECT_EQ (stateOf (*manager), State::readyToInstall);
        EXPECT_EQ (manager->snapshot().errorText, "");
    }

    auto left = folder.entryNames();
    left.sort (false);
    ::close (release[1]);
    int status = 0;
    ::waitpid (planter, &status, 0);

    ASSERT_TRUE (planted) << "the other user's process ended with " << WEXITSTATUS (status);
    EXPECT_EQ (left, juce::StringArray (juce::String ("." + slot + ".lock"), slot))
        << "only this manager's own entries stay";
}

// A cancel while the download clears away what ended processes left (here 50,000 entries) ends the
// clean-up at the entry it is at: what it had not come to yet stays. Counted, not timed.
TEST_F (InstallerDownload, ACancelDuringTheCleanUpEndsIt)
{
    LoopbackServer::Response stalled;
    stalled.delivery = LoopbackServer::Delivery::stall;
    server.serve ("/setup", stalled);
    auto manager = offering (offer (patternBytes (1000)));

    ASSERT_TRUE (downloadFolder().createDirectory());
    const auto folder = FolderHandle::open (downloadFolder());
    constexpr int leftovers = 50000;

    for (int i = 0; i < leftovers; ++i)
        ASSERT_EQ (::close (::openat (folder.descriptor(), ("leftover " + juce::String (i)).toRawUTF8(),
                       O_WRONLY | O_CREAT | O_CLOEXEC, 0600)),
            0);

    const auto count = [&folder] { return folder.entryNames().size(); };
    manager->download();
    ASSERT_TRUE (pumpUntil ([&] { return count() < leftovers; }, 60000)) << "the clean-up began";

    manager->cancelDownload();
    const auto atCancel = count();
    ASSERT_TRUE (waitWhile (*manager, State::downloading, 60000));
    const auto after = count();

    EXPECT_EQ (stateOf (*manager), State::updateAvailable);
    EXPECT_EQ (manager->snapshot().errorText, "");
    // The entry it was at may still go, with the lock file it took for it.
    EXPECT_GE (after + 2, atCancel) << "the clean-up went on after the cancel";
}

// The shared folder holds the folders of other living managers. Rights wider than the user's alone (a
// chmod, a copy) are narrowed in place: the folder is never made again, so a download that a living
// manager holds in it stays and can still be installed.
TEST_F (InstallerDownload, ASharedFolderOpenToOthersIsNarrowedAndKeepsALivingDownload)
{
    const auto installer = patternBytes (installerBytes);
    server.serve ("/setup", serving (installer));
    auto holder = offering (offer (installer));
    downloadAndWait (*holder);
    ASSERT_EQ (stateOf (*holder), State::readyToInstall);
    const juce::File held (holder->snapshot().installerPath);

    for (const mode_t wider : { 0755, 0777, 0701 })
    {
        ASSERT_EQ (::chmod (downloadFolder().getFullPathName().toRawUTF8(), wider), 0);
        auto next = checkedManager();
        downloadAndWait (*next);

        EXPECT_EQ (stateOf (*next), State::readyToInstall) << std::oct << wider;
        EXPECT_EQ (modeOf (downloadFolder()) & 0777, 0700) << std::oct << wider;
        juce::MemoryBlock stored;
        EXPECT_TRUE (held.loadFileAsData (stored) && stored == installer) << std::oct << wider;
        EXPECT_TRUE (holder->confirmInstallerPresent()) << std::oct << wider;
    }
}

TEST_F (InstallerDownload, ALinkAtTheSharedFoldersNameIsRemovedNotFollowed)
{
    const auto installer = patternBytes (installerBytes);
    server.serve ("/setup", serving (installer));
    const auto elsewhere = root.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.getChildFile ("keep.txt").create());
    ASSERT_TRUE (elsewhere.createSymbolicLink (downloadFolder(), false));

    auto manager = offering (offer (installer));
    downloadAndWait (*manager);

    EXPECT_EQ (stateOf (*manager), State::readyToInstall);
    EXPECT_FALSE (downloadFolder().isSymbolicLink());
    EXPECT_EQ (modeOf (downloadFolder()) & 0777, 0700);
    EXPECT_EQ (namesIn (elsewhere), juce::StringArray ("keep.txt")) << "the link's target is untouched";
}

// Another user who can change the download folder, or any folder on the way to it (a cache folder in a
// shared temporary folder where that user made "norvo" first), can swap the installer between its check
// and its start. Such a folder is refused, by name, before anything is fetched, and left as it was.
TEST_F (InstallerDownload, AFolderAnotherUserCanChangeIsRefusedBeforeAnythingIsFetched)
{
    const auto* nobody = ::getpwnam ("nobody");

    if (::geteuid() != 0 || nobody == nullptr)
        GTEST_SKIP() << "only root can give a folder to another user";

    const auto installer = patternBytes (installerBytes);
    server.serve ("/setup", serving (installer));
    publish (offer (installer));

    const auto shared = root.getChildFile ("shared");
    const auto maker = shared.getChildFile ("norvo");
    const auto folder = maker.getChildFile ("norvo Quillon update");
    const auto giveAway = [nobody] (const juce::File& f, mode_t mode)
    {
        ASSERT_TRUE (f.createDirectory());
        ASSERT_EQ (::chown (f.getFullPathName().toRawUTF8(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ (::chmod (f.getFullPathName().toRawUTF8(), mode), 0);
    };

    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        juce::File named;
    };

    const Case cases[] = {
        { "the download folder another user's",
            [&]
            {
                giveAway (folder, 0755);
                ASSERT_TRUE (folder.getChildFile ("theirs").create());
            },
            folder },
        { "another user's folder on the way, in a shared sticky folder",
            [&]
            {
                ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 01777), 0);
                giveAway (maker, 0777);
            },
            maker },
        { "a folder on the way that anyone can write to",
            [&] { ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 0777), 0); }, shared },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (shared.deleteRecursively() && shared.createDirectory());
        c.arrange();
        const auto before = test::treeOf (shared);
        const auto modeBefore = modeOf (folder);
        const auto asked = server.requestsFor ("/setup");

        const auto manager = checkedManagerIn (folder);
        downloadAndWait (*manager);

        EXPECT_EQ (stateOf (*manager), State::failed) << c.what;
        EXPECT_EQ (manager->snapshot().errorText,
            "The installer was not downloaded, because other users can change the folder " + c.named.getFullPathName()
                + ".")
            << c.what;
        EXPECT_EQ (server.requestsFor ("/setup"), asked) << c.what << ": nothing fetched";
        EXPECT_EQ (test::treeOf (shared).joinIntoString ("\n"), before.joinIntoString ("\n"))
            << c.what << ": left as it was";
        EXPECT_EQ (modeOf (folder), modeBefore) << c.what;
    }
}

// Managers making their first download at the same moment into a shared folder that is not there yet
// (as processes started together would): none removes what another has just claimed.
TEST_F (InstallerDownload, FourManagersStartingAtOnceAllFinish)
{
    const auto installer = patternBytes (installerBytes);
    server.serve ("/setup", serving (installer));
    publish (offer (installer));

    for (int round = 0; round < 8; ++round)
    {
        ASSERT_TRUE (downloadFolder().deleteRecursively());
        std::vector<std::unique_ptr<UpdateManager>> managers;

        for (int i = 0; i < 4; ++i)
            managers.push_back (checkedManager());

        for (auto& manager : managers)
            manager->download();

        for (auto& manager : managers)
        {
            ASSERT_TRUE (waitWhile (*manager, State::downloading));
            EXPECT_EQ (stateOf (*manager), State::readyToInstall) << "round " << round;
            EXPECT_EQ (manager->snapshot().errorText, "") << "round " << round;
        }

        for (auto& manager : managers)
        {
            juce::MemoryBlock stored;
            EXPECT_TRUE (juce::File (manager->snapshot().installerPath).loadFileAsData (stored) && stored == installer)
                << "round " << round;
        }
    }
}

// The other processes of the test below: this program again, running only this test. It checks through a
// service of its own, tells the parent it is ready, and starts its first download into the shared folder
// when the parent's start file appears; it prints the outcome.
TEST_F (InstallerDownload, DISABLED_HelperProcessStartsItsFirstDownloadOnSignal)
{
    const juce::File shared (juce::SystemStats::getEnvironmentVariable ("QLN_TEST_SHARED_DOWNLOADS", {}));
    const juce::File start (juce::SystemStats::getEnvironmentVariable ("QLN_TEST_START", {}));
    ASSERT_TRUE (shared != juce::File() && start != juce::File()) << "run only by the test below";

    const auto manager = helperManager (shared);
    ASSERT_TRUE (start.getSiblingFile ("ready " + juce::String ((int) ::getpid())).create());

    while (! start.exists())
        juce::Thread::sleep (1);

    downloadAndWait (*manager, 60000);
    std::printf ("outcome: %d %s\n", (int) stateOf (*manager), manager->snapshot().errorText.toRawUTF8());
}

// Processes of one user that start their first download at one moment, into a shared folder that is not
// there yet (nor the folder above it), each clearing away what it takes for ended processes' folders:
// every one of them finishes.
TEST_F (InstallerDownload, EightProcessesStartingTheirFirstDownloadsAtOnceAllFinish)
{
    constexpr int processes = 8, rounds = 3;

    for (int round = 0; round < rounds; ++round)
    {
        const auto cache = root.getChildFile ("cache " + juce::String (round));
        const auto start = root.getChildFile ("signals " + juce::String (round)).getChildFile ("start");
        ASSERT_TRUE (start.getParentDirectory().createDirectory());
        ::setenv ("QLN_TEST_SHARED_DOWNLOADS",
            cache.getChildFile ("norvo").getChildFile ("norvo Quillon update").getFullPathName().toRawUTF8(), 1);
        ::setenv ("QLN_TEST_START", start.getFullPathName().toRawUTF8(), 1);
        std::vector<std::unique_ptr<juce::ChildProcess>> helpers;

        for (int i = 0; i < processes; ++i)
        {
            helpers.push_back (std::make_unique<juce::ChildProcess>());
            ASSERT_TRUE (startHelper (*helpers.back(), "DISABLED_HelperProcessStartsItsFirstDownloadOnSignal",
                juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        }

        ::unsetenv ("QLN_TEST_SHARED_DOWNLOADS");
        ::unsetenv ("QLN_TEST_START");
        ASSERT_TRUE (pumpUntil ([&]
            { return start.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles) == processes; },
            120000))
            << "every helper checked";
        ASSERT_TRUE (start.create());

        for (auto& helper : helpers)
        {
            const auto output = helper->readAllProcessOutput();
            EXPECT_TRUE (helper->waitForProcessToFinish (60000)) << "collected, so no zombie is left";
            const auto outcome =
                output.fromFirstOccurrenceOf ("outcome: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
            EXPECT_EQ (outcome, juce::String ((int) State::readyToInstall) + " ") << "round " << round;
        }
    }
}

TEST_F (InstallerDownload, ATrickleBelowTheLowSpeedLimitEndsAsTimedOut)
{
    // The network layer gives up on a transfer slower than 100 bytes/s for as long as the connection
    // timeout (15 s, here 2 s); this server sends 20 bytes/s.
    const auto installer = patternBytes (10000);
    auto trickle = serving (installer);
    trickle.delivery = LoopbackServer::Delivery::trickle;
    trickle.trickleBytes = 1;
    trickle.trickleIntervalMs = 50;
    server.serve ("/setup", trickle);

    auto manager = offering (offer (installer));
    UpdateManagerProbe::setTiming (*manager, -1, -1, 2000);
    downloadAndWait (*manager, 40000);

    EXPECT_EQ (stateOf (*manager), State::failed);
    EXPECT_EQ (manager->snapshot().errorText, timedOutText);
    EXPECT_LT (server.bodyBytesSent(), installer.getSize()) << "the trickle was not waited out";
    expectNothingLeft (*manager, "trickle");
}

// The manifest's server keeps its connection alive, and the installer lies on the same host: the download
// goes over the connection the check opened, whose connect time is 0. A server that then stays silent,
// stops in the middle of the body or sends interim answers slowly took too long all the same; interim
// answers without end, sent fast, overflow the client's bound on an answer's head and break it off.
// Neither is an answer with a status.
TEST_F (InstallerDownload, ATimeoutOnTheChecksKeptAliveConnectionSaysItTookTooLong)
{
    server.keepConnectionsAlive();
    const auto installer = patternBytes (100);

    auto silent = serving (installer);
    silent.delivery = LoopbackServer::Delivery::stall;

    auto stalledBody = serving (installer);
    stalledBody.delivery = LoopbackServer::Delivery::stallBody;
    stalledBody.bytesBeforeClose = 50;

    auto interim = serving (installer);
    interim.delivery = LoopbackServer::Delivery::interimOnly;
    interim.trickleIntervalMs = 20;

    auto fastInterim = interim;
    fastInterim.trickleIntervalMs = 0;

    struct Case
    {
        const char* what;
        LoopbackServer::Response response;
        juce::String error;
    };

    const Case cases[] = {
        { "an installer that never answers", silent, timedOutText },
        { "a body that stalls", stalledBody, timedOutText },
        { "slow interim answers only", interim, timedOutText },
        { "fast interim answers only", fastInterim, brokeOffText },
    };

    for (const auto& [what, response, error] : cases)
    {
        server.serve ("/setup", response);
        const auto connectionsBefore = server.connectionsAccepted();
        auto manager = offering (offer (installer));
        // The connection timeout is also the low-speed window: 1 s here.
        UpdateManagerProbe::setTiming (*manager, -1, -1, 1000);
        downloadAndWait (*manager);

        EXPECT_EQ (stateOf (*manager), State::failed) << what;
        EXPECT_EQ (manager->snapshot().errorText, error) << what;
        EXPECT_EQ (server.connectionsAccepted() - connectionsBefore, 1) << what << ": one connection for both";
        expectNothingLeft (*manager, what);
    }
}

// A status line alone is no answer: a server that lets the rest of the head trickle on (or that sends the
// client on and on, each redirect slowly) is ended by a deadline, and the text says that it took too long,
// whatever status line came first. A head without end, sent fast, breaks off as it does for the check.
TEST_F (InstallerDownload, AnAnswerEndedByADeadlineSaysItTookTooLong)
{
    const auto installer = patternBytes (100);

    server.serve ("/setup-moved", serving (installer));

    // A connection time (and low-speed window) of 1 s, and a deadline of 1 s + 100 bytes at the floor: the
    // chain's hops of 0.5 s reach the deadline before the client's last hop.
    for (const auto& [what, response, error] : unfinishedHeads ("/setup-moved", "/setup", timedOutText, brokeOffText))
    {
        server.serve ("/setup", response);
        auto manager = offering (offer (installer));
        UpdateManagerProbe::setTiming (*manager, -1, -1, 1000);
        downloadAndWait (*manager);

        EXPECT_EQ (stateOf (*manager), State::failed) << what;
        EXPECT_EQ (manager->snapshot().errorText, error) << what;
        expectNothingLeft (*manager, what.toRawUTF8());
    }
}

TEST_F (InstallerDownload, CancelWhileLoadingReturnsToTheOffer)
{
    const auto installer = patternBytes (1 << 20);
    auto slow = serving (installer);
    slow.delivery = LoopbackServer::Delivery::trickle;
    slow.trickleBytes = 4096;
    slow.trickleIntervalMs = 20;
    server.serve ("/setup", slow);

    auto manager = offering (offer (installer));
    StateRecorder recorder (*manager);
    manager->download();
    ASSERT_TRUE (pumpUntil ([&] { return manager->snapshot().progress > 0.0; }, 10000));

    manager->cancelDownload();
    ASSERT_TRUE (waitWhile (*manager, State::downloading, 5000));

    EXPECT_EQ (stateOf (*manager), State::updateAvailable);
    EXPECT_EQ (manager->snapshot().errorText, "");
    EXPECT_EQ (recorder.states, (std::vector<State> { State::downloading, State::updateAvailable }));
    expectNothingLeft (*manager, "cancelled while loading");
}

TEST_F (InstallerDownload, CancelDuringAStalledConnectionIsPrompt)
{
    LoopbackServer::Response stalled;
    stalled.delivery = LoopbackServer::Delivery::stall;
    server.serve ("/setup", stalled);

    auto manager = offering (offer (patternBytes (1000)));
    manager->download();
    ASSERT_TRUE (pumpUntil ([&] { return server.requestsFor ("/setup") == 1; }, 5000));
    pumpFor (100);

    // The server never answers: a cancel that waited for the server would sit out the connection's 15 s.
    // The cancel wakes the transfer, which ends at once; the bound only guards against a hang.
    const auto start = std::chrono::steady_clock::now();
    manager->cancelDownload();
    ASSERT_TRUE (waitWhile (*manager, State::downloading, 60000));
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();

    EXPECT_LT (elapsedMs, 10000) << "the connection itself would wait 15 s";

    EXPECT_EQ (stateOf (*manager), State::updateAvailable) << "a cancel, not a failed connection";
    EXPECT_EQ (manager->snapshot().errorText, "");
    expectNothingLeft (*manager, "cancelled while connecting");
}

TEST_F (InstallerDownload, TwentyCancelsOfStalledConnectionsEndWithoutWaitingForTheServer)
{
    // Each cancel must end its transfer by itself, not at the network layer's next look at the flag: a
    // layer that looks about once a second spends five to ten seconds on twenty cancels, a prompt one a
    // few tens of milliseconds. The bound lies seconds above the normal time and guards against that wait.
    LoopbackServer::Response stalled;
    stalled.delivery = LoopbackServer::Delivery::stall;
    server.serve ("/setup", stalled);

    auto manager = offering (offer (patternBytes (1000)));
    std::chrono::steady_clock::duration waited {};

    for (int i = 1; i <= 20; ++i)
    {
        manager->download();
        ASSERT_TRUE (pumpUntil ([&] { return server.requestsFor ("/setup") == i; }, 5000));

        const auto start = std::chrono::steady_clock::now();
        manager->cancelDownload();
        ASSERT_TRUE (waitWhile (*manager, State::downloading, 60000));
        waited += std::chrono::steady_clock::now() - start;

        ASSERT_EQ (stateOf (*manager), State::updateAvailable) << "cancel " << i;
    }

    EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (waited).count(), 3000);
    expectNothingLeft (*manager, "twenty cancelled downloads");
}

TEST_F (InstallerDownload, CancelWhileHashingReturnsToTheOffer)
{
    // Large enough that hashing takes a while after the last byte arrived. The test watches the download
    // folder: the loaded file is closed after writing, then opened and read for hashing; the first read
    // is the moment to cancel.
    const auto installer = patternBytes (64 << 20);
    const auto release = offer (installer);
    server.serve ("/setup", serving (installer));

    auto manager = offering (release);
    manager->download();
    ASSERT_TRUE (pumpUntil ([&] { return server.requestsFor ("/setup") == 1; }, 5000)) << "the folder was made anew";

    const auto watcher = ::inotify_init1 (IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE (watcher, 0);
    ASSERT_GE (::inotify_add_watch (
                   watcher, manager->getDownloadSlot().getFullPathName().toRawUTF8(), IN_CLOSE_WRITE | IN_ACCESS),
        0);

    const auto partName = release.file + ".part";
    bool loaded = false, cancelled = false;
    const auto deadline = juce::Time::getMillisecondCounter() + 120000; // sanitizer builds load slowly

    while (! cancelled && juce::Time::getMillisecondCounter() < deadline)
    {
        pollfd readable { watcher, POLLIN, 0 };
        if (::poll (&readable, 1, 50) <= 0)
            continue;

        alignas (inotify_event) char buffer[8192];
        const auto got = ::read (watcher, buffer, sizeof (buffer));

        for (auto offset = 0L; offset < got && ! cancelled;)
        {
            const auto* event = reinterpret_cast<const inotify_event*> (buffer + offset);
            const auto name = event->len > 0 ? juce::String (event->name) : juce::String();

            if (name == partName && (event->mask & IN_CLOSE_WRITE) != 0)
                loaded = true;
            else if (name == partName && loaded && (event->mask & IN_ACCESS) != 0)
            {
                manager->cancelDownload();
                cancelled = true;
            }

            offset += (long) sizeof (inotify_event) + event->len;
        }
    }

    ::close (watcher);
    ASSERT_TRUE (cancelled) << "the hashing read was seen";
    // The server counts a body once its last send returns, which a busy machine may schedule after the
    // client has read it all.
    EXPECT_TRUE (pumpUntil ([&] { return server.bodyBytesSent() > installer.getSize(); }, 10000))
        << "everything had arrived (and the manifest before it)";

    ASSERT_TRUE (waitWhile (*manager, State::downloading));
    EXPECT_EQ (stateOf (*manager), State::updateAvailable);
    EXPECT_EQ (manager->snapshot().errorText, "");
    expectNothingLeft (*manager, "cancelled while hashing");
}

class InstallerLaunch : public InstallerDownload
{
protected:
    /** A manager in readyToInstall with a shell script as the installer. */
    std::unique_ptr<UpdateManager> readyWith (const juce::String& script, const juce::String& file)
    {
        juce::MemoryBlock installer (script.toRawUTF8(), script.getNumBytesAsUTF8());
        server.serve ("/setup", serving (installer));
        auto manager = offering (offer (installer, file));
        downloadAndWait (*manager);
        EXPECT_EQ (stateOf (*manager), State::readyToInstall);
        return manager;
    }

    /** INSTALL and its answer: what it returned, and whether the installer started (nothing when no
        answer came). */
    static std::pair<bool, std::optional<bool>> install (UpdateManager& manager)
    {
        std::optional<bool> started;
        const auto checking = manager.launchInstaller ([&started] (bool s) { started = s; });

        if (checking)
        {
            EXPECT_TRUE (pumpUntil ([&] { return started.has_value(); }, 20000));
        }

        return { checking, started };
    }

    const juce::File marker = root.getChildFile ("installer ran");
    const juce::File scratch = root.getChildFile ("scratch");
    const juce::String markerScript = "#!/bin/sh\necho started > '" + marker.getFullPathName() + "'\n";
};

TEST_F (InstallerLaunch, StartsTheVerifiedInstallerAsItsOwnProgramAndCollectsIt)
{
    // Every character a shell would act on, in the one name the manifest lets through.
    const juce::String file ("setup $(touch pwned1) `touch pwned2`; touch pwned3 & 'x' #.sh");
    auto manager = readyWith (markerScript, file);

    ASSERT_TRUE (scratch.createDirectory());
    const auto previous = juce::File::getCurrentWorkingDirectory();
    scratch.setAsCurrentWorkingDirectory();
    const auto [checking, started] = install (*manager);
    const auto ran = pumpUntil ([&] { return marker.existsAsFile(); }, 5000);
    const auto collected = pumpUntil ([] { return zombieChildren() == 0; }, 5000);
    previous.setAsCurrentWorkingDirectory();

    EXPECT_TRUE (checking);
    EXPECT_EQ (started, true);
    EXPECT_TRUE (ran);
    EXPECT_EQ (marker.loadFileAsString().trim(), "started");
    EXPECT_TRUE (collected) << "no zombie left in the host";
    EXPECT_EQ (namesIn (scratch), juce::StringArray()) << "nothing else ran";
    EXPECT_EQ (namesIn (manager->getDownloadSlot()), juce::StringArray (file));
    EXPECT_EQ (stateOf (*manager), State::readyToInstall) << "starting leaves the state";
    EXPECT_EQ (manager->snapshot().errorText, "");
}

// Whatever changes names in the download folders meanwhile (here a second thread of this very user, which
// no other user could be in a folder that passed the check) changes neither what runs nor what goes: the
// installer is written, hashed, renamed and started through descriptors, and the clean-up never leaves
// the download folder. The thread swaps the manager's folder for another program's folder of the same
// layout, and both folders for links to the user's documents, over and over, during download and INSTALL.
// Every raced round is checked for safety; whether a raced round gets as far as a start is up to the race,
// so the good start is shown in a round of the same layout that no swap reaches.
TEST_F (InstallerLaunch, SwappedFoldersNeverStartAnotherProgramOrLoseFilesOutside)
{
    const juce::String file ("setup.sh");
    const auto scriptOf = [this] (const juce::String& who)
    { return "#!/bin/sh\necho " + who + " >> '" + marker.getFullPathName() + "'\n"; };
    const auto verified = scriptOf ("verified");
    const juce::MemoryBlock installer (verified.toRawUTF8(), verified.getNumBytesAsUTF8());
    server.serve ("/setup", serving (installer));
    publish (offer (installer, file));

    const auto documents = root.getChildFile ("Documents");
    for (const auto* name : { "letter.txt", "notes/plan.txt", "setup.sh" })
        test::TestRoot::makeFile (documents.getChildFile (name), name);
    const auto documentsBefore = test::treeOf (documents);

    const auto other = root.getChildFile ("other program");
    ASSERT_TRUE (other.createDirectory());
    const auto slotLink = root.getChildFile ("slot link");
    const auto sharedLink = root.getChildFile ("shared link");
    const auto exchange = [] (const juce::File& a, const juce::File& b)
    {
        return ::renameat2 (AT_FDCWD, a.getFullPathName().toRawUTF8(), AT_FDCWD, b.getFullPathName().toRawUTF8(),
                   RENAME_EXCHANGE)
               == 0;
    };
    const auto ranSoFar = [this]
    {
        return marker.existsAsFile() ? juce::StringArray::fromLines (marker.loadFileAsString().trim())
                                     : juce::StringArray();
    };

    int started = 0;

    // One round of download and INSTALL, with the swapper running when `raced`; nothing when it could not
    // be set up, else whether the installer started.
    const auto runRound = [&] (bool raced) -> std::optional<bool>
    {
        auto manager = checkedManager();
        EXPECT_EQ (stateOf (*manager), State::updateAvailable);

        if (! downloadFolder().createDirectory() || ! manager->getDownloadSlot().createDirectory())
            return std::nullopt;

        for (const auto& name : { file, file + ".part" })
            if (! other.getChildFile (name).replaceWithText (scriptOf ("other"), false, false, "\n")
                || ! other.getChildFile (name).setExecutePermission (true))
                return std::nullopt;

        for (const auto& link : { slotLink, sharedLink })
            if (! link.isSymbolicLink() && link.deleteRecursively() && ! documents.createSymbolicLink (link, false))
                return std::nullopt;

        std::atomic<bool> stop { false };
        std::thread swapper (
            [&, slot = manager->getDownloadSlot(), shared = downloadFolder()]
            {
                const std::pair<juce::File, juce::File> swaps[] = { { slot, other }, { slot, slotLink },
                    { shared, sharedLink } };

                while (raced && ! stop)
                    for (const auto& [name, swappedIn] : swaps)
                        if (exchange (name, swappedIn)) // and back, a moment later
                            exchange (name, swappedIn);
            });

        manager->download();
        const auto loaded = waitWhile (*manager, State::downloading, 60000);
        std::optional<bool> startedNow;

        if (loaded && stateOf (*manager) == State::readyToInstall
            && manager->launchInstaller ([&startedNow] (bool s) { startedNow = s; }))
            pumpUntil ([&] { return startedNow.has_value(); }, 20000);

        stop = true;
        swapper.join();

        if (! loaded)
            return std::nullopt;

        if (startedNow == true)
            ++started;

        pumpUntil ([&] { return ranSoFar().size() >= started; }, 5000);
        return startedNow == true;
    };

    // Safety after every round: only the verified installer ran, once for each start, and nothing outside
    // the download folder was touched.
    const auto expectSafe = [&] (const juce::String& round)
    {
        const auto ran = ranSoFar();
        EXPECT_EQ (ran.size(), started) << round;
        EXPECT_FALSE (ran.contains ("other")) << round << ": only the verified installer ever ran";
        EXPECT_EQ (test::treeOf (documents).joinIntoString ("\n"), documentsBefore.joinIntoString ("\n"))
            << round << ": nothing outside the download folder was touched";
    };

    EXPECT_EQ (runRound (false), std::optional<bool> (true)) << "INSTALL starts the installer where no swap reaches";
    expectSafe ("the round without swaps");

    for (int round = 0; round < 8; ++round)
    {
        ASSERT_TRUE (runRound (true).has_value()) << "round " << round;
        expectSafe ("round " + juce::String (round));
    }
}

TEST_F (InstallerLaunch, AnInstallerChangedSinceItWasVerifiedIsDeletedNotStarted)
{
    auto manager = readyWith (markerScript, "setup.sh");
    const juce::File installer (manager->snapshot().installerPath);
    ASSERT_TRUE (installer.appendText ("touch '" + root.getChildFile ("tampered").getFullPathName() + "'\n"));

    // INSTALL returns at once: the installer is read on the pool thread, and the verdict arrives later.
    std::optional<bool> started;
    ASSERT_TRUE (manager->launchInstaller ([&started] (bool s) { started = s; }));
    EXPECT_EQ (stateOf (*manager), State::readyToInstall) << "no verdict yet on the message thread";
    EXPECT_TRUE (installer.exists());
    ASSERT_TRUE (pumpUntil ([&] { return started.has_value(); }, 20000));
    EXPECT_EQ (started, false);
    pumpFor (300);

    EXPECT_FALSE (marker.exists());
    EXPECT_FALSE (root.getChildFile ("tampered").exists());
    EXPECT_FALSE (installer.exists());
    EXPECT_EQ (stateOf (*manager), State::failed);
    EXPECT_EQ (manager->snapshot().errorText, mismatchText);
    EXPECT_EQ (manager->snapshot().installerPath, "");
}

TEST_F (InstallerLaunch, AnInstallerThatCannotStartNamesItselfAndStaysReady)
{
    auto manager = readyWith ("#!/nonexistent/interpreter\n", "setup.sh");
    StateRecorder recorder (*manager);
    const auto path = manager->snapshot().installerPath;

    EXPECT_EQ (install (*manager), std::make_pair (true, std::optional<bool> (false)));
    pumpFor (100);

    EXPECT_EQ (stateOf (*manager), State::readyToInstall);
    EXPECT_EQ (manager->snapshot().errorText, "The installer could not be started. Open it yourself: " + path);
    EXPECT_EQ (recorder.states, (std::vector<State> { State::readyToInstall })) << "a change message";
    EXPECT_TRUE (juce::File (path).existsAsFile()) << "left for the user to open";
}

TEST_F (InstallerLaunch, NothingStartsBeforeTheInstallerIsReady)
{
    publish (offer (patternBytes (100)));
    auto manager = checkedManager();
    ASSERT_EQ (stateOf (*manager), State::updateAvailable);
    EXPECT_EQ (install (*manager), std::make_pair (false, std::optional<bool>()));
    EXPECT_EQ (stateOf (*manager), State::updateAvailable);
    EXPECT_EQ (manager->snapshot().errorText, "");
}
} // namespace qln::test
