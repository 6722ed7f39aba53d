#include "SelfSignedServer.h"
#include "UpdateManagerProbe.h"
#include "UpdateTesting.h"
#include "platform/KnownFolders.h"
#include "setup/Engine.h"

#include "support/FileModes.h"
#include "support/ScopedVariable.h"
#include "support/StringPool.h"

#include <chrono>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

namespace qln::test
{
namespace
{
using State = UpdateManager::State;

// Every request of these tests goes to the loopback address, which the texts name.
const juce::String noConnectionText =
    "Could not check for updates: 127.0.0.1 cannot be reached. Check the internet connection.";
const juce::String serverTroubleText = "Could not check for updates right now. Try again later.";
const juce::String invalidText = "Could not check for updates (the update information is not valid).";
const juce::String refusedHopText =
    "Could not check for updates: 127.0.0.1 sent the request on to an address that is not allowed.";
const juce::String timedOutText = "Could not check for updates: 127.0.0.1 took too long to answer. Try again later.";
const juce::String cutShortText = "Could not check for updates: the answer from 127.0.0.1 broke off. Try again later.";
const juce::String certificateText = "Could not check for updates: the identity of 127.0.0.1 could not be verified.";

LoopbackServer::Response answer (int status, const juce::String& body = {})
{
    LoopbackServer::Response response;
    response.status = status;
    response.body = body.toStdString();
    return response;
}

/** The user's folders for one test: the home folder in `home`, XDG_CONFIG_HOME as given, and no record
    of an elevation, so the folders are this process's own user's. */
struct UserFolders
{
    UserFolders (const juce::File& homeFolder, const char* xdgConfigHome)
        : home ("HOME", homeFolder.getFullPathName().toRawUTF8())
        , configHome ("XDG_CONFIG_HOME", xdgConfigHome)
    {
    }

