#include "UpdateTesting.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>

// The framework's platform message dispatch (declared in its Linux messaging code). The modal
// runDispatchLoopUntil is compiled out (JUCE_MODAL_LOOPS_PERMITTED=0), so the tests pump the loop with
// the function it is built on.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace qln::test
{
namespace
{
/** The framework's message manager for the whole run, on the thread that runs the tests, which is
    therefore the message thread of every manager they make. */
class JuceEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { runtime = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { runtime.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> runtime;
};

[[maybe_unused]] auto* const juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

/** An answer with `status` (and `location`) whose head comes one line every 100 ms after its status line:
    `lines` of them and then the rest, or without end when `lines` is 0. */
LoopbackServer::Response slowHead (int status, int lines = 0, const juce::String& location = {})
{
    LoopbackServer::Response response;
    response.status = status;
    response.location = location;
    response.delivery = LoopbackServer::Delivery::slowHead;
    response.headLines = lines;
    response.trickleIntervalMs = 100;
    return response;
}
} // namespace

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
        {
            // A busy machine can use up the time before the first message: what is queued still counts.
            for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
            {
            }
            return condition();
        }

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

void pumpFor (int milliseconds)
{
    pumpUntil ([] { return false; }, milliseconds);
}

juce::MemoryBlock patternBytes (std::size_t size)
{
    juce::MemoryBlock bytes (size);
    juce::Random random (20261214);
    auto* data = static_cast<char*> (bytes.getData());

    for (std::size_t i = 0; i < size; i += sizeof (juce::int64))
    {
        const auto word = random.nextInt64();
        std::memcpy (data + i, &word, juce::jmin (sizeof (word), size - i));
    }

    return bytes;
}

UpdateManager::State stateOf (const UpdateManager& manager) { return manager.snapshot().state; }

LoopbackServer::Response endless (int status, const juce::String& location)
{
    LoopbackServer::Response response;
    response.status = status;
    response.location = location;
    response.delivery = LoopbackServer::Delivery::endless;
    return response;
}

std::vector<UnfinishedHead> unfinishedHeads (const juce::String& movedTo, const juce::String& chainPath,
    const juce::String& tookTooLong, const juce::String& brokeOff)
{
    auto endless = slowHead (200);
    endless.trickleIntervalMs = 0;

    return {
        { "404, then a trickling head", slowHead (404), tookTooLong },
        { "500, then a trickling head", slowHead (500), tookTooLong },
        { "206, then a trickling head", slowHead (206), tookTooLong },
        { "302, then a trickling head", slowHead (302, 0, movedTo), tookTooLong },
        { "a chain of slow redirects", slowHead (302, 5, chainPath), tookTooLong },
        { "a head without end", endless, brokeOff },
    };
}

StateRecorder::StateRecorder (UpdateManager& managerToWatch)
    : manager (managerToWatch)
{
    manager.addChangeListener (this);
}

StateRecorder::~StateRecorder() { manager.removeChangeListener (this); }

void StateRecorder::changeListenerCallback (juce::ChangeBroadcaster*) { states.push_back (stateOf (manager)); }

UpdateTest::UpdateTest() { root.createDirectory(); }

UpdateTest::~UpdateTest() { root.deleteRecursively(); }

ReleaseInfo UpdateTest::offer (const juce::MemoryBlock& installer, const juce::String& file) const
{
    return { "1.2.0", "2026-12-01T09:00:00Z", "Faster LEARN.", file, server.url ("/setup"), sha256Hex (installer),
        (juce::int64) installer.getSize() };
}

juce::String UpdateTest::manifestFor (const ReleaseInfo& release) const { return signedManifest (signer, release); }

void UpdateTest::publish (const ReleaseInfo& release)
{
    LoopbackServer::Response response;
    response.body = manifestFor (release).toStdString();
    server.serve ("/latest.json", response);
}

std::unique_ptr<UpdateManager> UpdateTest::makeManager (const juce::String& manifestUrl, const juce::String& version)
{
    return std::make_unique<UpdateManager> (
        UpdateManager::Config { manifestUrl, signer.publicKeyText(), version, downloadFolder(), stateFile() });
}

std::unique_ptr<UpdateManager> UpdateTest::checkedManager (const juce::String& version)
{
    auto manager = makeManager (server.url ("/latest.json"), version);
    manager->checkAutomatically();
    EXPECT_TRUE (waitWhile (*manager, UpdateManager::State::checking));
    return manager;
}

std::unique_ptr<UpdateManager> UpdateTest::offering (const ReleaseInfo& release)
{
    publish (release);
    auto manager = checkedManager();
    EXPECT_EQ (stateOf (*manager), UpdateManager::State::updateAvailable);
    return manager;
}

bool UpdateTest::waitWhile (const UpdateManager& manager, UpdateManager::State state, int timeoutMs)
{
    // The state changes on the message thread; the change message that announces it follows.
    const auto left = pumpUntil ([&] { return stateOf (manager) != state; }, timeoutMs);
    pumpFor (20);
    return left;
}
} // namespace qln::test
