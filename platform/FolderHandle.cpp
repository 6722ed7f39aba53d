/*
 * Carries out every folder operation by name relative to an open descriptor with the system's "at"
 * calls, so no step below the starting folder is looked up by a text path. A handle either owns a
 * descriptor or carries the errno that kept it from opening; failed builds such a closed handle on
 * purpose, and refuse turns a closed handle or a bad name into errno before each operation by
 * name. create finds the nearest existing ancestor by path and hands the missing names to
 * makeFolders; removeTree recurses through removeTreeBelow with a depth limit; readFile joins
 * openForReading and readAll.
 */
#include "platform/FolderHandle.h"

#include "platform/FileTimes.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qln
{
namespace
{
// With O_DIRECTORY and O_NOFOLLOW together, a link at the name fails with ELOOP and a file with
// ENOTDIR, so every step below the start reaches only a real folder.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr size_t readBlockBytes = 1 << 16;
constexpr int deepestTree = 64; // each level holds a descriptor while the levels below it go

const char* raw (const juce::String& text) { return text.toRawUTF8(); }

// permissions keeps only the 0777 bits, dropping the type and special bits: a set-user-ID program
// with mode 0104755 gives 0755.
FolderEntry entryFrom (const struct stat& info)
{
    FolderEntry entry;
    entry.kind = S_ISREG (info.st_mode)   ? FolderEntry::Kind::file
                 : S_ISDIR (info.st_mode) ? FolderEntry::Kind::folder
                 : S_ISLNK (info.st_mode) ? FolderEntry::Kind::link
                                          : FolderEntry::Kind::other;
    entry.size = (juce::int64) info.st_size;
    entry.modificationMs = FileTimes::toMs (info.st_mtim);
    entry.device = (juce::uint64) info.st_dev;
    entry.inode = (juce::uint64) info.st_ino;
    entry.permissions = (int) (info.st_mode & 0777);
    return entry;
}
} // namespace

FolderHandle::FolderHandle (int descriptor) noexcept
    : handle (descriptor)
    , failure (descriptor >= 0 ? 0 : errno) // read before anything else can change it
{
}

// For failures found before any system call (an empty path) or inherited from a closed parent,
// where errno cannot be relied on.
FolderHandle FolderHandle::failed (int error) noexcept
{
    FolderHandle handle;
    handle.failure = error;
    return handle;
}

FolderHandle::~FolderHandle()
{
    if (handle >= 0)
        ::close (handle);
}

// The source is left at -1, so its destructor closes nothing and the descriptor has exactly one
// owner.
FolderHandle::FolderHandle (FolderHandle&& other) noexcept
    : handle (std::exchange (other.handle, -1))
    , failure (other.failure)
{
}

FolderHandle& FolderHandle::operator= (FolderHandle&& other) noexcept
{
    // Without this guard a self-move would close the descriptor and then keep the dead number.
    if (this != &other)
    {
        if (handle >= 0)
            ::close (handle);

        handle = std::exchange (other.handle, -1);
        failure = other.failure;
    }

    return *this;
}

FolderHandle FolderHandle::open (const juce::File& folder)
{
    // An empty path is reported as a missing folder, the same error a missing path gives.
    if (folder.getFullPathName().isEmpty())
        return failed (ENOENT);

    // No O_NOFOLLOW: the starting folder is reached by its path, links included, as the caller
    // chose it.
    return FolderHandle (::open (raw (folder.getFullPathName()), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

FolderHandle FolderHandle::create (const juce::File& folder, juce::Array<juce::File>* made)
{
    if (folder.getFullPathName().isEmpty())
        return failed (ENOENT);

    // Up to the nearest folder that exists; the names below it are made one by one.
    RelativePath missing;
    juce::StringArray names;
    auto existing = folder;

    // Walks upward while opening fails with ENOENT: for /a/b/c where only /a exists, names becomes
    // [c, b] and existing becomes /a.
    for (;;)
    {
        auto opened = open (existing);

        if (opened.isOpen())
        {
            // Names were collected innermost first, so they are added in reverse, giving b/c below
            // /a.
            for (int i = names.size(); --i >= 0;)
                missing = missing.child (names[i]);

            juce::Array<RelativePath> madeBelow;
            auto result = opened.makeFolders (missing, &madeBelow);

            if (made != nullptr)
                for (const auto& path : madeBelow)
                    made->add (juce::File (path.below (existing)));

            return result;
        }

        const auto parent = existing.getParentDirectory();

        // Any error other than ENOENT (EACCES, ENOTDIR), reaching the root, or a last step that is
        // no single name ends the walk with that failed handle and its error.
        if (opened.error() != ENOENT || parent == existing || ! RelativePath::isName (existing.getFileName()))
            return opened;

        names.add (existing.getFileName());
        existing = parent;
    }
}

FolderHandle FolderHandle::openFolder (const RelativePath& path) const
{
    if (handle < 0)
        return failed (failure);

    // Starting from "." gives a descriptor of its own, so the result lives and closes apart from
    // this handle; an empty path yields this folder again.
    FolderHandle current (::openat (handle, ".", folderFlags));

    for (int i = 0; i < path.size() && current.isOpen(); ++i)
        current = FolderHandle (::openat (current.handle, raw (path[i]), folderFlags));

    return current;
}

FolderHandle FolderHandle::openPassage (const juce::String& name) const
{
    if (refuse (RelativePath::isName (name)))
        return failed (errno);

    // O_NOFOLLOW alone would open a link itself; O_DIRECTORY refuses it.
    return FolderHandle (::openat (handle, raw (name), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

FolderHandle FolderHandle::makeFolders (const RelativePath& path, juce::Array<RelativePath>* made) const
{
    if (handle < 0)
        return failed (failure);

    FolderHandle current (::openat (handle, ".", folderFlags));

    for (int i = 0; i < path.size() && current.isOpen(); ++i)
    {
        // EEXIST is accepted here; the openat below then refuses a file or link at the name,
        // leaving current closed and ending the loop.
        const auto isNew = ::mkdirat (current.handle, raw (path[i]), (mode_t) folderPermissions) == 0;

        if (! isNew && errno != EEXIST)
            return failed (errno);

        // Only folders this call made are recorded, outermost first because the loop goes outward
        // in.
        if (isNew && made != nullptr)
            made->add (path.prefix (i + 1));

        FolderHandle next (::openat (current.handle, raw (path[i]), folderFlags));

        // The mode asked for, not what the umask left of it.
        if (isNew && next.isOpen() && ::fchmod (next.handle, (mode_t) folderPermissions) != 0)
            return failed (errno);

        current = std::move (next);
    }

    return current;
}

FolderEntry FolderHandle::entry (const juce::String& name) const
{
    struct stat info
    {
    };

    if (handle >= 0 && ::fstatat (handle, raw (name), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return entryFrom (info);

    FolderEntry missing;
    // ENOENT becomes error 0 so a missing entry differs from one that could not be read; a closed
    // handle reports its own failure.
    missing.error = handle < 0 ? failure : (errno == ENOENT ? 0 : errno);
    return missing;
}

juce::StringArray FolderHandle::entryNames() const
{
    juce::StringArray names;

    if (handle < 0)
        return names;

    // A descriptor of its own: reading a folder moves the position of the description it reads.
    const auto listing = ::openat (handle, ".", folderFlags);

    if (listing < 0)
        return names;

    auto* folder = ::fdopendir (listing);

    if (folder == nullptr)
    {
        ::close (listing);
        return names;
    }

    // Names come in the file system's order; nothing sorts them.
    while (const auto* item = ::readdir (folder))
    {
        const juce::String name = juce::String::fromUTF8 (item->d_name);

        if (name != "." && name != "..")
            names.add (name);
    }

    ::closedir (folder);
    return names;
}

bool FolderHandle::refuse (bool namesAreSteps) const
{
    // A folder that could not be opened reports why (a missing folder: ENOENT, as its entries would).
    if (handle < 0)
        errno = failure != 0 ? failure : EBADF;
    else if (! namesAreSteps)
        errno = EINVAL;

    return handle < 0 || ! namesAreSteps;
}

bool FolderHandle::removeFile (const juce::String& name) const
{
    return ! refuse (RelativePath::isName (name)) && ::unlinkat (handle, raw (name), 0) == 0;
}

bool FolderHandle::removeFolder (const juce::String& name) const
{
    return ! refuse (RelativePath::isName (name)) && ::unlinkat (handle, raw (name), AT_REMOVEDIR) == 0;
}

bool FolderHandle::removeTree (const juce::String& name, const std::function<bool()>& keepGoing) const
{
    return ! refuse (RelativePath::isName (name)) && removeTreeBelow (name, 0, keepGoing);
}

bool FolderHandle::removeTreeBelow (const juce::String& name, int depth, const std::function<bool()>& keepGoing) const
{
    // A file or a link goes at once; a folder answers EISDIR.
    if (::unlinkat (handle, raw (name), 0) == 0 || errno == ENOENT)
        return true;

    // Beyond deepestTree levels the folder is left in place and false is returned.
    if (errno != EISDIR || depth >= deepestTree)
        return false;

    // Entered without following a link: a link swapped in meanwhile ends the walk here.
    const FolderHandle inner (::openat (handle, raw (name), folderFlags));

    if (! inner.isOpen())
        return inner.error() == ENOENT;

    for (const auto& entry : inner.entryNames())
    {
        if (keepGoing != nullptr && ! keepGoing())
            return false;

        // Results are ignored: anything left behind makes the final AT_REMOVEDIR fail with
        // ENOTEMPTY, and that false is returned.
        inner.removeTreeBelow (entry, depth + 1, keepGoing);
    }

    return ::unlinkat (handle, raw (name), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

bool FolderHandle::rename (const juce::String& from, const juce::String& to) const
{
    // Both names resolve in the same descriptor, so the rename cannot move the entry out of this
    // folder.
    return ! refuse (RelativePath::isName (from) && RelativePath::isName (to))
           && ::renameat (handle, raw (from), handle, raw (to)) == 0;
}

int FolderHandle::openForReading (const juce::String& name) const
{
    if (refuse (RelativePath::isName (name)))
        return -1;

    // O_NONBLOCK: a pipe planted under the name must not block the open; it is refused just below.
    const auto descriptor = ::openat (handle, raw (name), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (descriptor < 0)
        return -1;

    struct stat info
    {
    };

    if (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (descriptor);
        errno = EINVAL;
        return -1;
    }

    ::fcntl (descriptor, F_SETFL, ::fcntl (descriptor, F_GETFL) & ~O_NONBLOCK);
    return descriptor;
}

std::optional<juce::MemoryBlock> FolderHandle::readFile (const juce::String& name, std::size_t maxBytes) const
{
    const auto descriptor = openForReading (name);

    if (descriptor < 0)
        return std::nullopt;

    auto bytes = readAll (descriptor, maxBytes);
    ::close (descriptor);
    return bytes;
}

std::optional<juce::MemoryBlock> FolderHandle::readAll (int descriptor, std::size_t maxBytes)
{
    // Read straight into a buffer that doubles as it fills, so the bytes are copied once however large
    // the file is (growing by each block read would copy them again with every block).
    juce::MemoryBlock bytes;
    std::size_t used = 0;
    auto tooLarge = false, failed = false;

    // At most one byte beyond the limit is read, so a file that grows meanwhile cannot make this unbounded.
    while (! tooLarge && ! failed)
    {
        if (used == bytes.getSize())
            bytes.setSize (std::min (std::max (2 * used, readBlockBytes), maxBytes + 1));

        const auto got = ::read (descriptor, static_cast<char*> (bytes.getData()) + used, bytes.getSize() - used);

        if (got < 0 && errno == EINTR)
            continue;

        // A read of 0 is end of file; a negative one other than EINTR is a failure.
        if (got <= 0)
        {
            failed = got < 0;
            break;
        }

        used += (std::size_t) got;
        tooLarge = used > maxBytes;
    }

    if (tooLarge || failed)
        return std::nullopt;

    // Shrinks the buffer from its doubled capacity to the bytes actually read.
    bytes.setSize (used);
    return bytes;
}

bool FolderHandle::writeAll (int descriptor, const void* data, std::size_t size)
{
    auto* next = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto written = ::write (descriptor, next, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
        {
            // A write of 0 bytes sets no errno, so EIO is set to give the caller a reason.
            if (written == 0)
                errno = EIO;

            return false;
        }

        next += written;
        size -= (std::size_t) written;
    }

    return true;
}

juce::String FolderHandle::currentPath() const
{
    if (handle < 0)
        return {};

    char target[PATH_MAX];
    const auto link = "/proc/self/fd/" + juce::String (handle);
    // readlink writes no terminating NUL, so the returned length alone bounds the text.
    const auto length = ::readlink (raw (link), target, sizeof (target) - 1);

    return length > 0 ? juce::String::fromUTF8 (target, (int) length) : juce::String();
}
} // namespace qln
