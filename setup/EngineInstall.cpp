// Engine::install: the plug-in bundle and the standalone program from the payload archive.

#include "setup/Engine.h"

#include "platform/FileTimes.h"
#include "platform/PendingFile.h"
#include "platform/RunningProgram.h"
#include "qln/ProductVersion.h"
#include "setup/ArchiveDirectory.h"
#include "setup/FileTransaction.h"
#include "setup/InstallFolder.h"
#include "setup/Payload.h"
#include "setup/SetupLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace qln::setup
{
namespace
{
const char* const vst3Prefix = "VST3/";
const char* const appPrefix = "App/";
constexpr int outputBufferBytes = 16384;
constexpr int filePermissions = 0644, executablePermissions = 0755;
constexpr juce::int64 unchangedToleranceMs = 2000;
constexpr juce::uint32 anyExecuteBits = 0111; // of the Unix mode kept in an entry's upper 16 attribute bits

const char* const missingPayloadMessage =
    "This setup file is damaged (its program files are missing). Download it again.";
const char* const damagedPayloadMessage = "This setup file is damaged. Download it again.";
const char* const inUseMessage = "norvo Quillon is in use. Close your DAW (Cubase, FL Studio or any other host) "
                                 "and the standalone app, then try again.";

/** Where one archive entry goes. */
struct Placement
{
    bool isVst3 = false;
    juce::String relativePath;
};

/** The entry's name with forward slashes. */
juce::String entryName (const juce::ZipFile::ZipEntry& entry) { return entry.filename.replaceCharacter ('\\', '/'); }

bool isFolderEntry (const juce::String& name) { return name.isNotEmpty() && name.endsWithChar ('/'); }

/** The folder and relative path of an entry under "VST3/" or "App/"; nothing for any other entry. */
std::optional<Placement> placementOf (const juce::String& name)
{
    if (name.startsWith (vst3Prefix))
        return Placement { true, name.substring ((int) std::strlen (vst3Prefix)) };

    if (name.startsWith (appPrefix))
        return Placement { false, name.substring ((int) std::strlen (appPrefix)) };

    return std::nullopt;
}

/** True when `path` spells its file in the one plain way: no empty step and none made of dots only.
    "a//b" and "a/./b" name the file "a/b" too, and a later run, which compares the record's paths as
    texts, would then remove the file it had just written as one this run no longer has; a name such as
    "..." is one the framework's folder listings pass over, so no folder walk would ever see it. */
bool isPlainPath (const juce::String& path)
{
    for (const auto& step : juce::StringArray::fromTokens (path, "/", ""))
        if (step.isEmpty() || step.containsOnly ("."))
            return false;

    return true;
}

/** Every entry the install would place lands inside its folder, under a plain path. The installer runs
    as root, so an entry such as "App//etc/x", "App/~/x" or "VST3/../x" must not reach the file system;
    one such entry makes the whole archive suspect, so it is refused before anything is written. */
bool allEntriesConfined (const juce::ZipFile& archive)
{
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto name = entryName (*archive.getEntry (i));
        const auto placement = placementOf (name);

        if (! placement)
            continue;

        auto path = placement->relativePath;

        if (isFolderEntry (name))
        {
            path = path.trimCharactersAtEnd ("/");

            if (path.isEmpty()) // the prefix's own folder entry
                continue;
        }

        if (! isPlainPath (path) || ! isConfinedPath (path))
            return false;
    }

    return true;
}

/** Where each file entry under "VST3/" or "App/" goes, in archive order. */
std::vector<Placement> placementsOf (const juce::ZipFile& archive)
{
    std::vector<Placement> placements;

    for (int i = 0; i < archive.getNumEntries(); ++i)
        if (const auto name = entryName (*archive.getEntry (i)); ! isFolderEntry (name))
            if (const auto placement = placementOf (name))
                placements.push_back (*placement);

    return placements;
}

/** True when at least one file entry lies under "VST3/" or "App/": an archive with none would install
    nothing and still report success. */
bool hasProductFile (const juce::ZipFile& archive)
{
    for (int i = 0; i < archive.getNumEntries(); ++i)
        if (const auto name = entryName (*archive.getEntry (i)); ! isFolderEntry (name) && placementOf (name))
            return true;

    return false;
}

bool isUnchanged (const FolderEntry& target, const juce::ZipFile::ZipEntry& entry)
{
    const auto differenceMs = std::abs (target.modificationMs - entry.fileTime.toMilliseconds());
    return target.isFile() && target.size == entry.uncompressedSize && differenceMs <= unchangedToleranceMs;
}

/** The mode an entry's file gets: the program and the setup must run, so an entry made with any execute
    bit gets 0755 (no set-user-ID or other special bit of an archive ever reaches the disk), every other
    0644. */
int permissionsOf (const juce::ZipFile::ZipEntry& entry)
{
    return ((entry.externalFileAttributes >> 16) & anyExecuteBits) != 0 ? executablePermissions : filePermissions;
}

/** How writing one entry ended. */
enum class EntryWrite
{
    written,
    failed,  // the file could not be made or written: `error` holds the system's error number
    damaged, // the entry inflates to more or fewer bytes than it declares, or not to its CRC-32
};

/** Streams the entry into `output` (or, without one, only checks it), never more than the size the entry
    declares, checking its CRC-32 (`expectedCrc`, from the archive's directory) on the way: an entry that
    inflates to more, to less or to other bytes is damaged, and what lies beyond its declared size is
    never written. A failed write leaves the system's error number in `error`. */
EntryWrite writeEntry (juce::ZipFile& archive, int index, std::uint32_t expectedCrc, PendingFile* output, int& error)
{
    const auto& entry = *archive.getEntry (index);
    const std::unique_ptr<juce::InputStream> input (archive.createStreamForEntry (index));

    if (input == nullptr)
        return EntryWrite::damaged;

    error = output != nullptr ? output->error() : 0;

    if (output != nullptr && ! output->isOpen())
        return EntryWrite::failed;

    std::vector<char> block ((size_t) outputBufferBytes);
    auto crc = crc32 (0, nullptr, 0);
    juce::int64 copied = 0;

    while (copied < entry.uncompressedSize)
    {
        const auto wanted = (int) std::min<juce::int64> (outputBufferBytes, entry.uncompressedSize - copied);
        const auto got = input->read (block.data(), wanted);

        if (got <= 0)
            return EntryWrite::damaged; // the data ends before the size it declares

        crc = crc32 (crc, reinterpret_cast<const Bytef*> (block.data()), (uInt) got);

        if (output != nullptr && ! output->write (block.data(), (size_t) got))
        {
            error = output->error();
            return EntryWrite::failed;
        }

        copied += got;
    }

    if (char beyond = 0; input->read (&beyond, 1) > 0 || crc != expectedCrc)
        return EntryWrite::damaged;

    return EntryWrite::written;
}

/** The setup program, opened once before anything is read from it or written: the archive is read
    through this descriptor and the copy in the program folder is made from it, so a path swapped while
    the install writes (the download's folder renamed, a link left in the setup's place) changes neither.
    The running program is opened as the system keeps it for the process, never by a path name. */
class SetupProgramFile
{
public:
    explicit SetupProgramFile (const juce::File& program)
        : descriptor (::open (program.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY))
    {
        if (descriptor >= 0 && (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode)))
        {
            ::close (descriptor);
            descriptor = -1;
        }
    }

    ~SetupProgramFile()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }

    bool isOpen() const noexcept { return descriptor >= 0; }

    /** A name that opens this very file again (for the framework's mapping of the archive). */
    juce::File reopenable() const { return juce::File ("/proc/self/fd/" + juce::String (descriptor)); }

    /** The file as a folder entry, to compare with the copy already in the program folder. */
    FolderEntry entry() const noexcept
    {
        FolderEntry file;
        file.kind = isOpen() ? FolderEntry::Kind::file : FolderEntry::Kind::missing;
        file.device = (juce::uint64) info.st_dev;
        file.inode = (juce::uint64) info.st_ino;
        return file;
    }

    /** A finished copy in `folder` (mode 0755, the program's own modification time), or nothing. */
    std::unique_ptr<PendingFile> copyInto (const FolderHandle& folder, int& error) const
    {
        auto copy = std::make_unique<PendingFile> (folder);
        const auto copied = ::lseek (descriptor, 0, SEEK_SET) == 0 && copy->copyFrom (descriptor)
                            && copy->finish (executablePermissions, FileTimes::toMs (info.st_mtim));
        error = copied ? 0 : (copy->error() != 0 ? copy->error() : errno);
        return copied ? std::move (copy) : nullptr;
    }

    juce::int64 size() const noexcept { return (juce::int64) info.st_size; }

    JUCE_DECLARE_NON_COPYABLE (SetupProgramFile)

