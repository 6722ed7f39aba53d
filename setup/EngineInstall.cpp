// Engine::install: the plug-in bundle and the standalone program from the payload archive.

#include "setup/Engine.h"

#include "platform/FileTimes.h"
#include "platform/FileTransfer.h"
#include "qln/ProductVersion.h"
#include "setup/ArchiveDirectory.h"
#include "setup/Payload.h"
#include "setup/SetupLock.h"

#include <fcntl.h>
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
constexpr mode_t newFilePermissions = 0644;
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
bool allEntriesConfined (const juce::ZipFile& archive, const Options& options)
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

        if (! isPlainPath (path) || ! isConfinedPath (path, placement->isVst3 ? options.vst3Dir : options.appDir))
            return false;
    }

    return true;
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

bool isUnchanged (const juce::File& target, const juce::ZipFile::ZipEntry& entry)
{
    if (! target.existsAsFile())
        return false;

    const auto differenceMs = std::abs (FileTimes::modificationMs (target) - entry.fileTime.toMilliseconds());
    return target.getSize() == entry.uncompressedSize && differenceMs <= unchangedToleranceMs;
}

/** How writing one entry ended. */
enum class EntryWrite
{
    written,
    failed,  // the file could not be made or written: `error` holds the system's error number
    damaged, // the entry inflates to more or fewer bytes than it declares, or not to its CRC-32
};

/** A file written through the system's calls, so a failure keeps its error number (a full disk and a
    folder without permission need different words). Closed on destruction. */
class NewFile
{
public:
    explicit NewFile (const juce::File& file)
        : handle (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
            newFilePermissions))
        , error (handle < 0 ? errno : 0)
    {
    }

    ~NewFile() { close(); }

    bool isOpen() const noexcept { return handle >= 0; }

    bool write (const char* data, size_t bytes)
    {
        while (bytes > 0)
        {
            const auto done = ::write (handle, data, bytes);

            if (done < 0 && errno == EINTR)
                continue;

            if (done <= 0)
            {
                error = done < 0 ? errno : EIO;
                return false;
            }

            data += done;
            bytes -= (size_t) done;
        }

        return true;
    }

    /** Closes the file; false when the system reports that the data could not be kept. */
    bool close()
    {
        if (handle < 0)
            return error == 0;

        const auto result = ::close (handle);
        handle = -1;

        if (result != 0 && error == 0)
            error = errno;

        return error == 0;
    }

    int handle;
    int error;
};

/** Streams the entry into `newFile`, never more than the size the entry declares, checking its CRC-32
    (`expectedCrc`, from the archive's directory) on the way: an entry that inflates to more, to less or
    to other bytes is damaged, and what lies beyond its declared size is never written. A failed write
    leaves the system's error number in `error`. */
EntryWrite writeEntry (
    juce::ZipFile& archive, int index, std::uint32_t expectedCrc, const juce::File& newFile, int& error)
{
    const auto& entry = *archive.getEntry (index);
    const std::unique_ptr<juce::InputStream> input (archive.createStreamForEntry (index));

    if (input == nullptr)
        return EntryWrite::damaged;

    NewFile output (newFile);
    error = output.error;

    if (! output.isOpen())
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

        if (! output.write (block.data(), (size_t) got))
        {
            error = output.error;
            return EntryWrite::failed;
        }

        copied += got;
    }

    if (! output.close())
    {
        error = output.error;
        return EntryWrite::failed;
    }

    if (char beyond = 0; input->read (&beyond, 1) > 0 || crc != expectedCrc)
        return EntryWrite::damaged;

    // The program and the setup must run: an entry made with its execute bits keeps them (and only
    // them: no set-user-ID or other special bit of an archive ever reaches the disk).
    if (((entry.externalFileAttributes >> 16) & anyExecuteBits) != 0 && ! newFile.setExecutePermission (true))
    {
        error = EPERM;
        return EntryWrite::failed;
    }

    return EntryWrite::written;
}
} // namespace

