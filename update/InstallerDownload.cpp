// The installer download and hand-off of UpdateManager: download, its pool job, its result, and the start
// of the verified installer.

#include "update/UpdateManager.h"

#include "platform/FolderClaim.h"
#include "platform/KnownFolders.h"
#include "platform/PrivateFolder.h"
#include "platform/ProgramLauncher.h"
#include "platform/Sha.h"

#include <limits>
#include <optional>

namespace qln
{
namespace
{
constexpr const char* makerFolder = "norvo";
constexpr const char* downloadFolderName = "norvo Quillon update";
constexpr const char* partSuffix = ".part";

constexpr int fileBufferBytes = 16384;
constexpr double loadingProgressCap = 0.99; // 1.0 only once the installer is verified
constexpr int statusOk = 200, statusNoConnection = 0;

// The job's marker for a download the user stopped; never shown and never stored.
constexpr const char* cancelledMarker = "cancelled";

constexpr const char* diskFullText = "The disk is full or the file could not be written.";
constexpr const char* incompleteText = "The download was incomplete. Try again.";
constexpr const char* tooLargeText = "The download was larger than the published installer. Try again.";
constexpr const char* mismatchText = "The downloaded installer does not match the published one. Try again.";

// The failures of the network name the host as the check's texts do: the one the request went to, or,
// for a refused redirect, the one that sent it.
juce::String timedOutText (const juce::String& host)
{
    return "The download was stopped: " + host
           + " took too long to answer. Check the internet connection and try again.";
}

juce::String noConnectionText (const juce::String& host)
{
    return "The download could not start: " + host + " cannot be reached. Check the internet connection and try again.";
}

juce::String brokeOffText (const juce::String& host)
{
    return "The download failed (the answer from " + host + " broke off).";
}

juce::String refusedHopText (const juce::String& host)
{
    return "The download failed (" + host + " sent it on to an address that is not allowed).";
}

juce::String certificateText (const juce::String& host)
{
    return "The download failed (the identity of " + host + " could not be verified).";
}

juce::String cannotSaveText (const juce::File& folder)
{
    return "The installer could not be saved in " + folder.getFullPathName() + ".";
}

juce::String serverAnsweredText (int status)
{
    return "The download failed (the server answered " + juce::String (status) + ").";
}

bool namesExistingFile (const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}

/** The download's deadline: the time its declared size takes at the low-speed floor, after a connection.
    Only a transfer that falls below the floor on average runs into it. */
juce::int64 downloadDeadlineMs (juce::int64 size, int connectionMs)
{
    constexpr auto longest = std::numeric_limits<juce::int64>::max() / 2;
    const auto bytes = juce::jlimit ((juce::int64) 0, longest / 1000, size);
    return connectionMs + bytes * 1000 / HttpFetch::lowSpeedBytesPerSecond;
}
} // namespace

juce::File UpdateManager::getDownloadFolder() const
{
    if (config.downloadFolder != juce::File())
        return config.downloadFolder;

    const auto cache = KnownFolders::userCache();

    if (cache == juce::File())
        return {};

    return cache.getChildFile (makerFolder).getChildFile (downloadFolderName);
}

void UpdateManager::download()
{
    const auto current = (State) state.load();

    if (current != State::updateAvailable && current != State::failed)
        return;

    ReleaseInfo release;
    {
        const juce::ScopedLock sl (lock);
        release = latest;
    }

    if (release.url.isEmpty())
        return;

    cancelRequested = false;
    progress = 0.0;
    setState (State::downloading);

    const HttpFetch::Limits limits { timing.installerConnectionMs,
        downloadDeadlineMs (release.size, timing.installerConnectionMs) };

    pool.addJob ([this, self = juce::WeakReference<UpdateManager> (this), release, limits]
        { runDownloadJob (self, release, limits); });
}

bool UpdateManager::prepareDownloadSlot()
{
    if (downloadSlot == juce::File())
        return false;

    // The shared folder is the user's alone, but it holds the folders of other living processes: it is
    // made private where it is not (never deleted or made again), and one another user owns is not used.
    const auto folder = downloadSlot.getParentDirectory();

    if (! PrivateFolder::makePrivate (folder))
        return false;

    // What processes that have ended left behind goes; the folders of living ones stay.
    FolderClaim::removeUnclaimed (folder);

    if (slotClaim == nullptr)
        slotClaim = FolderClaim::claim (downloadSlot);
    else if (! PrivateFolder::recreate (downloadSlot)) // this manager's earlier downloads go
        return false;

    return slotClaim != nullptr;
}

void UpdateManager::runDownloadJob (
    const juce::WeakReference<UpdateManager>& self, const ReleaseInfo& release, const HttpFetch::Limits& limits)
{
    // Every download starts in an empty folder of its manager's own; its earlier downloads are gone, and
    // so is what ended processes left, but another living process's download is not touched. A folder
    // that is not private (a link, or someone else's) is not written to.
    const auto folderIsPrivate = prepareDownloadSlot();
    const auto folder = downloadSlot;

    const auto target = folder.getChildFile (release.file);
    const auto partFile = folder.getChildFile (release.file + partSuffix);

    const auto divisor = release.size < 1 ? 1.0 : (double) release.size;
    std::optional<juce::FileOutputStream> out;
    juce::int64 total = 0;
    juce::String error;

    const auto openPartFile = [&]
    {
        if (! folderIsPrivate || ! out.emplace (partFile, fileBufferBytes).openedOk())
            error = cannotSaveText (folder);

        return error.isEmpty();
    };

    // The loaded bytes go straight from the network's buffer into the file, block by block; the transfer
    // stops after the block that passes `size`, or at a write that fails.
    const auto answer = fetch.get (release.url, {}, limits,
        [&] (const char* data, std::size_t size)
        {
            if (! out.has_value() && ! openPartFile())
                return false;

            if (! out->write (data, size))
            {
                error = diskFullText;
                return false;
            }

            total += (juce::int64) size;
            progress = juce::jmin ((double) total / divisor, loadingProgressCap);
            return total <= release.size;
        });

    if (answer.outcome == HttpFetch::Outcome::cancelled)
    {
        error = cancelledMarker;
    }
    else if (answer.outcome == HttpFetch::Outcome::refusedHop)
    {
        error = refusedHopText (answer.host);
    }
    else if (answer.outcome == HttpFetch::Outcome::certificate)
    {
        error = certificateText (answer.host);
    }
    else if (answer.status == statusOk)
    {
        // An empty body still makes a file, which the size check then judges.
        if (error.isEmpty() && ! out.has_value())
            openPartFile();

        if (out.has_value())
        {
            // The buffered tail is written here; a failure now is the same full disk.
            out->flush();

            if (error.isEmpty() && out->getStatus().failed())
                error = diskFullText;

            out.reset();
        }

        if (error.isEmpty())
        {
            if (cancelRequested)
                error = cancelledMarker;
            else if (total > release.size)
                error = tooLargeText;
            else if (total < release.size)
                error = answer.outcome == HttpFetch::Outcome::timedOut ? timedOutText (answer.host) : incompleteText;
        }
    }
    else if (cancelRequested)
    {
        error = cancelledMarker;
    }
    else if (answer.status != statusNoConnection)
    {
        error = serverAnsweredText (answer.status);
    }
    else if (answer.outcome == HttpFetch::Outcome::timedOut)
    {
        error = timedOutText (answer.host);
    }
    else
    {
        error = answer.outcome == HttpFetch::Outcome::cutShort ? brokeOffText (answer.host)
                                                               : noConnectionText (answer.host);
    }

    juce::String path;

    if (error.isEmpty())
    {
        const auto digest = sha256OfFile (partFile, [this] (double) { return ! cancelRequested.load(); });

        if (digest != release.sha256)
            error = cancelRequested ? cancelledMarker : mismatchText;
        else if (partFile.moveFileTo (target))
            path = target.getFullPathName();
        else
            error = cannotSaveText (folder);
    }

    if (error.isNotEmpty())
        partFile.deleteFile();

    juce::MessageManager::callAsync ([result = DownloadResult { self, error, path }] { applyDownloadResult (result); });
}

void UpdateManager::applyDownloadResult (const DownloadResult& result)
{
    auto* manager = result.manager.get();

    if (manager == nullptr)
        return;

    const auto cancelled = result.error == cancelledMarker;
    {
        const juce::ScopedLock sl (manager->lock);
        manager->installerPath = result.installerPath;
        manager->errorText = cancelled ? juce::String() : result.error;
    }

    const auto stored = namesExistingFile (result.installerPath);
    manager->progress = stored ? 1.0 : 0.0;
    manager->setState (stored ? State::readyToInstall : cancelled ? State::updateAvailable : State::failed);
}

bool UpdateManager::launchInstaller (std::function<void (bool started)> whenDone)
{
    juce::String path;
    ReleaseInfo release;
    {
        const juce::ScopedLock sl (lock);
        path = installerPath;
        release = latest;
    }

    if ((State) state.load() != State::readyToInstall || installCheckRunning || ! confirmInstallerPresent())
        return false;

    // The file waited in its folder since it was verified; it is started only as it was published. The
    // check reads the whole installer, so it runs on the pool thread, where the destructor can stop it.
    installCheckRunning = true;
    cancelRequested = false;

    pool.addJob (
        [this, self = juce::WeakReference<UpdateManager> (this), path, release, whenDone = std::move (whenDone)]
        {
            const juce::File installer (path);
            const auto intact =
                installer.getSize() == release.size
                && sha256OfFile (installer, [this] (double) { return ! cancelRequested.load(); }) == release.sha256;

            juce::MessageManager::callAsync (
                [self, path, intact, whenDone]
                {
                    if (auto* manager = self.get())
                    {
                        const auto started = manager->startCheckedInstaller (juce::File (path), intact);

                        if (whenDone != nullptr)
                            whenDone (started);
                    }
                });
        });

    return true;
}

bool UpdateManager::confirmInstallerPresent()
{
    juce::String path;
    {
        const juce::ScopedLock sl (lock);
        path = installerPath;
    }

    if ((State) state.load() != State::readyToInstall)
        return namesExistingFile (path);

    if (namesExistingFile (path))
        return true;

    // Gone since it was verified: the same verdict as a file that changed, so the card offers TRY AGAIN
    // instead of buttons that can do nothing.
    failInstallerCheck();
    return false;
}

void UpdateManager::failInstallerCheck()
{
    {
        const juce::ScopedLock sl (lock);
        installerPath = {};
        errorText = mismatchText;
    }
    progress = 0.0;
    setState (State::failed);
}

bool UpdateManager::startCheckedInstaller (const juce::File& installer, bool intact)
{
    installCheckRunning = false;

    if (! intact)
    {
        installer.deleteFile();
        failInstallerCheck();
        return false;
    }

    // Started as a program of its own, without a shell: no character of its name is interpreted, and it
    // outlives the host in a session of its own. Its exit is collected in the background so that no
    // finished installer stays behind as a zombie of the host.
    installer.setExecutePermission (true);
    const auto processId = ProgramLauncher::start ({ installer.getFullPathName() }, ProgramLauncher::Session::own);

    if (processId != ProgramLauncher::notStarted)
    {
        ProgramLauncher::collectInBackground (processId);
        return true;
    }

    {
        const juce::ScopedLock sl (lock);
        errorText = "The installer could not be started. Open it yourself: " + installer.getFullPathName();
    }
    sendChangeMessage();
    return false;
}
} // namespace qln
