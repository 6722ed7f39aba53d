#pragma once

#include "LoopbackServer.h"
#include "TestManifest.h"
#include "TestSigner.h"
#include "update/UpdateManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace qln::test
{
/** Runs the message loop until `condition` holds or `timeoutMs` passed; false on the timeout. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs);

/** Runs the message loop for `milliseconds`. */
void pumpFor (int milliseconds);

/** `size` bytes of a fixed pseudo-random pattern. */
juce::MemoryBlock patternBytes (std::size_t size);

UpdateManager::State stateOf (const UpdateManager& manager);

/** An answer with `status` (and `location`, when given) whose body never ends. */
LoopbackServer::Response endless (int status, const juce::String& location = {});

/** An answer whose head never comes whole, the text the client should give for it, and a name for it. */
struct UnfinishedHead
{
    juce::String what;
    LoopbackServer::Response response;
    juce::String error;
};

/** Status lines (404, 500, 206, 302 to `movedTo`) whose heads trickle on without end, and a chain of
    redirects to `chainPath` that each take 0.5 s, all with `tookTooLong`; a status line of 200 whose
    header lines come without end, as fast as the client reads, with `brokeOff`. */
std::vector<UnfinishedHead> unfinishedHeads (const juce::String& movedTo, const juce::String& chainPath,
    const juce::String& tookTooLong, const juce::String& brokeOff);

/** Every state change a manager announced, in order, read on the message thread. */
class StateRecorder final : public juce::ChangeListener
{
public:
    explicit StateRecorder (UpdateManager& managerToWatch);
    ~StateRecorder() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    std::vector<UpdateManager::State> states;

private:
    UpdateManager& manager;
};

/** A loopback update service, a signing key, and managers set up against them with folders of their own. */
class UpdateTest : public ::testing::Test
{
protected:
    UpdateTest();
    ~UpdateTest() override;

    /** The release the manifest offers: version 1.2.0 of an installer served at /setup by the server. */
    ReleaseInfo offer (
        const juce::MemoryBlock& installer, const juce::String& file = "norvo Quillon Setup 1.2.0.exe") const;

    /** The signed manifest text for `release`, in the "releases" layout. */
    juce::String manifestFor (const ReleaseInfo& release) const;

    /** Serves the manifest for `release` at /latest.json. */
    void publish (const ReleaseInfo& release);

    std::unique_ptr<UpdateManager> makeManager (const juce::String& manifestUrl, const juce::String& version = "1.1.0");

    /** A manager whose check of the published manifest has ended (any state). */
    std::unique_ptr<UpdateManager> checkedManager (const juce::String& version = "1.1.0");

    /** A manager that offers `release`: published, and checked into updateAvailable. */
    std::unique_ptr<UpdateManager> offering (const ReleaseInfo& release);

    /** Waits until the manager leaves `state`; false after `timeoutMs`. */
    static bool waitWhile (const UpdateManager& manager, UpdateManager::State state, int timeoutMs = 20000);

    juce::File downloadFolder() const { return root.getChildFile ("download"); }
    juce::File stateFile() const { return root.getChildFile ("config").getChildFile ("updates.json"); }

    const juce::File root = juce::File::createTempFile ("update-test");
    LoopbackServer server;
    TestSigner signer;
};
} // namespace qln::test
