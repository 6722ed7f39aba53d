#pragma once

#include "platform/FolderClaim.h"
#include "platform/FolderHandle.h"
#include "update/Ed25519.h"
#include "update/HttpFetch.h"
#include "update/UpdateManifest.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace qln
{
namespace test
{
struct UpdateManagerProbe;
}

/** The process-wide update client of the plug-in and the standalone program: one per process, shared by
    every QlnProcessor through sharedUpdateManager, destroyed with the last processor.

    It makes one quiet check per lifetime (checkAutomatically, started by the first editor): fetch the
    signed manifest on its pool thread, verify it, compare the offered version with the running one, and
    go to updateAvailable when the offer is newer. On request it downloads the installer into its own
    folder, checks its size and SHA-256, gives it its final name only then, and starts it. Every change of
    state reaches the listeners (editors, update cards) as a change message on the message thread. It also
    keeps the version the user chose to skip in the update state file "updates.json".

    Threads: the operations below run on the message thread unless they say otherwise. One pool thread runs
    the check and the download, one at a time; jobs post their results with MessageManager::callAsync
    holding only a weak reference, so a result that arrives after the manager is gone is dropped. */
class UpdateManager final : public juce::ChangeBroadcaster
{
public:
    /** How a manager is set up; an empty field means the built-in choice (see the getters). */
    struct Config
    {
        juce::String manifestUrl;    // manifest address; empty = QLN_UPDATE_URL or the built-in address
        juce::String publicKey;      // Base64 text of the release public key (readEd25519PublicKey)
        juce::String currentVersion; // the running version, compared with the offered one
        juce::File downloadFolder;   // empty = getDownloadFolder's default
        juce::File stateFile;        // empty = getStateFile's default
    };

    /** In this order; never stored or sent anywhere. */
    enum class State : int
    {
        idle,            // nothing to offer
        checking,        // the check job is queued or running
        updateAvailable, // `latest` is newer than the running version
        downloading,
        readyToInstall, // the verified installer is at `installerPath`
        failed          // the last download failed; `errorText` says why
    };

    /** What the editor and the update card show of the manager, as one picture. */
    struct Snapshot
    {
        State state = State::idle;
        double progress = 0.0;      // 0..1
        ReleaseInfo latest;         // empty until a valid manifest arrived
        juce::String errorText;     // empty = none
        juce::String installerPath; // empty = none
    };

    /** Reads the release key from config.publicKey; a key text it refuses leaves the key all zero, which
        no signature verifies against, so such a manager never offers an update. */
    explicit UpdateManager (Config&& configToUse);

    /** Stops a running job (cancelRequested, then the open transfer is woken to end at once), drops every
        result still on its way, and waits at most 4000 ms for the pool's job. Any thread that holds the
        last share; in practice the message thread. */
    ~UpdateManager() override;

    /** Starts the quiet check the first time it is called; later calls do nothing. */
    void checkAutomatically();

    /** State, progress, latest release, error text and installer path: the three texts copied together
        under `lock`, the two atomics read while it is held. The one way the editor and the card read
        the manager. Any thread. */
    Snapshot snapshot() const;

    /** Stores the state and sends a change message (delivered asynchronously, only to listeners). */
    void setState (State newState);

    /** config.manifestUrl; else QLN_UPDATE_URL when its first four characters are "http" in any letter
        case and it keeps to the installer's address rule as the network reads it (isValidInstallerAddress
        after HttpFetch::resolved: https, or plain http only to this machine with a port) without user
        information (used unchanged); else the built-in address. Any thread. */
    juce::String getManifestUrl() const;

    /** config.stateFile; else the product's per-user folder (KnownFolders::userApplicationData, the folder
        the setup's reset and uninstall clear) \ "norvo" \ "Quillon" \ "updates.json". Empty when no such
        folder is known. Any thread. */
    juce::File getStateFile() const;

    /** config.downloadFolder; else the user's cache folder \ "norvo" \ "norvo Quillon update": a folder
        private to the user, never a shared temporary folder another user could write to. A download
        refuses the folder when another user can change it or any folder on the way to it. Any thread. */
    juce::File getDownloadFolder() const;

    /** The folder of this manager's downloads inside getDownloadFolder, named by the process (its id and
        a random number drawn at its start) and the manager: every process, also one of the same id in
        another pid namespace, and every manager in it, loads into a folder of its own that no other
        removes while it lives. Empty when there is no download folder. Any thread. */
    juce::File getDownloadSlot() const { return downloadSlot; }

    /** SHOW FILE (and INSTALL, through launchInstaller): true when the verified installer is still where
        it was stored. In readyToInstall with the file gone (removed by someone else), the state becomes
        failed with the text of INSTALL's check, and the answer is false. */
    bool confirmInstallerPresent();

    /** The version SKIP chose for this state file earlier in this process (written or not); else the member
        "skippedUpdate" of the state file as text; empty when the file is missing or does not hold a JSON
        object. A state file that an earlier build kept in $XDG_CONFIG_HOME is first carried over to
        getStateFile (see KnownFolders::xdgConfigHome), so a reset that removes that file removes the skip;
        anything there but a small regular file of the user's own is left alone and ignored, at once. */
    juce::String getSkippedVersion() const;

    /** SKIP THIS VERSION: writes the version of `latest` into the state file (multi-line JSON, CR LF line
        ends, through a hidden temporary file that then replaces it). Write failures are ignored, but the choice
        counts for the rest of the process (getSkippedVersion); the caller sets the state afterwards. */
    void writeSkippedVersion();

    /** The editor's question when a change message arrives: true when the manager offers a newer version
        that the user has not skipped and no editor has opened the card for this check result yet; the
        result then counts as shown, so of several open editors only the first opens a card for it. */
    bool claimOfferForCard();

    /** True while INSTALL's check of the installer runs (on the pool thread); the card keeps INSTALL
        hidden meanwhile. */
    bool isCheckingInstaller() const noexcept { return installCheckRunning; }

    /** DOWNLOAD and TRY AGAIN: in updateAvailable or failed, with a release address, starts the download
        of `latest` (state downloading, progress 0); otherwise does nothing. A download folder that
        another user can change fails the download before anything is fetched, with a text naming the
        folder. */
    void download();

    /** CANCEL, and CLOSE or Escape while downloading: sets cancelRequested, then wakes the open transfer,
        so a stalled connection ends at once. The download then ends as cancelled and the state
        returns to updateAvailable. Any thread. */
    void cancelDownload();

    /** INSTALL: in readyToInstall, checks the installer's size and SHA-256 once more on the pool thread,
        then, back on the message thread, starts it as a program of its own (no arguments, its own
        session), both through the descriptor held since the download verified it, and calls `whenDone` with true when
       it was started. A file that no longer matches is deleted and the state becomes failed; a start that fails stores
       a text naming the file and leaves the state readyToInstall. Returns false, and calls nothing, when there is
       nothing to start (another state, no installer file, or a check already running); `whenDone` is not called when
       the manager goes first. */
    bool launchInstaller (std::function<void (bool started)> whenDone = {});

    /** The version rule: the first three "."-separated fields compared as numbers (the leading decimal
        digits of each, 0 for none or for a missing field); true only when `offered` is higher. Any
        thread. */
    static bool isNewerVersion (const juce::String& offered, const juce::String& current);

    const Config config;

private:
    friend struct test::UpdateManagerProbe; // tests: sets what only the jobs and the network set

    /** The network limits of the jobs. The manifest check ends within a fixed time whatever the server
        does; the download's deadline follows the installer's size at the low-speed floor, so a transfer
        that keeps above the floor always has time to finish. */
    struct Timing
    {
        int manifestConnectionMs = 8000; // each connection time is also the low-speed window of its request
        int manifestDeadlineMs = 30000;
        int installerConnectionMs = 15000;
    };

    /** What the check job posts to the message thread. */
    struct CheckResult
    {
        juce::WeakReference<UpdateManager> manager;
        std::optional<ReleaseInfo> release;
        juce::String error;
        juce::String currentVersion;
    };

    /** The verified installer, held open (read-only) from its check to its start together with the
        folder it lies in: what INSTALL hashes again and starts is the very file that was verified,
        whatever its path leads to meanwhile. The path is kept for SHOW FILE and the texts. */
    struct VerifiedInstaller
    {
        VerifiedInstaller (FolderHandle&& slot, const juce::String& fileName, int descriptor);
        ~VerifiedInstaller();

        VerifiedInstaller (const VerifiedInstaller&) = delete;
        VerifiedInstaller& operator= (const VerifiedInstaller&) = delete;

        /** True while its name in its folder still leads to this very file. */
        bool isInPlace() const;

        const FolderHandle folder;
        const juce::String name;
        const int file;
    };

    /** What the download job posts to the message thread. */
    struct DownloadResult
    {
        juce::WeakReference<UpdateManager> manager;
        juce::String error; // "cancelled" marks a download the user stopped; never shown or stored
        juce::String installerPath;
        std::shared_ptr<const VerifiedInstaller> installer; // set with installerPath
    };

    void check();
    void runCheckJob (const juce::WeakReference<UpdateManager>& self, const Ed25519PublicKey& key,
        const juce::String& manifestUrl, const juce::String& version, const HttpFetch::Limits& limits);
    void runDownloadJob (
        const juce::WeakReference<UpdateManager>& self, const ReleaseInfo& release, const HttpFetch::Limits& limits);
    /** Opens the download folder (PrivateFolder::open), claims this manager's slot in it once, clears
        what ended processes left and makes the slot anew: the slot, open, or a handle that is not open
        with `error` saying why. Pool thread. */
    FolderHandle prepareDownloadSlot (juce::String& error);
    static void applyCheckResult (const CheckResult& result);
    static void applyDownloadResult (const DownloadResult& result);
    bool startCheckedInstaller (const VerifiedInstaller& installer, const juce::String& path, bool intact);
    /** Forgets the installer and fails with the check's verdict: the card then offers TRY AGAIN. */
    void failInstallerCheck();

    /** The state file where builds before this one kept it, when that is another file than getStateFile;
        else empty. */
    juce::File earlierStateFile() const;
    /** Carries the earlier state file over to getStateFile: a small regular file of the user's own is
        written there anew (read without following a link or waiting; never moved, which would keep its
        owner or copy on this thread without end from a device), with no more rights than a state file
        written afresh (0644: whoever could write the old one cannot write the new one), then removed;
        when getStateFile already is a file, that one counts and the earlier one is only removed.
        Anything else at either place is left alone. */
    void adoptEarlierStateFile() const;

    /** Guards latest, errorText and installerPath; held only for copies and assignments. */
    juce::CriticalSection lock;
    ReleaseInfo latest;         // the release of the last valid manifest; empty until one arrived
    juce::String errorText;     // user-facing text of the last failure; empty = none
    juce::String installerPath; // full path of the verified installer; empty = none

    std::atomic<int> state { (int) State::idle }; // a State; read through snapshot()
    std::atomic<double> progress { 0.0 };         // download progress 0..1, written by the pool thread
    std::atomic<bool> cancelRequested { false };  // set through cancelDownload; read by the jobs

    bool autoCheckDone = false;       // the quiet check was started; message thread only
    bool resultShown = false;         // an editor opened the card for the current check result; message thread only
    bool installCheckRunning = false; // INSTALL's check of the installer is under way; message thread only

    Timing timing; // message thread; each job gets a copy

    Ed25519PublicKey releaseKey {};

    // The jobs' HTTP client; it watches cancelRequested. Declared before the pool, which stops first.
    HttpFetch fetch { cancelRequested };

    const juce::File downloadSlot;
    FolderHandle claimedFolder;             // the download folder the slot was claimed in; pool thread only
    std::unique_ptr<FolderClaim> slotClaim; // taken by the first download; pool thread only

    // The file at installerPath, held open; set and copied under `lock` together with installerPath.
    std::shared_ptr<const VerifiedInstaller> verifiedInstaller;

    juce::ThreadPool pool { 1 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateManager) // the master is the last member: it goes first
    JUCE_DECLARE_NON_COPYABLE (UpdateManager)
    JUCE_DECLARE_NON_MOVEABLE (UpdateManager)
};

/** The living process-wide manager, or a new one with the built-in configuration (built-in address and
    release key, productVersion, default folders). All processors of a process share it; the last share
    to go destroys it, and the next call creates a fresh one with a fresh quiet check. Any thread. */
std::shared_ptr<UpdateManager> sharedUpdateManager();
} // namespace qln