juce::String Engine::install (const Options& options, const InstalledInfo& installed, const ProgressCallback& progress)
{
    const auto runningProgram =
        setupProgram != juce::File() ? setupProgram : Payload::runningProgramImage().getLinkedTarget();
    const Payload payload (setupProgram != juce::File() ? setupProgram : Payload::runningProgramImage());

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
        || ! allEntriesConfined (archive, options))
        return damagedPayloadMessage;

    // Read-only checks come first, so a refused payload leaves no trace, not even the lock.
    const SetupLock lock (setupLockFile());

    if (lock.isBusy())
        return anotherSetupMessage;

    for (const auto& folder : { options.appDir, options.vst3Dir })
        if (folder == juce::File() || ! folder.createDirectory().wasOk())
            return "Cannot create the folder " + folder.getFullPathName() + ". Choose a folder you can write to.";

    if (productInUse (options.appDir, options.vst3Dir))
        return inUseMessage;

    // What an interrupted run left half-written beside the files of this installation.
    if (installed.found)
    {
        removeStalePartialCopies (installed.appDir, installed.appFiles);
        removeStalePartialCopies (installed.vst3Dir, installed.vst3Files);
    }

    removeStalePartialCopies (options.appDir, { setupFile (options.appDir).getFileName() });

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
        const auto target = (placement->isVst3 ? options.vst3Dir : options.appDir).getChildFile (path);

        if (progress)
            progress ((float) i / (float) entryCount, path);

        totalBytes += entry.uncompressedSize;

        if (isUnchanged (target, entry))
        {
            ++unchanged;
            continue;
        }

        target.getParentDirectory().createDirectory();
        const auto newFile = target.getSiblingFile (target.getFileName() + newFileSuffix);
        newFile.deleteFile();

        int error = 0;

        if (const auto outcome = writeEntry (archive, i, checksums[(size_t) i], newFile, error);
            outcome != EntryWrite::written)
        {
            newFile.deleteFile();
            return outcome == EntryWrite::damaged ? juce::String (damagedPayloadMessage)
                                                  : writeFailureMessage (target, error);
        }

        // The old file stays in place until the new one replaces it in one rename; only an empty
        // folder in the way is removed first.
        if (target.isDirectory() && ! target.isSymbolicLink())
            target.deleteFile();

        if (! FileTransfer::replaceFile (newFile, target))
        {
            newFile.deleteFile();
            return "Could not replace " + target.getFullPathName()
                   + ". Close every program that uses it and try again.";
        }

        FileTimes::setModificationMs (target, entry.fileTime.toMilliseconds());
        ++written;
    }

    const auto setupCopy = setupFile (options.appDir);

    if (runningProgram != setupCopy)
    {
        if (runningProgram.getFullPathName().isEmpty() || ! runningProgram.existsAsFile()
            || ! FileTransfer::copyFile (runningProgram, setupCopy))
            return "Could not copy the setup to " + setupCopy.getFullPathName() + ".";
    }

    appFiles.add (setupCopy.getFileName());
    const auto setupBytes = runningProgram.getSize();

    if (installed.found)
    {
        if (options.appDir == installed.appDir)
        {
            for (const auto& path : installed.appFiles)
            {
                if (appFiles.contains (path) || path == manifestFile (options.appDir).getFileName())
                    continue;

                const auto stale = options.appDir.getChildFile (path);
                stale.deleteFile();
                removeEmptyFolders (stale, options.appDir);
                log.add ("removed " + path);
            }
        }

        if (options.vst3Dir == installed.vst3Dir)
        {
            for (const auto& path : installed.vst3Files)
            {
                if (vst3Files.contains (path))
                    continue;

                const auto stale = options.vst3Dir.getChildFile (path);
                stale.deleteFile();
                removeEmptyFolders (stale, pluginBundleDir (options.vst3Dir));
                log.add ("removed " + path);
            }
        }
    }

    if (! writeManifest (options, appFiles, vst3Files))
        return "Could not write " + manifestFile (options.appDir).getFullPathName() + ".";

    writeRegistry (options, setupBytes + totalBytes);
    const auto shortcutsFailure = createShortcuts (options);

    log.add ("installed " + juce::String (productVersion) + ": " + juce::String (written) + " files written, "
             + juce::String (unchanged) + " unchanged");

    if (progress)
        progress (1.0f, "done");

    return shortcutsFailure;
}
} // namespace qln::setup
