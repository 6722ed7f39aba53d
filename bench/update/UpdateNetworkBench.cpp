// The update client's network figures, in a program of its own because each one is a message loop
// waiting for real transfers rather than a repeated call:
//
//   qln_update_bench cancel                      how long a cancel takes to change the state, and how long
//                                                the message thread waits when the manager goes during a
//                                                stalled check (20 runs each against a server that never
//                                                answers; every run and the largest are printed)
//   qln_update_bench download <url> <file>       one download through a manager of the installer `file`
//                                                served at `url`: seconds to "ready to install", seconds
//                                                until the last byte was in, and the growth of the peak
//                                                resident memory (update-vs-curl.sh runs it beside curl)

#include "update/LoopbackServer.h"
#include "update/TestManifest.h"
#include "update/TestSigner.h"
#include "update/UpdateManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using Clock = std::chrono::steady_clock;
using qln::UpdateManager;
using State = UpdateManager::State;
constexpr int runs = 20;

bool pumpUntil (const std::function<bool()>& condition, double timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (0);
    }

    return true;
}

State stateOf (const UpdateManager& manager) { return manager.snapshot().state; }

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** A loopback service offering `release`, and managers checked against it with folders below `root`. */
struct Service
{
    explicit Service (const juce::File& rootToUse)
        : root (rootToUse)
    {
        root.createDirectory();
    }
    ~Service() { root.deleteRecursively(); }

    void publish (const qln::ReleaseInfo& release)
    {
        qln::test::LoopbackServer::Response response;
        response.body = qln::test::signedManifest (signer, release).toStdString();
        server.serve ("/latest.json", response);
    }

    std::unique_ptr<UpdateManager> manager (const juce::String& manifestPath)
    {
        return std::make_unique<UpdateManager> (UpdateManager::Config { server.url (manifestPath),
            signer.publicKeyText(), "1.1.0", root.getChildFile ("download"), root.getChildFile ("updates.json") });
    }

    std::unique_ptr<UpdateManager> offering()
    {
        auto m = manager ("/latest.json");
        m->checkAutomatically();
        pumpUntil ([&] { return stateOf (*m) != State::checking; }, 20000);
        return stateOf (*m) == State::updateAvailable ? std::move (m) : nullptr;
    }

    juce::File root;
    qln::test::LoopbackServer server;
    qln::TestSigner signer;
};

void printRuns (const char* what, const std::vector<double>& values)
{
    std::printf ("%s (ms):", what);
    double largest = 0.0;

    for (const auto v : values)
    {
        std::printf (" %.2f", v);
        largest = juce::jmax (largest, v);
    }

    std::printf ("\n%s, largest of %d: %.2f ms\n", what, (int) values.size(), largest);
}

int benchCancel()
{
    Service service (juce::File::createTempFile ("update-bench"));
    qln::test::LoopbackServer::Response stalled;
    stalled.delivery = qln::test::LoopbackServer::Delivery::stall;
    service.server.serve ("/setup", stalled);
    service.server.serve ("/stalled.json", stalled);
    service.publish ({ "1.2.0", "2026-12-01", "", "setup.exe", service.server.url ("/setup"),
        juce::String::repeatedString ("0", 64), 1000 });

    auto manager = service.offering();

    if (manager == nullptr)
        return 1;

    std::vector<double> cancels, closes;

    for (int i = 1; i <= runs; ++i)
    {
        manager->download();
        pumpUntil ([&] { return service.server.requestsFor ("/setup") == i; }, 10000);
        juce::Thread::sleep (50); // the request sits in its wait

        const auto start = Clock::now();
        manager->cancelDownload();
        pumpUntil ([&] { return stateOf (*manager) != State::downloading; }, 60000);
        cancels.push_back (millisecondsSince (start));
    }

    for (int i = 1; i <= runs; ++i)
    {
        auto checking = service.manager ("/stalled.json");
        checking->checkAutomatically();
        pumpUntil ([&] { return service.server.requestsFor ("/stalled.json") == i; }, 10000);
        juce::Thread::sleep (50);

        const auto start = Clock::now();
        checking.reset();
        closes.push_back (millisecondsSince (start));
    }

    printRuns ("cancel to state change", cancels);
    printRuns ("message-thread wait when the manager goes during a stalled check", closes);
    return 0;
}

long peakResidentKiB()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int benchDownload (const juce::String& url, const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return 1;

    const auto digest = qln::test::sha256Hex (bytes);
    const auto size = (juce::int64) bytes.getSize();
    bytes.reset(); // not counted in the peak below

    Service service (juce::File::createTempFile ("update-bench"));
    service.publish ({ "1.2.0", "2026-12-01", "", "setup.exe", url, digest, size });
    auto manager = service.offering();

    if (manager == nullptr)
        return 1;

    const auto peakBefore = peakResidentKiB();
    const auto start = Clock::now();
    manager->download();
    double transferSeconds = 0.0; // until the last byte is in: progress stands at its cap during the hash check
    pumpUntil (
        [&]
        {
            if (transferSeconds == 0.0 && manager->snapshot().progress >= 0.99)
                transferSeconds = millisecondsSince (start) / 1000.0;

            return stateOf (*manager) != State::downloading;
        },
        600000);
    const auto seconds = millisecondsSince (start) / 1000.0;

    if (stateOf (*manager) != State::readyToInstall)
        return 1;

    // The loaded file was never held in memory: the peak may grow by buffers, not by the file's size.
    std::printf (
        "%.4f %.4f %ld\n", seconds, transferSeconds > 0.0 ? transferSeconds : seconds, peakResidentKiB() - peakBefore);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI runtime;
    const juce::String mode = argc > 1 ? argv[1] : "";

    if (mode == "cancel")
        return benchCancel();

    if (mode == "download" && argc > 3)
        return benchDownload (argv[2], juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[3])));

    std::fprintf (stderr, "usage: qln_update_bench cancel | download <url> <file>\n");
    return 2;
}