private:
    int descriptor = -1;
    struct stat info
    {
    };
};
} // namespace

juce::StringArray Engine::payloadPaths() const
{
    const Payload payload (setupProgram != juce::File() ? setupProgram : Payload::runningProgramImage());
    juce::StringArray paths;

    // Only names are taken, and only from an archive whose directory reads soundly.
    if (payload.isEmpty() || ! hasSoundDirectory (payload.getData(), payload.getSize()))
        return paths;

    juce::MemoryInputStream archiveBytes (payload.getData(), payload.getSize(), false);
    juce::ZipFile archive (archiveBytes);

    for (const auto& placement : placementsOf (archive))
        paths.add (placement.relativePath);

    return paths;
}

juce::String unreadableProgramMessage (const juce::String& reason)
{
    return "The setup could not read its own program: " + reason + ".";
}

juce::String Engine::install (const Options& chosen, const InstalledInfo& readBefore, const ProgressCallback& progress)
{
    // Without its own program the archive cannot be found, which says nothing about the download.
    if (setupProgram == juce::File())
        if (const auto problem = RunningProgram::imageProblem(); problem.isNotEmpty())
            return unreadableProgramMessage (problem);

    startUserWaitLimit();
    const SetupProgramFile program (setupProgram != juce::File() ? setupProgram : Payload::runningProgramImage());
    const Payload payload (program.isOpen() ? program.reopenable() : juce::File());

    if (payload.isEmpty())
        return missingPayloadMessage;

    // A download damaged anywhere (or a trailer that names other bytes) is refused before anything is
    // written; the names are checked as bytes before the framework's reader makes strings of them.
    if (! payload.isIntact() || ! hasSoundDirectory (payload.getData(), payload.getSize()))
        return damagedPayloadMessage;

    const auto checksums = directoryChecksums (payload.getData(), payload.getSize());
    juce::MemoryInputStream archiveBytes (payload.getData(), payload.getSize(), false);
    juce::ZipFile archive (archiveBytes);

    if ((size_t) archive.getNumEntries() != checksums.size() || ! hasProductFile (archive)
        || ! allEntriesConfined (archive))
        return damagedPayloadMessage;

    // Read-only checks come first, so a refused payload or folder leaves no trace, not even the lock.
    for (const auto& [folder, isVst3] : { std::pair (chosen.appDir, false), std::pair (chosen.vst3Dir, true) })
        if (const auto refused = folderRefusal (folder, isVst3, true); refused.isNotEmpty())
            return refused;

    // Worked in and recorded by the paths the folders resolve to: a later run never resolves a link of
    // the spelling again.
    const auto options = withResolvedFolders (chosen);

    const SetupLock lock (setupLockFile());

    if (const auto refused = lock.refusal(); refused.isNotEmpty())
        return refused;

    if (const auto refused = changedMeanwhile (readBefore); refused.isNotEmpty())
        return refused;

    if (productInUse (options.appDir, options.vst3Dir))
        return inUseMessage;

    const auto installed = cleanUpAfterInterruptedRuns (readBefore, &options);

    // Where this run writes, noted before its first write: if it is stopped before its commit point, the
    // next run removes what it wrote there. The note goes when the run ends, also when it could not be
    // written (with the store's lock file, when the store is then empty).
    PendingPlacesNote pendingNote (*this);

    if (! notePendingPlaces (installed, options))
        return registryFailureMessage();

    // Every folder the run may make, noted before the first is made: whenever it is stopped, the next
    // run knows each folder it made, and takes no other for one.
    juce::Array<juce::File> toMake;
    addMissingFolders (toMake, options.appDir);
    addMissingFolders (toMake, options.vst3Dir);

    for (const auto& placement : placementsOf (archive)) // allEntriesConfined: every placed path is plain
        addMissingFolders (toMake, juce::File (RelativePath::fromText (placement.relativePath)
                                                   ->parent()
                                                   .below (placement.isVst3 ? options.vst3Dir : options.appDir)));

    if (! notePendingMadeFolders (toMake))
        return registryFailureMessage();

    // Everything below goes into the transaction: nothing is in place before every file is complete and
    // checked, and all of it goes again when a later step fails (a first install leaves nothing).
    FileTransaction transaction;
    juce::Array<juce::File> madeFolders;
    const auto appFolder = InstallFolder::create (options.appDir, &madeFolders);
    const auto vst3Folder =
        appFolder.isOpen() ? InstallFolder::create (options.vst3Dir, &madeFolders) : InstallFolder::open ({});
    transaction.addMadeFolders (madeFolders);

    for (const auto* folder : { &appFolder, &vst3Folder })
        if (folder->path() == juce::File() || ! folder->isOpen())
            return folderFailureMessage (folder->path(), folder->error(), true);

    const auto setupName = setupFile (options.appDir).getFileName();
    juce::StringArray appFiles, vst3Files;
    juce::int64 totalBytes = 0;
    int written = 0, unchanged = 0;
    const auto standaloneName = standaloneFile (options.appDir).getFileName();
    const auto entryCount = archive.getNumEntries();

    for (int i = 0; i < entryCount; ++i)
    {
        const auto& entry = *archive.getEntry (i);
        const auto name = entryName (entry);
        const auto placement = placementOf (name);

        if (isFolderEntry (name) || ! placement)
            continue;

        const auto& path = placement->relativePath;

        if (! placement->isVst3 && ! options.standalone && path == standaloneName)
            continue;

        (placement->isVst3 ? vst3Files : appFiles).add (path);
        const auto& folder = placement->isVst3 ? vst3Folder : appFolder;
        const auto file = *RelativePath::fromText (path); // allEntriesConfined: every placed path is plain
        const auto target = folder.pathOf (file);

        if (progress)
            progress ((float) i / (float) entryCount, path);

        totalBytes += entry.uncompressedSize;
        int error = 0;

        // Every entry is checked, also one whose file is already in place: a damaged archive never
        // passes as a sound repair.
        if (isUnchanged (folder.entry (file), entry))
        {
            if (writeEntry (archive, i, checksums[(size_t) i], nullptr, error) != EntryWrite::written)
                return damagedPayloadMessage;

            ++unchanged;
            continue;
        }

        // Every step is made and entered by name: a link planted on the way (a "Manual" that leads
        // elsewhere) stops the run instead of taking the file there.
        juce::Array<RelativePath> madeBelow;
        auto parent = folder.root().makeFolders (file.parent(), &madeBelow);

        for (const auto& made : madeBelow)
            transaction.addMadeFolders ({ juce::File (folder.pathOf (made)) });

        if (! parent.isOpen())
            return writeFailureMessage (juce::File (target), parent.error());

        auto pending = std::make_unique<PendingFile> (parent);

        if (const auto outcome = writeEntry (archive, i, checksums[(size_t) i], pending.get(), error);
            outcome != EntryWrite::written)
        {
            return outcome == EntryWrite::damaged ? juce::String (damagedPayloadMessage)
                                                  : writeFailureMessage (juce::File (target), error);
        }

        if (! pending->finish (permissionsOf (entry), entry.fileTime.toMilliseconds()))
            return writeFailureMessage (juce::File (target), pending->error());

        transaction.stageFile (folder, file, std::move (parent), std::move (pending));
        ++written;
    }

    const auto setupCopy = setupFile (options.appDir);

    // Unless the setup runs from that very copy.
    if (! program.entry().isSameAs (appFolder.root().entry (setupName)))
    {
        int error = 0;
        auto copy = program.copyInto (appFolder.root(), error);

        // A full disk or a folder that cannot be written says so; anything else is the setup's own file.
        if (copy == nullptr
            && (error == ENOSPC || error == EDQUOT || error == EACCES || error == EPERM || error == EROFS))
            return writeFailureMessage (setupCopy, error);

        if (copy == nullptr)
            return "Could not copy the setup to " + setupCopy.getFullPathName() + ".";

        transaction.stageFile (
            appFolder, RelativePath().child (setupName), appFolder.root().openFolder ({}), std::move (copy));
    }

    appFiles.add (setupName);
    const auto setupBytes = program.size();

    // Files an earlier installation in the same folders had and this one no longer has.
    juce::StringArray removed;
    juce::Array<std::pair<const InstallFolder*, RelativePath>> removedFiles;

    if (installed.found)
    {
        const auto recordName = manifestFile (options.appDir).getFileName();
        const auto stage =
            [&] (const InstallFolder& folder, const juce::StringArray& stalePaths, const juce::StringArray& placed)
        {
            for (const auto& path : stalePaths)
            {
                const auto file = RelativePath::fromText (path);

                if (placed.contains (path) || path == recordName || ! file)
                    continue;

                if (auto parent = folder.parentOf (*file); parent.isOpen())
                    transaction.stageRemoval (folder, *file, std::move (parent));

                removed.add (path);
                removedFiles.add ({ &folder, *file });
            }
        };

        if (isSameFolder (options.appDir, installed.appDir))
            stage (appFolder, installed.appFiles, appFiles);

        if (isSameFolder (options.vst3Dir, installed.vst3Dir))
            stage (vst3Folder, installed.vst3Files, vst3Files);
    }

    // The record last among the files.
    const auto record = recordText (options, appFiles, vst3Files);
    auto recordFile = std::make_unique<PendingFile> (appFolder.root());

    if (! recordFile->write (record.toRawUTF8(), record.getNumBytesAsUTF8())
        || ! recordFile->finish (filePermissions, std::nullopt))
        return recordFailureMessage (
            "Could not write " + manifestFile (options.appDir).getFullPathName(), recordFile->error());

    transaction.stageFile (appFolder, RelativePath().child (manifestFile (options.appDir).getFileName()),
        appFolder.root().openFolder ({}), std::move (recordFile));

    // What apply is about to change, noted first: a run stopped before the commit point is undone by the next.
    if (! notePendingSteps (transaction))
        return registryFailureMessage();

    juce::String failedPath;
    int error = 0;

    if (! transaction.apply (failedPath, error))
        return replaceFailureMessage (failedPath, error);

    // The commit point: until the registry holds the installation, all of it can still be taken back.
    if (! commitRegistry (options, setupBytes + totalBytes, madeFolders, {}))
    {
        transaction.rollback();
        return registryFailureMessage();
    }

    transaction.commit();

    for (const auto& [folder, file] : removedFiles)
        folder->removeEmptyFolders (file, folder == &vst3Folder
                                              ? RelativePath().child (pluginBundleDir (options.vst3Dir).getFileName())
                                              : RelativePath());

    for (const auto& path : removed)
        log.add ("removed " + path);

    const auto shortcutsFailure = createShortcuts (options);

    log.add ("installed " + juce::String (productVersion) + ": " + juce::String (written) + " files written, "
             + juce::String (unchanged) + " unchanged");

    if (progress)
        progress (1.0f, "done");

    return shortcutsFailure;
}
} // namespace qln::setup
