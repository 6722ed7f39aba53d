#pragma once

#include "platform/RelativePath.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <optional>

namespace qln
{
/** What one entry of a folder is, as read without following a link. */
struct FolderEntry
{
    enum class Kind
    {
        missing,
        file,   // a regular file
        folder, // a real folder, not a link to one
        link,   // a symbolic link, whatever it points to
        other   // a device, pipe or socket
    };

    Kind kind = Kind::missing;
    juce::int64 size = 0;
    juce::int64 modificationMs = 0; // since 1970, rounded down
    juce::uint64 device = 0, inode = 0;
    int permissions = 0; // read, write and execute bits of owner, group and others
    int error = 0;       // why the entry could not be read (0 when it was, or when it is missing)

    bool isFile() const noexcept { return kind == Kind::file; }
    bool isFolder() const noexcept { return kind == Kind::folder; }

    /** True when both name one existing file or folder (the same device and inode). */
    bool isSameAs (const FolderEntry& other) const noexcept
    {
        return kind != Kind::missing && other.kind != Kind::missing && device == other.device && inode == other.inode;
    }
};

/** An open folder (a descriptor), from which everything below it is reached one name at a time and
    never through a symbolic link.

    The setup runs as root and works in folders where a link may have been planted. A path handed to the
    system as text is looked up afresh at every use, and every link on it is followed. Here a folder is
    opened once; each further step opens the next name relative to the open folder before it with
    O_NOFOLLOW, so a link at any step ends the walk (the system reports ELOOP), and files and folders are
    made, removed and renamed by name inside an open folder (mkdirat, unlinkat, renameat, fstatat), none
    of which follows a link either. Where the walk starts is the caller's choice: the folder given to
    open or create is reached by its path, links on the way included.

    Folders made here get the mode 0755 whatever the umask. Movable, not copyable; the descriptor closes
    with the object. Any thread; blocking file I/O. */
class FolderHandle
{
public:
    static constexpr int folderPermissions = 0755;

    /** A handle that is not open. */
    FolderHandle() = default;
    ~FolderHandle();
    FolderHandle (FolderHandle&& other) noexcept;
    FolderHandle& operator= (FolderHandle&& other) noexcept;
    FolderHandle (const FolderHandle&) = delete;
    FolderHandle& operator= (const FolderHandle&) = delete;

    /** Opens the folder that `folder`'s path leads to. */
    static FolderHandle open (const juce::File& folder);

    /** Opens `folder`, making it first, with the folders above it that are missing: the nearest one
        that exists is opened by its path, the missing ones below it are made and entered as by
        makeFolders. With `made`, the folders this call made are added to it, outermost first. */
    static FolderHandle create (const juce::File& folder, juce::Array<juce::File>* made = nullptr);

    bool isOpen() const noexcept { return handle >= 0; }

    /** The system's error number of the call that kept this handle from opening; 0 when open. */
    int error() const noexcept { return isOpen() ? 0 : failure; }

    int descriptor() const noexcept { return handle; }

    /** The existing folder at `path` below this one (this folder again for an empty path). */
    FolderHandle openFolder (const RelativePath& path) const;

    /** The existing folder `name` of this one, opened only to pass through it (O_PATH), never through a
        link: for a folder the user may search but not read, as a starting point for looking up, making,
        opening and removing what lies in it. What needs the folder's own content or mode (entryNames, a
        change of its mode) needs a folder opened for reading. */
    FolderHandle openPassage (const juce::String& name) const;

    /** The folder at `path` below this one, each missing step made (0755) on the way. With `made`, the
        folders this call made (as paths below this folder) are added to it, outermost first. */
    FolderHandle makeFolders (const RelativePath& path, juce::Array<RelativePath>* made = nullptr) const;

    /** What the entry `name` of this folder is. */
    FolderEntry entry (const juce::String& name) const;

    /** The names of every entry of this folder, hidden ones included (not "." and ".."). */
    juce::StringArray entryNames() const;

    /** Removes `name` when it is no folder: a file, or a link as a link. False (errno set) otherwise. */
    bool removeFile (const juce::String& name) const;

    /** Removes the folder `name` when it is empty (never a link). False (errno set) otherwise; a
        folder that still holds anything gives ENOTEMPTY. */
    bool removeFolder (const juce::String& name) const;

    /** Removes `name` with everything in it: a file or a link (as a link) is removed, a folder is opened
        without following a link, emptied through its descriptor and then removed. Nothing outside this
        folder is ever reached, whatever is swapped in meanwhile; what cannot be removed stays. With
        `keepGoing`, asked before each entry of a folder, a false answer stops the removal there. True
        when `name` is gone. */
    bool removeTree (const juce::String& name, const std::function<bool()>& keepGoing = nullptr) const;

    /** Renames `from` to `to` inside this folder, replacing what `to` names (a link as a link). */
    bool rename (const juce::String& from, const juce::String& to) const;

    /** A descriptor reading the regular file `name` (never through a link, never a device or pipe),
        for the caller to close; -1 (errno set) otherwise. */
    int openForReading (const juce::String& name) const;

    /** The whole content of the regular file `name`; nothing when it is no regular file (a link
        included), cannot be read, or holds more than `maxBytes`. */
    std::optional<juce::MemoryBlock> readFile (const juce::String& name, std::size_t maxBytes) const;

    /** Everything `descriptor` reads from where it stands to its end; nothing when a read fails or there
        are more than `maxBytes` (at most one byte beyond is read). The descriptor stays open. */
    static std::optional<juce::MemoryBlock> readAll (int descriptor, std::size_t maxBytes);

    /** Writes all `size` bytes at `data` to `descriptor`, going on after interrupted and partial writes.
        False (errno set; EIO when the system wrote nothing without saying why) when a write fails. */
    static bool writeAll (int descriptor, const void* data, std::size_t size);

    /** The path the system now gives this folder; for messages and for finding it in other processes'
        tables, never for opening it again. Empty when the system cannot tell. */
    juce::String currentPath() const;

private:
    explicit FolderHandle (int descriptor) noexcept; // a failed call's errno is kept
    static FolderHandle failed (int error) noexcept;

    /** True (errno set) when this handle is not open or the names are no single steps. */
    bool refuse (bool namesAreSteps) const;

    /** removeTree for a tree that lies `depth` folders below the one it started in. */
    bool removeTreeBelow (const juce::String& name, int depth, const std::function<bool()>& keepGoing) const;

    int handle = -1;
    int failure = 0;
};
} // namespace qln
