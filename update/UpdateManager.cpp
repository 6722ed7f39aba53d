#include "update/UpdateManager.h"

#include "platform/FileTransfer.h"
#include "platform/FolderHandle.h"
#include "platform/JsonReader.h"
#include "platform/KnownFolders.h"
#include "update/ReleaseKey.h"

#include <qln/ProductVersion.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qln
{
namespace
{
// The maker's update service.
constexpr const char* updateServiceHost = "updates.norvo.example";
constexpr const char* manifestPath = "/_updates/quillon/latest.json";
constexpr const char* manifestUrlVariable = "QLN_UPDATE_URL";

constexpr const char* poolThreadName = "norvo updates";
constexpr int destructorWaitMs = 4000;
constexpr int statusOk = 200, statusNotFound = 404, statusNoConnection = 0;

constexpr const char* makerFolder = "norvo";
constexpr const char* productFolder = "Quillon";
constexpr const char* stateFileName = "updates.json";
constexpr const char* skippedVersionKey = "skippedUpdate";
constexpr int stateFileBufferBytes = 16384;
// What a state file written afresh may allow (the framework creates files 0644, less the umask): an
// earlier one carried over keeps no more than this, so no group or other user can write to it.
constexpr int stateFilePermissions = 0644;

/** The state file is ours, but lives in the user's folder where anything may replace it: one object with
    one short text; anything far beyond that is not a state file. */
const JsonReadLimits stateFileLimits { 64 * 1024, 8, 1024, 64 };

/** Only the skipped version is read; other members of the object are dropped unread. */
const JsonNames& stateFileNames()
{
    static const JsonNames known { .keys = { skippedVersionKey }, .unknownKeys = UnknownNames::drop };
    return known;
}

constexpr const char* invalidManifestText = "Could not check for updates (the update information is not valid).";
constexpr const char* serverTroubleText = "Could not check for updates right now. Try again later.";

constexpr int comparedVersionFields = 3;

/** The number a version field stands for, as its leading decimal digits without leading zeros ("" for
    0). Kept as digits so that no field, however long, overflows. */
juce::String versionNumber (const juce::String& field)
{
    return field.initialSectionContainingOnly ("0123456789").trimCharactersAtStart ("0");
}

/** Compares two digit strings without leading zeros as numbers: negative, 0 or positive. */
int compareNumbers (const juce::String& a, const juce::String& b)
{
    if (a.length() != b.length())
        return a.length() < b.length() ? -1 : 1;

    return a.compare (b);
}

/** The fields of a version text split at every "."; empty fields count. */
juce::StringArray versionFields (const juce::String& version)
{
    juce::StringArray fields;
    auto rest = version;

    for (;;)
    {
        const auto dot = rest.indexOfChar ('.');

        if (dot < 0)
        {
            fields.add (rest);
            return fields;
        }

        fields.add (rest.substring (0, dot));
        rest = rest.substring (dot + 1);
    }
}

/** The failed check's text for what the network layer reported, naming the host the request went to;
    empty when the answer itself decides (its status, or its body). */
juce::String checkFailureText (const HttpFetch::Result& answer)
{
    const juce::String prefix ("Could not check for updates: ");
    const auto& host = answer.host;

    switch (answer.outcome)
    {
        case HttpFetch::Outcome::refusedHop:
            return prefix + host + " sent the request on to an address that is not allowed.";
        case HttpFetch::Outcome::certificate: return prefix + "the identity of " + host + " could not be verified.";
        case HttpFetch::Outcome::timedOut:
            // Whatever had arrived, a deadline ended the answer, and that is what the user is told.
            return prefix + host + " took too long to answer. Try again later.";
        case HttpFetch::Outcome::cutShort:
            // Without a status the server began an answer it never gave (only interim ones came).
            return answer.status == statusOk || answer.status == statusNoConnection
                       ? prefix + "the answer from " + host + " broke off. Try again later."
                       : juce::String();
        case HttpFetch::Outcome::noConnection:
        case HttpFetch::Outcome::cancelled:
            return answer.status == statusNoConnection
                       ? prefix + host + " cannot be reached. Check the internet connection."
                       : juce::String();
        case HttpFetch::Outcome::complete:
        case HttpFetch::Outcome::stopped: break;
    }

    return {};
}

/** QLN_UPDATE_URL counts only as an address the client may use: the installer's rule, judged as the
    network layer reads the address (so a scheme in capitals counts as what it is), and no user
    information, which plain http would send in the clear. */
bool isAllowedManifestOverride (const juce::String& url)
{
    return ! HttpFetch::hasUserInformation (url) && isValidInstallerAddress (HttpFetch::resolved (url));
}

/** An earlier build's state file as the client may carry it over: the bytes of a regular file of this
    user's own, no larger than a state file, with its permission bits and identity. */
struct EarlierStateFile
{
    juce::MemoryBlock bytes;
    int permissions = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

/** The file `name` in `folder` when it is such a file; nothing otherwise. It is opened without following a
    link and without waiting (a pipe opens at once and is then refused, as a device is), and judged by what
    was opened: nothing under that name can hold the caller, feed it without end, or hand it another
    user's file. */
std::optional<EarlierStateFile> readEarlierStateFile (const FolderHandle& folder, const juce::String& name)
{
    const auto descriptor = folder.openForReading (name);

    if (descriptor < 0)
        return std::nullopt;

    struct stat info
    {
    };

    std::optional<EarlierStateFile> earlier;

    if (::fstat (descriptor, &info) == 0 && info.st_uid == ::geteuid()
        && info.st_size <= (off_t) stateFileLimits.maxBytes)
    {
        if (auto bytes = FolderHandle::readAll (descriptor, stateFileLimits.maxBytes))
            earlier = EarlierStateFile { std::move (*bytes), (int) (info.st_mode & 0666), info.st_dev, info.st_ino };
    }

    ::close (descriptor);
    return earlier;
}

/** A random number drawn once for each process start (again in a forked child). A process id alone
    names no process for long, nor across pid namespaces: sandboxed or containerised hosts that share the
    user's folder each run their own count of ids, and two of them can be the same process id at once. */
juce::String processStartToken()
{
    static std::mutex guard;
    static pid_t drawnFor = 0;
    static juce::String token;

    const std::lock_guard<std::mutex> held (guard);

    if (drawnFor != ::getpid())
    {
        juce::uint64 value = 0;

        // Only a system that cannot give random bytes falls back to the clock, which still differs
        // between processes that do not start in the same instant.
        if (::getrandom (&value, sizeof (value), 0) != (ssize_t) sizeof (value))
            value = (juce::uint64) juce::Time::getHighResolutionTicks() * 0x9e3779b97f4a7c15ull;

        token = juce::String::toHexString ((juce::int64) value).paddedLeft ('0', 16);
        drawnFor = ::getpid();
    }

    return token;
}

/** The folder of one manager's downloads: the process id, a random number of this process start, and a
    number counting the managers of the process, so that no two living managers share one, whichever
    pid namespaces their processes run in. */
juce::File downloadSlotIn (const juce::File& downloadFolder)
{
    static std::atomic<int> managersMade { 0 };

    if (downloadFolder == juce::File())
        return {};

    return downloadFolder.getChildFile (
        juce::String ((juce::int64)::getpid()) + "-" + processStartToken() + "-" + juce::String (++managersMade));
}

/** The versions SKIP chose in this process, by state file path. A choice that could not be written still
    counts until the process ends, so the offer does not come back with the next manager of the session.
    Message thread only. */
std::map<juce::String, juce::String>& sessionSkips()
{
    static std::map<juce::String, juce::String> skips;
    return skips;
}

UpdateManager::Config builtInConfig()
{
    UpdateManager::Config config;
    config.publicKey = releaseKeyText;
    config.currentVersion = productVersion;
    return config;
}
} // namespace

UpdateManager::UpdateManager (Config&& configToUse)
    : config (std::move (configToUse))
    , downloadSlot (downloadSlotIn (getDownloadFolder()))
{
    // The framework's pool of this version names its threads "Pool"; its first job gives the thread the
    // name that debuggers and process lists show.
    pool.addJob ([] { juce::Thread::setCurrentThreadName (poolThreadName); });

    readEd25519PublicKey (config.publicKey, releaseKey);
}

UpdateManager::~UpdateManager()
{
    cancelRequested = true;
    masterReference.clear();
    fetch.wakeUp();
    pool.removeAllJobs (true, destructorWaitMs);
}

void UpdateManager::checkAutomatically()
{
    if (autoCheckDone)
        return;

    autoCheckDone = true;
    check();
}

void UpdateManager::check()
{
    const auto current = (State) state.load();

    if (current == State::checking || current == State::downloading || current == State::readyToInstall)
        return;

    resultShown = false;
    // A download cancelled earlier must not stop this check from opening its request.
    cancelRequested = false;
    setState (State::checking);

    const HttpFetch::Limits limits { timing.manifestConnectionMs, timing.manifestDeadlineMs };

    pool.addJob ([this, self = juce::WeakReference<UpdateManager> (this), key = releaseKey, url = getManifestUrl(),
                     version = config.currentVersion, limits] { runCheckJob (self, key, url, version, limits); });
}

void UpdateManager::runCheckJob (const juce::WeakReference<UpdateManager>& self, const Ed25519PublicKey& key,
    const juce::String& manifestUrl, const juce::String& version, const HttpFetch::Limits& limits)
{
    // Never more than a little beyond the manifest cap: a longer body is not a manifest, and the parser
    // refuses it unread.
    juce::MemoryOutputStream body;
    const auto answer = fetch.get (manifestUrl, "Cache-Control: no-cache", limits,
        [&body] (const char* data, std::size_t size)
        {
            body.write (data, size);
            return body.getDataSize() <= (std::size_t) maxManifestBytes;
        });
    // Only a successful answer's body reaches the sink; a body cut short or stopped by the deadline is
    // not judged as a manifest.
    const auto status = answer.status;
    const auto whole = answer.outcome == HttpFetch::Outcome::complete || answer.outcome == HttpFetch::Outcome::stopped;
    CheckResult result { self, std::nullopt, {}, version };

    if (const auto failure = checkFailureText (answer); failure.isNotEmpty())
    {
        result.error = failure;
    }
    else if (whole && body.getDataSize() > 0)
    {
        juce::String parserError; // never shown: the texts below say it for the user
        result.release = parseUpdateManifest (body.getData(), body.getDataSize(), key, parserError);

        if (! result.release.has_value())
            result.error = invalidManifestText;
    }
    else if (status != statusNotFound)
    {
        result.error = serverTroubleText;
    }

    juce::MessageManager::callAsync ([result] { applyCheckResult (result); });
}

void UpdateManager::applyCheckResult (const CheckResult& result)
{
    auto* manager = result.manager.get();

    if (manager == nullptr)
        return;

    {
        const juce::ScopedLock sl (manager->lock);

        if (result.release.has_value())
            manager->latest = *result.release;

        manager->errorText = result.error;
    }

    const auto newer = result.release.has_value() && isNewerVersion (result.release->version, result.currentVersion);
    manager->setState (newer ? State::updateAvailable : State::idle);
}

bool UpdateManager::isNewerVersion (const juce::String& offered, const juce::String& current)
{
    const auto offeredFields = versionFields (offered);
    const auto currentFields = versionFields (current);

    for (int i = 0; i < comparedVersionFields; ++i)
    {
        // A missing field reads as "", which is 0 like a field without digits.
        const auto order = compareNumbers (versionNumber (offeredFields[i]), versionNumber (currentFields[i]));

        if (order != 0)
            return order > 0;
    }

    return false;
}

UpdateManager::Snapshot UpdateManager::snapshot() const
{
    const juce::ScopedLock sl (lock);
    return { (State) state.load(), progress.load(), latest, errorText, installerPath };
}

void UpdateManager::setState (State newState)
{
    state.exchange ((int) newState);
    sendChangeMessage();
}

juce::String UpdateManager::getManifestUrl() const
{
    if (config.manifestUrl.isNotEmpty())
        return config.manifestUrl;

    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable (manifestUrlVariable, {});

    if (fromEnvironment.substring (0, 4).equalsIgnoreCase ("http") && isAllowedManifestOverride (fromEnvironment))
        return fromEnvironment;

    return juce::String ("https://") + updateServiceHost + manifestPath;
}

juce::File UpdateManager::getStateFile() const
{
    if (config.stateFile != juce::File())
        return config.stateFile;

    const auto userFolder = KnownFolders::userApplicationData();

    if (userFolder == juce::File())
        return {};

    return userFolder.getChildFile (makerFolder).getChildFile (productFolder).getChildFile (stateFileName);
}

juce::File UpdateManager::earlierStateFile() const
{
    if (config.stateFile != juce::File())
        return {};

    const auto earlierFolder = KnownFolders::xdgConfigHome();

    if (earlierFolder == juce::File())
        return {};

    const auto earlier =
        earlierFolder.getChildFile (makerFolder).getChildFile (productFolder).getChildFile (stateFileName);
    return earlier != getStateFile() ? earlier : juce::File();
}

void UpdateManager::adoptEarlierStateFile() const
{
    const auto earlierPath = earlierStateFile();
    const auto current = getStateFile();

    if (earlierPath == juce::File() || current == juce::File())
        return;

    // Anything but a small file of the user's own is left where it is and ignored.
    const auto folder = FolderHandle::open (earlierPath.getParentDirectory());
    const auto name = earlierPath.getFileName();
    const auto earlier = readEarlierStateFile (folder, name);

    if (! earlier.has_value())
        return;

    struct stat there
    {
    };

    const auto currentExists = ::stat (current.getFullPathName().toRawUTF8(), &there) == 0;
    const auto currentMissing = ! currentExists && errno == ENOENT;

    // One file reached by both paths (a link between the folders) is already in its place.
    if (currentExists && there.st_dev == earlier->device && there.st_ino == earlier->inode)
        return;

    // The file in the current place counts, and a second one would bring its skip back after a reset.
    // Anything else in that place (a folder, a pipe) is not touched, and neither then is the earlier file.
    // Without a current file the earlier one is written there anew, as the user's own file, on this file
    // system or another; it goes only once the new one is in place.
    const auto inPlace = currentExists ? S_ISREG (there.st_mode)
                                       : currentMissing && current.getParentDirectory().createDirectory().wasOk()
                                             && FileTransfer::writeFile (current, earlier->bytes.getData(),
                                                 earlier->bytes.getSize(), earlier->permissions & stateFilePermissions);

    const auto stillThere = folder.entry (name);

    if (inPlace && stillThere.isFile() && stillThere.device == (juce::uint64) earlier->device
        && stillThere.inode == (juce::uint64) earlier->inode)
        folder.removeFile (name);
}

juce::String UpdateManager::getSkippedVersion() const
{
    const auto file = getStateFile();

    if (const auto chosen = sessionSkips().find (file.getFullPathName()); chosen != sessionSkips().end())
        return chosen->second;

    adoptEarlierStateFile();

    if (file == juce::File() || ! file.existsAsFile())
        return {};

    const auto parsed = readJsonFile (file, stateFileLimits, stateFileNames());

    // Only an object counts; the framework's isObject() is also true for arrays.
    if (! parsed.has_value() || parsed->getDynamicObject() == nullptr)
        return {};

    return (*parsed)[skippedVersionKey].toString();
}

void UpdateManager::writeSkippedVersion()
{
    juce::String version;
    {
        const juce::ScopedLock sl (lock);
        version = latest.version;
    }

    const auto file = getStateFile();
    sessionSkips()[file.getFullPathName()] = version;

    if (file == juce::File())
        return;

    adoptEarlierStateFile(); // so no earlier file is left to outlive this one

    file.getParentDirectory().createDirectory();

    auto* object = new juce::DynamicObject();
    const juce::var document (object);
    object->setProperty (skippedVersionKey, version);
    const auto text = juce::JSON::toString (document, false);

    const juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    bool written = false;
    {
        juce::FileOutputStream out (temporary.getFile(), stateFileBufferBytes);

        if (out.openedOk())
            written = out.writeText (text, false, false, "\r\n") && out.getStatus().wasOk();
    }

    if (written)
        temporary.overwriteTargetFileWithTemporary();
}

bool UpdateManager::claimOfferForCard()
{
    const auto now = snapshot();

    if (now.state != State::updateAvailable || resultShown || now.latest.version == getSkippedVersion())
        return false;

    resultShown = true;
    return true;
}

void UpdateManager::cancelDownload()
{
    cancelRequested = true;
    fetch.wakeUp();
}

std::shared_ptr<UpdateManager> sharedUpdateManager()
{
    static juce::SpinLock instanceLock;
    static std::weak_ptr<UpdateManager> instance;

    const juce::SpinLock::ScopedLockType sl (instanceLock);

    if (auto living = instance.lock())
        return living;

    // A plain new rather than make_shared: a weak pointer would keep make_shared's single block, with the
    // whole manager, allocated after the last share is gone.
    std::shared_ptr<UpdateManager> created (new UpdateManager (builtInConfig()));
    instance = created;
    return created;
}
} // namespace qln