    const ScopedVariable home, configHome, pkexec { "PKEXEC_UID", nullptr }, sudo { "SUDO_UID", nullptr };
};

/** The state file's place below a user folder. */
juce::File stateFileBelow (const juce::File& folder) { return folder.getChildFile ("norvo/Quillon/updates.json"); }

class UpdateCheck : public UpdateTest
{
};
} // namespace

TEST_F (UpdateCheck, CheckTable)
{
    const auto installer = patternBytes (1000);
    const auto release = offer (installer);
    const TestSigner otherSigner;

    // A manifest under another key: same text, signature of the other signer.
    auto foreign = manifestFor (release);
    {
        const auto outer = juce::JSON::parse (foreign);
        const auto signature = otherSigner.sign (outer["signed"].toString());
        outer.getDynamicObject()->setProperty (
            "signature", juce::Base64::toBase64 (signature.data(), signature.size()));
        foreign = juce::JSON::toString (outer, false);
    }

    server.serve ("/valid.json", answer (200, manifestFor (release)));
    server.serve ("/empty.json", answer (200));
    server.serve ("/error.json", answer (500, "<html>busy</html>"));
    server.serve ("/html.json", answer (200, "<html>Not Found</html>"));
    server.serve ("/foreign.json", answer (200, foreign));
    server.serve (
        "/huge.json", answer (200, "{" + juce::String::repeatedString (" ", maxManifestBytes + 100000) + "}"));
    auto redirect = answer (302);
    redirect.location = "/valid.json";
    server.serve ("/moved.json", redirect);
    auto leaving = answer (302);
    leaving.location = "http://localhost:" + juce::String (server.port()) + "@127.0.0.1:" + juce::String (server.port())
                       + "/valid.json";
    server.serve ("/leaving.json", leaving);

    // Bodies that never end: only a 200 answer's body is read (up to the manifest cap); any other answer's
    // body ends after a little, with its status. A read that went on would run into the 30 s deadline,
    // beyond the wait of this table.
    server.serve ("/endless-error.json", endless (500));
    server.serve ("/endless-missing.json", endless (404));
    server.serve ("/endless-moved.json", endless (302, "/valid.json"));
    server.serve ("/endless.json", endless (200));

    auto cut = answer (200, manifestFor (release));
    cut.delivery = LoopbackServer::Delivery::closeEarly;
    cut.bytesBeforeClose = cut.body.size() / 2;
    server.serve ("/cut.json", cut);

    const SelfSignedServer untrusted;

    struct Case
    {
        const char* what;
        juce::String url;
        juce::String runningVersion;
        State state;
        juce::String error;
        bool offersRelease;
    };

    const Case cases[] = {
        { "newer offer", server.url ("/valid.json"), "1.1.0", State::updateAvailable, "", true },
        { "same version", server.url ("/valid.json"), "1.2.0", State::idle, "", true },
        { "running a newer version", server.url ("/valid.json"), "1.10.0", State::idle, "", true },
        { "redirected", server.url ("/moved.json"), "1.1.0", State::updateAvailable, "", true },
        { "redirected to plain http elsewhere", server.url ("/leaving.json"), "1.1.0", State::idle, refusedHopText,
            false },
        { "no release published (404)", server.url ("/missing.json"), "1.1.0", State::idle, "", false },
        { "empty body", server.url ("/empty.json"), "1.1.0", State::idle, serverTroubleText, false },
        { "server error", server.url ("/error.json"), "1.1.0", State::idle, serverTroubleText, false },
        { "not a manifest", server.url ("/html.json"), "1.1.0", State::idle, invalidText, false },
        { "signed by another key", server.url ("/foreign.json"), "1.1.0", State::idle, invalidText, false },
        { "body beyond the cap", server.url ("/huge.json"), "1.1.0", State::idle, invalidText, false },
        { "closed port", "http://127.0.0.1:" + juce::String (LoopbackServer::closedPort()) + "/latest.json", "1.1.0",
            State::idle, noConnectionText, false },
        { "endless body of a server error", server.url ("/endless-error.json"), "1.1.0", State::idle, serverTroubleText,
            false },
        { "endless body of a 404", server.url ("/endless-missing.json"), "1.1.0", State::idle, "", false },
        { "endless body of a redirect", server.url ("/endless-moved.json"), "1.1.0", State::updateAvailable, "", true },
        { "endless body of a 200", server.url ("/endless.json"), "1.1.0", State::idle, invalidText, false },
        { "manifest cut short", server.url ("/cut.json"), "1.1.0", State::idle, cutShortText, false },
        { "certificate nobody trusts", "https://127.0.0.1:" + juce::String (untrusted.port()) + "/latest.json", "1.1.0",
            State::idle, certificateText, false },
    };

    for (const auto& c : cases)
    {
        auto manager = makeManager (c.url, c.runningVersion);
        StateRecorder recorder (*manager);
        manager->checkAutomatically();
        EXPECT_EQ (stateOf (*manager), State::checking) << c.what;
        ASSERT_TRUE (waitWhile (*manager, State::checking)) << c.what;

        EXPECT_EQ (stateOf (*manager), c.state) << c.what;
        EXPECT_EQ (recorder.states, (std::vector<State> { State::checking, c.state })) << c.what;

        const auto now = manager->snapshot();
        EXPECT_EQ (now.errorText, c.error) << c.what;
        EXPECT_EQ (now.latest, c.offersRelease ? release : ReleaseInfo()) << c.what;
    }
}

// A server that sends the manifest slowly (200 bytes/s, above the low-speed floor of 100 bytes/s) or
// never answers at all holds the check only until its deadline, 30 s, here shortened.
TEST_F (UpdateCheck, ASlowOrSilentServerEndsTheCheckAtItsDeadline)
{
    EXPECT_EQ (UpdateManagerProbe::timingOf (*makeManager ({})), std::make_tuple (8000, 30000, 15000))
        << "the limits a real manager has";

    auto release = offer (patternBytes (10));
    release.notes = juce::String::repeatedString ("Faster LEARN. ", 100); // many seconds at 200 bytes/s
    auto trickled = answer (200, manifestFor (release));
    trickled.delivery = LoopbackServer::Delivery::trickle;
    trickled.trickleBytes = 20;
    trickled.trickleIntervalMs = 100;
    server.serve ("/trickled.json", trickled);

    auto silent = answer (200);
    silent.delivery = LoopbackServer::Delivery::stall;
    server.serve ("/silent.json", silent);

    constexpr int deadlineMs = 1500;

    for (const auto* path : { "/trickled.json", "/silent.json" })
    {
        auto manager = makeManager (server.url (path));
        UpdateManagerProbe::setTiming (*manager, -1, deadlineMs);
        const auto start = std::chrono::steady_clock::now();
        manager->checkAutomatically();
        ASSERT_TRUE (waitWhile (*manager, State::checking)) << path;
        const auto elapsedMs =
            std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();

        EXPECT_EQ (stateOf (*manager), State::idle) << path;
        EXPECT_EQ (manager->snapshot().errorText, timedOutText) << path;
        EXPECT_GE (elapsedMs, deadlineMs - 100) << path << ": not before the deadline";
    }

    EXPECT_LT (server.bodyBytesSent(), trickled.body.size()) << "the trickle was not waited out";
}

// A server that keeps its connections alive: the hop of a redirect to the same host goes over the
// connection the first answer came on, whose connect time is 0. A silent server there is still a server
// that took too long, not one that cannot be reached. Interim answers are no answer: sent slowly they
// take too long, sent fast without end they overflow the client's bound on an answer's head and break off.
TEST_F (UpdateCheck, ATimeoutOnAKeptAliveConnectionSaysItTookTooLong)
{
    server.keepConnectionsAlive();

    LoopbackServer::Response moved;
    moved.status = 302;
    moved.location = server.url ("/silent.json");
    server.serve ("/moved.json", moved);

    auto silent = answer (200);
    silent.delivery = LoopbackServer::Delivery::stall;
    server.serve ("/silent.json", silent);

    auto interim = answer (200);
    interim.delivery = LoopbackServer::Delivery::interimOnly;
    interim.trickleIntervalMs = 20;
    server.serve ("/interim.json", interim);
    interim.trickleIntervalMs = 0;
    server.serve ("/fast-interim.json", interim);

    const std::pair<const char*, juce::String> cases[] = {
        { "/moved.json", timedOutText },
        { "/interim.json", timedOutText },
        { "/fast-interim.json", cutShortText },
    };

    for (const auto& [path, error] : cases)
    {
        const auto connectionsBefore = server.connectionsAccepted();
        auto manager = makeManager (server.url (path));
        UpdateManagerProbe::setTiming (*manager, -1, 1500);
        manager->checkAutomatically();
        ASSERT_TRUE (waitWhile (*manager, State::checking)) << path;

        EXPECT_EQ (stateOf (*manager), State::idle) << path;
        EXPECT_EQ (manager->snapshot().errorText, error) << path;
        EXPECT_EQ (server.connectionsAccepted() - connectionsBefore, 1) << path << ": every hop on one connection";
    }
}

// A status line alone is no answer: a server that lets the rest of the head trickle on (or sends the check
// on and on, each redirect slowly) is ended by the deadline, and the text says that it took too long,
// whatever status line came first (a 404 included, which would otherwise end without a word). A head
// without end, sent fast, breaks off as it does for the installer.
TEST_F (UpdateCheck, AnAnswerEndedByItsDeadlineSaysItTookTooLong)
{
    server.serve ("/valid.json", answer (200, manifestFor (offer (patternBytes (10)))));

    // A deadline of 1.5 s: the chain's hops of 0.5 s reach it before the client's last hop.
    for (const auto& [what, response, error] :
        unfinishedHeads ("/valid.json", "/latest.json", timedOutText, cutShortText))
    {
        server.serve ("/latest.json", response);
        auto manager = makeManager (server.url ("/latest.json"));
        UpdateManagerProbe::setTiming (*manager, 1000, 1500);
        manager->checkAutomatically();
        ASSERT_TRUE (waitWhile (*manager, State::checking)) << what;

        EXPECT_EQ (stateOf (*manager), State::idle) << what;
        EXPECT_EQ (manager->snapshot().errorText, error) << what;
    }
}

// Requests to this machine never go to a proxy: the test server answers them itself, and they stay on
// the machine. Other hosts still go through the proxy the user set, and the hosts the user's own
// no_proxy names still bypass it.
TEST_F (UpdateCheck, LoopbackRequestsBypassAConfiguredProxy)
{
    publish (offer (patternBytes (10)));
    LoopbackServer proxy;
    const auto proxyUrl = proxy.url ({});
    const ScopedVariable httpProxy ("http_proxy", proxyUrl.toRawUTF8()),
        httpsProxy ("https_proxy", proxyUrl.toRawUTF8()), allProxy ("ALL_PROXY", proxyUrl.toRawUTF8()),
        noProxy ("no_proxy", nullptr), noProxyUpper ("NO_PROXY", nullptr);

    const auto loopback = checkedManager();
    EXPECT_EQ (stateOf (*loopback), State::updateAvailable);
    EXPECT_EQ (server.requestsFor ("/latest.json"), 1);
    EXPECT_TRUE (proxy.requests().empty()) << "the loopback request went to the proxy";

    const juce::String elsewhere ("http://updates.norvo.example/_updates/quillon/latest.json");
    const auto proxied = makeManager (elsewhere);
    proxied->checkAutomatically();
    ASSERT_TRUE (waitWhile (*proxied, State::checking));
    ASSERT_EQ (proxy.requests().size(), 1u) << "another host goes through the proxy";
    EXPECT_EQ (proxy.requests()[0].path, elsewhere);

    const ScopedVariable ownList ("no_proxy", "updates.norvo.example");
    const auto bypassing = makeManager (elsewhere);
    UpdateManagerProbe::setTiming (*bypassing, 2000, 3000); // it cannot be reached without the proxy
    bypassing->checkAutomatically();
    ASSERT_TRUE (waitWhile (*bypassing, State::checking));
    EXPECT_EQ (proxy.requests().size(), 1u) << "the user's own no_proxy still counts";
}

TEST_F (UpdateCheck, TheManifestRequestAsksPastCachesAndIsMadeOncePerManager)
{
    publish (offer (patternBytes (10)));
    auto manager = makeManager (server.url ("/latest.json"));

    manager->checkAutomatically();
    manager->checkAutomatically();
    ASSERT_TRUE (waitWhile (*manager, State::checking));
    manager->checkAutomatically();
    pumpFor (100);

    ASSERT_EQ (server.requestsFor ("/latest.json"), 1);
    EXPECT_EQ (server.requests()[0].headers["Cache-Control"], "no-cache");
    EXPECT_EQ (stateOf (*manager), State::updateAvailable);
}

TEST_F (UpdateCheck, ManifestAddressFromConfigEnvironmentOrBuiltIn)
{
    const juce::String builtIn ("https://updates.norvo.example/_updates/quillon/latest.json");

    struct Case
    {
        const char* what;
        const char* variable;
        juce::String expected;
    };
    // The variable keeps to the rule of an installer's address: https anywhere, plain http only to this
    // machine's loopback address (by number or by name) with a port; no user information, which plain
    // http would send in the clear.
    const Case cases[] = {
        { "not set", nullptr, builtIn },
        { "empty", "", builtIn },
        { "http to the loopback address", "http://127.0.0.1:9/latest.json", "http://127.0.0.1:9/latest.json" },
        { "http to localhost", "http://localhost:9/latest.json", "http://localhost:9/latest.json" },
        { "HTTP in capitals, used unchanged", "HTTP://127.0.0.1:9/x.json", "HTTP://127.0.0.1:9/x.json" },
        { "https elsewhere", "https://example.test/x.json", "https://example.test/x.json" },
        { "HTTPS in mixed case", "hTtPs://example.test/x.json", "hTtPs://example.test/x.json" },
        { "plain http elsewhere", "http://example.test:9/x.json", builtIn },
        { "another loopback number", "http://127.0.0.2:9/x.json", builtIn },
        { "this machine by another address", "http://192.168.1.10:9/x.json", builtIn },
        { "loopback in IPv6", "http://[::1]:9/x.json", builtIn },
        { "loopback without a port", "http://127.0.0.1/x.json", builtIn },
        { "user and password", "http://user:secret@127.0.0.1:9/x.json", builtIn },
        { "an empty user", "http://@127.0.0.1:9/x.json", builtIn },
        { "a user over https", "https://user@example.test/x.json", builtIn },
        { "another host behind user information", "http://127.0.0.1:9@example.test:9/x.json", builtIn },
        { "anything after the four letters", "hTtPx:whatever", builtIn },
        { "another scheme", "ftp://example.test/latest.json", builtIn },
        { "blank before the scheme", " http://127.0.0.1:9/", builtIn },
        { "too short", "htt", builtIn },
    };

    for (const auto& c : cases)
    {
        const ScopedVariable variable ("QLN_UPDATE_URL", c.variable);
        EXPECT_EQ (makeManager ({})->getManifestUrl(), c.expected) << c.what;
        EXPECT_EQ (makeManager ("http://127.0.0.1:1/own.json")->getManifestUrl(), "http://127.0.0.1:1/own.json")
            << c.what << ": the configured address wins";
    }

    // The variable in capitals reaches the server.
    publish (offer (patternBytes (10)));
    const ScopedVariable variable (
        "QLN_UPDATE_URL", server.url ("/latest.json").replace ("http://", "HTTP://").toRawUTF8());
    auto manager = makeManager ({});
    manager->checkAutomatically();
    ASSERT_TRUE (waitWhile (*manager, State::checking));
    EXPECT_EQ (stateOf (*manager), State::updateAvailable);
}

// The framework's pool names its threads "Pool"; the manager's first job renames its one thread.
TEST_F (UpdateCheck, ThePoolThreadCarriesTheUpdateName)
{
    const auto threadNames = []
    {
        juce::StringArray names;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            names.add (task.getChildFile ("comm").loadFileAsString().trim());
        return names;
    };

    auto manager = makeManager ({});
    EXPECT_TRUE (pumpUntil ([&] { return threadNames().contains ("norvo updates"); }, 5000));
    manager.reset();
    EXPECT_TRUE (pumpUntil ([&] { return ! threadNames().contains ("norvo updates"); }, 5000))
        << "the thread ends with the manager";
}

TEST (UpdateVersions, ComparisonTable)
{
    struct Case
    {
        const char* offered;
        const char* running;
        bool newer;
    };
    const Case cases[] = {
        { "1.10.0", "1.9.9", true }, // numbers, not texts
        { "1.1.0", "1.1.0", false },
        { "1.1.0.7", "1.1.0", false }, // a fourth field is ignored
        { "1.0.9", "1.1.0", false },
        { "2.0.0", "1.99.99", true },
        { "1.1.1", "1.1.0", true },
        { "1.1", "1.1.0", false }, // a missing field is 0
        { "1.1.0", "1.1", false },
        { "1.1.1", "1.1", true },
        { "1..1", "1.0.0", true },                                          // an empty field is 0
        { "01.02.03", "1.2.3", false },                                     // leading zeros
        { "1.2.3b", "1.2.3", false },                                       // only the leading digits count
        { "1.2.x", "1.2.0", false },                                        // no digits: 0
        { "99999999999999999999999.0.0", "9223372036854775807.0.0", true }, // beyond 64 bits
        { "", "0.0.0", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (UpdateManager::isNewerVersion (c.offered, c.running), c.newer)
            << c.offered << " against " << c.running;
}

TEST_F (UpdateCheck, SkippedVersionIsWrittenWithCrLfAndReadBack)
{
    publish (offer (patternBytes (10)));
    auto manager = checkedManager();
    ASSERT_EQ (stateOf (*manager), State::updateAvailable);
    EXPECT_EQ (manager->getSkippedVersion(), "") << "no file yet";

    manager->writeSkippedVersion();

    juce::MemoryBlock written;
    ASSERT_TRUE (stateFile().loadFileAsData (written));
    EXPECT_EQ (written.toString(), "{\r\n  \"skippedUpdate\": \"1.2.0\"\r\n}");
    EXPECT_EQ (manager->getSkippedVersion(), "1.2.0");
    EXPECT_EQ (stateFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "no temporary file left beside it";

    // A new manager (a new process, in effect) finds the skipped version.
    EXPECT_EQ (makeManager ({})->getSkippedVersion(), "1.2.0");
}

TEST_F (UpdateCheck, StateFileTable)
{
    struct Case
    {
        const char* what;
        juce::String content;
        juce::String skipped;
    };
    const Case cases[] = {
        { "other members too", "{ \"remindLater\": true, \"skippedUpdate\": \"1.3.0\", \"x\": [1] }", "1.3.0" },
        { "an integer beyond 64 bits beside it", "{ \"n\": 18446744073709551617, \"skippedUpdate\": \"1.3.1\" }",
            "1.3.1" },
        { "a long exponent beside it", "{ \"n\": 1e9999999999, \"skippedUpdate\": \"1.3.2\" }", "" },
        { "ending in a minus sign", "{ \"skippedUpdate\": \"1.3.3\", \"n\": -", "" },
        { "200,000 '['", "{ \"skippedUpdate\": \"1.3.4\", \"n\": " + juce::String::repeatedString ("[", 200000), "" },
        { "the member twice", "{ \"skippedUpdate\": \"1.3.5\", \"skippedUpdate\": \"9.9.9\" }", "" },
        { "LF line ends", "{\n\"skippedUpdate\": \"1.4.0\"\n}\n", "1.4.0" },
        { "a JSON array", "[ \"1.3.0\" ]", "" },
        { "plain text", "1.3.0", "" },
        { "broken JSON", "{ \"skippedUpdate\": ", "" },
        { "no member", "{ \"other\": 1 }", "" },
        { "empty file", "", "" },
    };

    auto manager = makeManager ({});

    for (const auto& c : cases)
    {
        ASSERT_TRUE (stateFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (stateFile().replaceWithText (c.content));
        EXPECT_EQ (manager->getSkippedVersion(), c.skipped) << c.what;
    }

    ASSERT_TRUE (stateFile().deleteFile());
    EXPECT_EQ (manager->getSkippedVersion(), "") << "missing file";
}

// Members of other names, nested ones too, are dropped unread: the skipped version still counts, and no
// name of the file is left in the framework's pool.
TEST_F (UpdateCheck, StateFileKeysOfOtherNamesAreDroppedAndNeverPooled)
{
    const auto fresh = stringpool::freshNames (80);
    juce::String content ("{ ");

    for (std::size_t i = 0; i < 60; ++i)
        content << "\"" << fresh[i] << "\": " << (int) i << ", ";

    content << "\"nested\": { ";
    for (std::size_t i = 60; i < fresh.size(); ++i)
        content << "\"" << fresh[i] << "\": [ { \"skippedUpdate\": \"9.9.9\" } ], ";
    content << "\"last\": 0 }, \"skippedUpdate\": \"1.5.0\" }";

    ASSERT_TRUE (stateFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (stateFile().replaceWithText (content));

    stringpool::holdCollection();
    EXPECT_EQ (makeManager ({})->getSkippedVersion(), "1.5.0");
    EXPECT_EQ (stringpool::pooledOf (fresh), std::vector<std::string>());
}

TEST_F (UpdateCheck, DefaultStateFileIsTheUserDataFileTheSetupClears)
{
    const ScopedVariable cache ("XDG_CACHE_HOME", nullptr);
    const UpdateManager manager (UpdateManager::Config { {}, signer.publicKeyText(), "1.1.0", {}, {} });
    const auto file = manager.getStateFile();
    EXPECT_EQ (file.getFileName(), "updates.json");
    EXPECT_EQ (file.getParentDirectory().getFileName(), "Quillon");
    EXPECT_EQ (file.getParentDirectory().getParentDirectory().getFileName(), "norvo");
    EXPECT_EQ (manager.getDownloadFolder().getFileName(), "norvo Quillon update");
    EXPECT_EQ (manager.getDownloadFolder().getParentDirectory().getFileName(), "norvo");
    EXPECT_FALSE (manager.getDownloadFolder().isAChildOf (juce::File ("/tmp"))) << "not a shared temporary folder";
}

// One rule for the product's per-user folder: the framework's user folder (where its standalone wrapper
// keeps its settings and the presets live), whatever XDG_CONFIG_HOME says; the setup's reset looks in
// the same place.
TEST_F (UpdateCheck, TheStateFileLivesInTheUsersFolderThatTheSetupClears)
{
    const auto home = root.getChildFile ("home");
    const auto elsewhere = root.getChildFile ("xdg config");
    const auto inHome = home.getChildFile (".config");
    const auto elsewherePath = elsewhere.getFullPathName(), inHomePath = inHome.getFullPathName();

    const std::pair<const char*, juce::String> cases[] = {
        { nullptr, "unset" },
        { "", "empty" },
        { "relative/config", "relative" },
        { elsewherePath.toRawUTF8(), "another folder" },
        { inHomePath.toRawUTF8(), "the folder in the home folder" },
    };

    for (const auto& [value, what] : cases)
    {
        const UserFolders folders (home, value);
        const UpdateManager manager (UpdateManager::Config { {}, signer.publicKeyText(), "1.1.0", {}, {} });

        EXPECT_EQ (KnownFolders::userApplicationData(), inHome) << what;
        EXPECT_EQ (manager.getStateFile(), stateFileBelow (inHome)) << what;
        EXPECT_EQ (setup::Engine().userDataDir().getChildFile ("updates.json"), manager.getStateFile()) << what;
    }
}

// A base folder given as a relative path (HOME, XDG_CACHE_HOME, XDG_CONFIG_HOME) is ignored, never taken
// below the folder the host happens to work in: the download folder and the state files are the account's.
TEST_F (UpdateCheck, RelativeBaseFoldersAreIgnored)
{
    const ScopedVariable home ("HOME", "relative home"), cache ("XDG_CACHE_HOME", "relative cache"),
        config ("XDG_CONFIG_HOME", "./relative config"), pkexec ("PKEXEC_UID", nullptr), sudo ("SUDO_UID", nullptr);
    const juce::File accountHome (Elevation::homeFolderOf ((int) ::getuid()));
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (root.setAsCurrentWorkingDirectory());

    const UpdateManager manager (UpdateManager::Config { {}, signer.publicKeyText(), "1.1.0", {}, {} });

    EXPECT_EQ (manager.getDownloadFolder().getFullPathName(),
        accountHome.getChildFile (".cache/norvo/norvo Quillon update").getFullPathName());
    EXPECT_EQ (manager.getStateFile().getFullPathName(),
        stateFileBelow (accountHome.getChildFile (".config")).getFullPathName());
    EXPECT_EQ (KnownFolders::xdgConfigHome().getFullPathName(), accountHome.getChildFile (".config").getFullPathName())
        << "the earlier build's state file is looked for there";
    EXPECT_EQ (setup::Engine().userDataDir().getChildFile ("updates.json"), manager.getStateFile());
    EXPECT_TRUE (workingFolder.setAsCurrentWorkingDirectory());
}

TEST_F (UpdateCheck, TheSetupsResetRemovesTheSkipTheClientWrote)
{
    publish (offer (patternBytes (10)));
    const auto home = root.getChildFile ("home");
    const auto elsewhere = root.getChildFile ("xdg config");
    const UserFolders folders (home, elsewhere.getFullPathName().toRawUTF8());

    UpdateManager manager ({ server.url ("/latest.json"), signer.publicKeyText(), "1.1.0", downloadFolder(), {} });
    manager.checkAutomatically();
    ASSERT_TRUE (waitWhile (manager, State::checking));
    manager.writeSkippedVersion();

    const auto written = stateFileBelow (home.getChildFile (".config"));
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_FALSE (elsewhere.exists()) << "nothing where XDG_CONFIG_HOME points";

    EXPECT_EQ (setup::Engine().reset (false, true), "");
    EXPECT_FALSE (written.exists());
}

// A skip that an earlier build kept where XDG_CONFIG_HOME pointed is still read, and moves to the user's
// folder on the way, so the setup's reset removes it for good; when the user's folder holds one already,
// that one counts and the earlier one goes.
TEST_F (UpdateCheck, AStateFileOfAnEarlierBuildIsCarriedOverForTheReset)
{
    const auto home = root.getChildFile ("home");
    const auto elsewhere = root.getChildFile ("xdg config");
    const UserFolders folders (home, elsewhere.getFullPathName().toRawUTF8());
    const auto earlier = stateFileBelow (elsewhere);
    const auto current = stateFileBelow (home.getChildFile (".config"));
    const auto skipping = [] (const char* version)
    { return juce::String ("{ \"skippedUpdate\": \"") + version + "\" }"; };
    const auto read = [&] {
        return UpdateManager ({ {}, signer.publicKeyText(), "1.1.0", {}, {} }).getSkippedVersion();
    };

    // The new file allows no more than a state file written afresh: a skip that other users could rewrite
    // at the old place (and so hide offers) is the user's alone at the new one; a narrower file stays so.
    const std::pair<int, int> modes[] = { { 0666, 0644 }, { 0600, 0600 }, { 0660, 0640 } };

    for (const auto& [before, after] : modes)
    {
        ASSERT_TRUE (earlier.getParentDirectory().createDirectory());
        ASSERT_TRUE (earlier.replaceWithText (skipping ("1.3.0")));
        ASSERT_EQ (::chmod (earlier.getFullPathName().toRawUTF8(), (mode_t) before), 0);
        current.deleteFile();

        EXPECT_EQ (read(), "1.3.0");
        EXPECT_FALSE (earlier.exists());
        EXPECT_EQ (current.loadFileAsString(), skipping ("1.3.0"));
        EXPECT_EQ (modeOf (current), after) << "carried over from " << std::oct << before;
    }

    EXPECT_EQ (setup::Engine().reset (false, true), "");
    EXPECT_EQ (read(), "") << "the reset removed the skip";

    ASSERT_TRUE (earlier.replaceWithText (skipping ("1.3.0")));
    ASSERT_TRUE (current.replaceWithText (skipping ("1.4.0")));
    EXPECT_EQ (read(), "1.4.0");
    EXPECT_FALSE (earlier.exists());
}

// What the earlier build's place may hold besides a state file: a pipe no one writes to, a link to an
// endless device, a file far beyond any state file, another user's file; or the new place holds a
// folder. Each read returns at once with no skip, and both places stay as they were.
TEST_F (UpdateCheck, AnEarlierStateFileThatIsNoSmallFileOfTheUsersOwnIsLeftAlone)
{
    const juce::String skipping ("{ \"skippedUpdate\": \"1.3.0\" }");
    constexpr int otherUser = 65534;

    struct Case
    {
        const char* what;
        std::function<void (const juce::File& earlier, const juce::File& current)> make;
    };

    const Case cases[] = {
        { "a pipe", [] (const juce::File& earlier, const juce::File&)
            { ASSERT_EQ (::mkfifo (earlier.getFullPathName().toRawUTF8(), 0600), 0); } },
        { "a link to an endless device",
            [] (const juce::File& earlier, const juce::File&) { link (earlier, juce::File ("/dev/zero")); } },
        { "a file of 512 MiB",
            [&] (const juce::File& earlier, const juce::File&)
            {
                ASSERT_TRUE (earlier.replaceWithText (skipping));
                ASSERT_EQ (::truncate (earlier.getFullPathName().toRawUTF8(), (off_t) 512 << 20), 0); // sparse
            } },
        { "another user's file",
            [&] (const juce::File& earlier, const juce::File&)
            {
                ASSERT_TRUE (earlier.replaceWithText (skipping));
                ASSERT_EQ (::chown (earlier.getFullPathName().toRawUTF8(), otherUser, otherUser), 0)
                    << "needs root, as the test suite runs";
            } },
        { "a folder at the new name",
            [&] (const juce::File& earlier, const juce::File& current)
            {
                ASSERT_TRUE (earlier.replaceWithText (skipping));
                ASSERT_TRUE (current.createDirectory());
            } },
    };

    // Every entry of both places, hidden ones too, as lstat sees it.
    const auto picture = [] (const juce::File& earlier, const juce::File& current)
    {
        juce::StringArray entries;

        for (const auto& folder : { earlier.getParentDirectory(), current.getParentDirectory() })
            for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            {
                struct stat info
                {
                };
                ::lstat (entry.getFullPathName().toRawUTF8(), &info);
                entries.add (entry.getFullPathName() + " " + juce::String::toHexString ((int) info.st_mode) + " "
                             + juce::String ((juce::int64) info.st_size) + " " + juce::String ((int) info.st_uid) + " "
                             + juce::String ((juce::int64) info.st_ino));
            }

        entries.sort (false);
        return entries;
    };

    for (const auto& c : cases)
    {
        const auto place = root.getChildFile (c.what);
        const auto home = place.getChildFile ("home");
        const auto elsewhere = place.getChildFile ("xdg config");
        const UserFolders folders (home, elsewhere.getFullPathName().toRawUTF8());
        const auto earlier = stateFileBelow (elsewhere);
        const auto current = stateFileBelow (home.getChildFile (".config"));
        ASSERT_TRUE (earlier.getParentDirectory().createDirectory());
        ASSERT_TRUE (current.getParentDirectory().createDirectory());
        c.make (earlier, current);
        const auto before = picture (earlier, current);

        EXPECT_EQ (UpdateManager ({ {}, signer.publicKeyText(), "1.1.0", {}, {} }).getSkippedVersion(), "") << c.what;
        EXPECT_EQ (picture (earlier, current), before) << c.what;
    }
}

TEST_F (UpdateCheck, ASkipThatCannotBeWrittenStillCountsForTheSession)
{
    publish (offer (patternBytes (1000)));
    const auto blocked = root.getChildFile ("not a folder");
    ASSERT_TRUE (blocked.replaceWithText ("a file where the state file's folder would be"));
    const auto config = [&]
    {
        return UpdateManager::Config { server.url ("/latest.json"), signer.publicKeyText(), "1.1.0", downloadFolder(),
            blocked.getChildFile ("updates.json") };
    };

    {
        UpdateManager manager (config());
        manager.checkAutomatically();
        ASSERT_TRUE (waitWhile (manager, State::checking));
        manager.writeSkippedVersion();
        EXPECT_FALSE (manager.getStateFile().exists()) << "the write failed";
        EXPECT_EQ (manager.getSkippedVersion(), "1.2.0");
    }

    // Every instance closed and one opened again: the offer stays skipped for the rest of the process.
    const UpdateManager next (config());
    EXPECT_EQ (next.getSkippedVersion(), "1.2.0");
}

TEST_F (UpdateCheck, SharedManagerLivesAsLongAsItsHolders)
{
    // The built-in configuration, pointed at the test server through the environment.
    publish (offer (patternBytes (10)));
    const ScopedVariable variable ("QLN_UPDATE_URL", server.url ("/latest.json").toRawUTF8());

    std::weak_ptr<UpdateManager> first;
    {
        auto a = sharedUpdateManager();
        auto b = sharedUpdateManager();
        ASSERT_NE (a, nullptr);
        EXPECT_EQ (a, b);
        first = a;

        a->checkAutomatically();
        b->checkAutomatically();
        ASSERT_TRUE (waitWhile (*a, State::checking));
        EXPECT_EQ (server.requestsFor ("/latest.json"), 1) << "one check for both holders";
        EXPECT_EQ (stateOf (*a), State::idle) << "the test key is not the built-in release key";
        EXPECT_EQ (a->config.currentVersion, "1.1.0");
    }

    EXPECT_TRUE (first.expired()) << "the last holder destroyed it";

    auto fresh = sharedUpdateManager();
    EXPECT_FALSE (UpdateManagerProbe::hasCheckedAutomatically (*fresh));
    fresh->checkAutomatically();
    ASSERT_TRUE (waitWhile (*fresh, State::checking));
    EXPECT_EQ (server.requestsFor ("/latest.json"), 2) << "a new manager checks again";
}

TEST_F (UpdateCheck, DestroyingDuringAStalledCheckReturnsPromptlyAndDropsTheResult)
{
    LoopbackServer::Response stalled;
    stalled.delivery = LoopbackServer::Delivery::stall;
    server.serve ("/stalled.json", stalled);

    auto manager = makeManager (server.url ("/stalled.json"));
    auto recorder = std::make_unique<StateRecorder> (*manager);
    manager->checkAutomatically();
    ASSERT_TRUE (pumpUntil ([&] { return server.requestsFor ("/stalled.json") == 1; }, 5000));
    pumpFor (100);

    const auto start = std::chrono::steady_clock::now();
    recorder.reset();
    manager.reset();
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();

    // The server never answers: a job that waited for it would hold the destructor for its whole 4000 ms
    // limit. The destructor wakes the transfer, which ends at once; the bound only guards against that wait.
    EXPECT_LT (elapsedMs, 3900);

    // A result the job may still have posted finds no manager.
    pumpFor (300);
}
} // namespace qln::test
