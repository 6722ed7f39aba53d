// The installer download and hand-off of UpdateManager: download, its pool job, its result, and the start
// of the verified installer.

#include "update/UpdateManager.h"

#include "platform/FolderClaim.h"
#include "platform/FolderHandle.h"
#include "platform/KnownFolders.h"
#include "platform/PrivateFolder.h"
#include "platform/ProgramLauncher.h"
#include "platform/Sha.h"

#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qln
{
namespace
{
constexpr const char* makerFolder = "norvo";
constexpr const char* downloadFolderName = "norvo Quillon update";
constexpr const char* partSuffix = ".part";

constexpr int partFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t partFileMode = 0600;
constexpr mode_t programMode = 0700;
constexpr int longestClaimWaitMs = 30000;   // besides its claimant only a cleaner holds a slot's lock, for moments
constexpr double loadingProgressCap = 0.99; // 1.0 only once the installer is verified
constexpr int statusOk = 200, statusNoConnection = 0;

// The job's marker for a download the user stopped; never shown and never stored.
constexpr const char* cancelledMarker = "cancelled";

constexpr const char* diskFullText = "The disk is full or the file could not be written.";
constexpr const char* noConnectionText = "The download could not start. Check the internet connection and try again.";
constexpr const char* incompleteText = "The download was incomplete. Try again.";
constexpr const char* tooLargeText = "The download was larger than the published installer. Try again.";
constexpr const char* mismatchText = "The downloaded installer does not match the published one. Try again.";

// The failures of the network other than no connection at all name the host as the check's texts do:
// the one the request went to, or, for a refused redirect, the one that sent it.
juce::String timedOutText (const juce::String& host)
{
    return "The download was stopped: " + host
           + " took too long to answer. Check the internet connection and try again.";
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

juce::String changeableText (const juce::File& folder)
{
    return "The installer was not downloaded, because other users can change the folder " + folder.getFullPathName()
           + ".";
}

juce::String serverAnsweredText (int status)
{
    return "The download failed (the server answered " + juce::String (status) + ").";
}

bool namesExistingFile (const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}

/** Whether `entry` is the file open at `descriptor`. */
bool isOpenAt (int descriptor, const FolderEntry& entry)
{
    struct stat opened
    {
    };

    return descriptor >= 0 && ::fstat (descriptor, &opened) == 0 && entry.kind != FolderEntry::Kind::missing
           && entry.device == (juce::uint64) opened.st_dev && entry.inode == (juce::uint64) opened.st_ino;
}

bool isSameFolder (const FolderHandle& a, const FolderHandle& b)
{
    struct stat first
    {
    }, second {};

    return a.isOpen() && b.isOpen() && ::fstat (a.descriptor(), &first) == 0 && ::fstat (b.descriptor(), &second) == 0
           && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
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

UpdateManager::VerifiedInstaller::VerifiedInstaller (FolderHandle&& slot, const juce::String& fileName, int descriptor)
    : folder (std::move (slot))
    , name (fileName)
    , file (descriptor)
{
}

UpdateManager::VerifiedInstaller::~VerifiedInstaller() { ::close (file); }

bool UpdateManager::VerifiedInstaller::isInPlace() const { return isOpenAt (file, folder.entry (name)); }

FolderHandle UpdateManager::prepareDownloadSlot (juce::String& error)
{
    error = cannotSaveText (downloadSlot);

    if (downloadSlot == juce::File())
        return {};

    // The shared folder is the user's alone, and so is the way to it: it is opened once, and everything in
    // it happens through that descriptor. It holds the folders of other living processes: it is made
    // private where it is not (never deleted or made again); one that another user can change is not used.
    auto opened = PrivateFolder::open (downloadSlot.getParentDirectory());

    if (opened.changeable != juce::File())
        error = changeableText (opened.changeable);

    if (! opened.folder.isOpen())
        return {};

    // A claim belongs to the folder it was taken in; a download folder made anew since is claimed anew.
    if (slotClaim != nullptr && ! isSameFolder (opened.folder, claimedFolder))
        slotClaim.reset();

    claimedFolder = std::move (opened.folder);

    // What processes that have ended left behind goes, and whatever another user left in the folder while
    // it was open to others; the folders of living processes stay. A cancel stops the clean-up where it is.
    const auto keepGoing = [this] { return ! cancelRequested.load(); };
    FolderClaim::removeUnclaimed (claimedFolder, keepGoing);

    if (! keepGoing())
        return {};

    if (slotClaim == nullptr)
    {
        const auto giveUpAt = juce::Time::getMillisecondCounter() + (juce::uint32) longestClaimWaitMs;
        slotClaim = FolderClaim::claim (claimedFolder, downloadSlot.getFileName(),
            [keepGoing, giveUpAt] { return keepGoing() && juce::Time::getMillisecondCounter() < giveUpAt; });

        if (slotClaim == nullptr)
            return {};
    }

    // This manager's earlier downloads go.
    auto slot = PrivateFolder::recreate (claimedFolder, downloadSlot.getFileName());

    if (slot.isOpen())
        error = {};

    return slot;
}

void UpdateManager::runDownloadJob (
    const juce::WeakReference<UpdateManager>& self, const ReleaseInfo& release, const HttpFetch::Limits& limits)
{
    // Every download starts in an empty folder of its manager's own; its earlier downloads are gone, and
    // so is what ended processes left, but another living process's download is not touched. A folder
    // that is not private, or that another user could change, is not downloaded into at all.
    juce::String error;
    auto slot = prepareDownloadSlot (error);
    const auto folder = downloadSlot;

    if (! slot.isOpen())
    {
        juce::MessageManager::callAsync (
            [result = DownloadResult { self, cancelRequested ? juce::String (cancelledMarker) : error, {}, {} }]
            { applyDownloadResult (result); });
        return;
    }

    // Written, hashed, renamed and kept only through descriptors of the slot and of the file itself.
    const auto partName = release.file + partSuffix;
    const auto divisor = release.size < 1 ? 1.0 : (double) release.size;
    int part = -1;
    juce::int64 total = 0;

    const auto openPartFile = [&]
    {
        part = RelativePath::isName (partName)
                   ? ::openat (slot.descriptor(), partName.toRawUTF8(), partFileFlags, partFileMode)
                   : -1;

        if (part < 0)
            error = cannotSaveText (folder);

        return part >= 0;
    };

    // The loaded bytes go straight from the network's buffer into the file, block by block; the transfer
    // stops after the block that passes `size`, or at a write that fails.
    const auto answer = fetch.get (release.url, {}, limits,
        [&] (const char* data, std::size_t size)
        {
            if (part < 0 && ! openPartFile())
                return false;

            if (! FolderHandle::writeAll (part, data, size))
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
        if (error.isEmpty() && part < 0)
            openPartFile();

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
    else if (answer.outcome == HttpFetch::Outcome::timedOut)
    {
        // A deadline ended the answer, whatever status had come before it.
        error = timedOutText (answer.host);
    }
    else if (answer.status != statusNoConnection)
    {
        error = serverAnsweredText (answer.status);
    }
    else
    {
        error = answer.outcome == HttpFetch::Outcome::cutShort ? brokeOffText (answer.host) : noConnectionText;
    }

    juce::String path;
    std::shared_ptr<const VerifiedInstaller> verified;

    if (error.isEmpty())
    {
        // Read back through a descriptor of its own, and only when the name still leads to the file that
        // was written; the writer goes first, as no program can start while a file is open for writing.
        auto reader = ::openat (slot.descriptor(), partName.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);

        if (reader >= 0 && ! isOpenAt (part, slot.entry (partName)))
        {
            ::close (reader);
            reader = -1;
        }

        ::close (part);
        part = -1;

        const auto digest = sha256OfDescriptor (reader, [this] (double) { return ! cancelRequested.load(); });

        if (digest != release.sha256)
        {
            error = cancelRequested ? cancelledMarker : mismatchText;
        }
        else if (slot.rename (partName, release.file) && isOpenAt (reader, slot.entry (release.file)))
        {
            // The file that was hashed is the one kept open for the start.
            path = folder.getChildFile (release.file).getFullPathName();
            verified = std::make_shared<const VerifiedInstaller> (std::move (slot), release.file, reader);
            reader = -1;
        }
        else
        {
            error = cannotSaveText (folder);
        }

        if (reader >= 0)
            ::close (reader);
    }

    if (part >= 0)
        ::close (part);

    if (error.isNotEmpty())
        slot.removeFile (partName);

    juce::MessageManager::callAsync (
        [result = DownloadResult { self, error, path, verified }] { applyDownloadResult (result); });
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
        manager->verifiedInstaller = result.installer;
        manager->errorText = cancelled ? juce::String() : result.error;
    }

    const auto stored = result.installer != nullptr && result.installer->isInPlace();
    manager->progress = stored ? 1.0 : 0.0;
    manager->setState (stored ? State::readyToInstall : cancelled ? State::updateAvailable : State::failed);
}

bool UpdateManager::launchInstaller (std::function<void (bool started)> whenDone)
{
    std::shared_ptr<const VerifiedInstaller> installer;
    juce::String path;
    ReleaseInfo release;
    {
        const juce::ScopedLock sl (lock);
        installer = verifiedInstaller;
        path = installerPath;
        release = latest;
    }

    if ((State) state.load() != State::readyToInstall || installCheckRunning || ! confirmInstallerPresent()
        || installer == nullptr)
        return false;

    // The file waited in its folder since it was verified; it is started only as it was published. The
    // check reads the whole installer, through the descriptor that then starts it, so it runs on the pool
    // thread, where the destructor can stop it.
    installCheckRunning = true;
    cancelRequested = false;

    pool.addJob (
        [this, self = juce::WeakReference<UpdateManager> (this), installer, path, release,
            whenDone = std::move (whenDone)]
        {
            struct stat info
            {
            };
            const auto intact =
                ::fstat (installer->file, &info) == 0 && (juce::int64) info.st_size == release.size
                && sha256OfDescriptor (installer->file, [this] (double) { return ! cancelRequested.load(); })
                       == release.sha256;

            juce::MessageManager::callAsync (
                [self, installer, path, intact, whenDone]
                {
                    if (auto* manager = self.get())
                    {
                        const auto started = manager->startCheckedInstaller (*installer, path, intact);

                        if (whenDone != nullptr)
                            whenDone (started);
                    }
                });
        });

    return true;
}

bool UpdateManager::confirmInstallerPresent()
{
    std::shared_ptr<const VerifiedInstaller> installer;
    juce::String path;
    {
        const juce::ScopedLock sl (lock);
        installer = verifiedInstaller;
        path = installerPath;
    }

    if ((State) state.load() != State::readyToInstall)
        return namesExistingFile (path);

    // Present only as the very file that was verified, at its name in its folder.
    if (installer != nullptr && installer->isInPlace())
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
        verifiedInstaller = nullptr;
        errorText = mismatchText;
    }
    progress = 0.0;
    setState (State::failed);
}

bool UpdateManager::startCheckedInstaller (const VerifiedInstaller& installer, const juce::String& path, bool intact)
{
    installCheckRunning = false;

    if (! intact)
    {
        // Removed from its own folder, and only when its name still leads to it.
        if (installer.isInPlace())
            installer.folder.removeFile (installer.name);

        failInstallerCheck();
        return false;
    }

    // Started through its descriptor as a program of its own, without a shell: what runs is the file that
    // was just hashed, whatever its name leads to by now; no character of its name is interpreted, and it
    // outlives the host in a session of its own. Its exit is collected in the background so that no
    // finished installer stays behind as a zombie of the host.
    ::fchmod (installer.file, programMode);
    const auto processId = ProgramLauncher::startOpenFile (installer.file, { path }, ProgramLauncher::Session::own);

    if (processId != ProgramLauncher::notStarted)
    {
        ProgramLauncher::collectInBackground (processId);
        return true;
    }

    {
        const juce::ScopedLock sl (lock);
        errorText = "The installer could not be started. Open it yourself: " + path;
    }
    sendChangeMessage();
    return false;
}
} // namespace qln
