#include "UpdateTesting.h"

#include "support/StringPool.h"

#include <chrono>
#include <cstdlib>

namespace qln::test
{
namespace
{
using State = UpdateManager::State;

const juce::String noConnectionText =
    "Could not check for updates: updates.norvo.example cannot be reached. Check the internet connection.";
const juce::String serverTroubleText = "Could not check for updates right now. Try again later.";
const juce::String invalidText = "Could not check for updates (the update information is not valid).";

/** Sets an environment variable for one scope and restores what was there. */
class ScopedVariable
{
public:
    ScopedVariable (const char* nameToSet, const char* value)
        : name (nameToSet)
    {
        if (const auto* old = std::getenv (name))
            previous = old;
        value != nullptr ? ::setenv (name, value, 1) : ::unsetenv (name);
    }

    ~ScopedVariable() { previous.has_value() ? ::setenv (name, previous->c_str(), 1) : ::unsetenv (name); }

private:
    const char* name;
    std::optional<std::string> previous;
};

LoopbackServer::Response answer (int status, const juce::String& body = {})
{
    LoopbackServer::Response response;
    response.status = status;
    response.body = body.toStdString();
    return response;
}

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
        { "redirected to plain http elsewhere", server.url ("/leaving.json"), "1.1.0", State::idle, noConnectionText,
            false },
        { "no release published (404)", server.url ("/missing.json"), "1.1.0", State::idle, "", false },
        { "empty body", server.url ("/empty.json"), "1.1.0", State::idle, serverTroubleText, false },
        { "server error", server.url ("/error.json"), "1.1.0", State::idle, serverTroubleText, false },
        { "not a manifest", server.url ("/html.json"), "1.1.0", State::idle, invalidText, false },
        { "signed by another key", server.url ("/foreign.json"), "1.1.0", State::idle, invalidText, false },
        { "body beyond the cap", server.url ("/huge.json"), "1.1.0", State::idle, invalidText, false },
        { "closed port", "http://127.0.0.1:" + juce::String (LoopbackServer::closedPort()) + "/latest.json", "1.1.0",
            State::idle, noConnectionText, false },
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
    const Case cases[] = {
        { "not set", nullptr, builtIn },
        { "empty", "", builtIn },
        { "http", "http://127.0.0.1:9/latest.json", "http://127.0.0.1:9/latest.json" },
        { "HTTP in capitals, used unchanged", "HTTP://Example.test/x.json", "HTTP://Example.test/x.json" },
        { "mixed case, anything after the four letters", "hTtPx:whatever", "hTtPx:whatever" },
        { "another scheme", "ftp://example.test/latest.json", builtIn },
        { "blank before the scheme", " http://example.test/", builtIn },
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

TEST_F (UpdateCheck, DefaultStateFileFollowsXdgConfigHome)
{
    const auto configured = root.getChildFile ("xdg config");
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    const auto below = [] (const juce::File& folder) { return folder.getChildFile ("norvo/Quillon/updates.json"); };

    const std::pair<const char*, juce::File> cases[] = {
        { configured.getFullPathName().toRawUTF8(), below (configured) },
        { "relative/config", below (home) },
        { nullptr, below (home) },
    };

    for (const auto& [value, expected] : cases)
    {
        const ScopedVariable variable ("XDG_CONFIG_HOME", value);
        const UpdateManager manager (UpdateManager::Config { {}, signer.publicKeyText(), "1.1.0", {}, {} });
        EXPECT_EQ (manager.getStateFile(), expected) << (value != nullptr ? value : "unset");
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
    EXPECT_FALSE (fresh->autoCheckDone);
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
