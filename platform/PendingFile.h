#pragma once

#include "platform/FolderHandle.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace qln
{
/** A new file written beside its target under a temporary name, and renamed over the target in one step
    only once it is complete, so the target is at every moment either its old self or the whole new file.

    The temporary name is ".qln-tmp-" followed by random letters, made exclusively (O_EXCL, never through
    a link): it can neither be a name that is already there nor one a user would choose, so writing it
    never touches another file, and a cleaner can tell what a run that stopped half-way left behind
    (isTemporaryName). Its mode is set on commit whatever the umask. One thread at a time; blocking file
    I/O. */
class PendingFile
{
public:
    /** Creates the temporary file in `folder` (kept open by a descriptor of its own while this object
        lives, so the folder's handle may go first). */
    explicit PendingFile (const FolderHandle& folder);

    /** Removes the temporary file unless it was committed. */
    ~PendingFile();

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    bool isOpen() const noexcept { return handle >= 0; }

    /** The system's error number of the first call that failed; 0 while none has. */
    int error() const noexcept { return failure; }

    /** True when commit failed at its last step: the complete file could not be renamed over the target
        (a folder in its place, a target the system holds), rather than while writing it out. */
    bool failedToReplace() const noexcept { return renameFailed; }

    /** The temporary file's name in its folder. */
    const juce::String& temporaryName() const noexcept { return name; }

    /** Appends `bytes` bytes; false (see error) when they could not all be written. */
    bool write (const void* data, size_t bytes);

    /** Appends everything `source` (a descriptor) reads until its end. */
    bool copyFrom (int source);

    /** Sets the permission bits `permissions` and, when given, the modification time, writes the data
        through to the disk and closes the file, which keeps its temporary name. False (see error), with
        the temporary file removed, when any step fails. */
    bool finish (int permissions, std::optional<juce::int64> modificationMs);

    /** Renames the finished file over `targetName` in its folder. False (see error; failedToReplace),
        with the temporary file removed, when the rename fails. */
    bool replace (const juce::String& targetName);

    /** finish, then replace. */
    bool commit (const juce::String& targetName, int permissions, std::optional<juce::int64> modificationMs);

    /** A fresh name of the temporary pattern, for a second name of an existing file (made with linkat,
        or renameat2 without replacing, both of which refuse a name that is taken). */
    static juce::String freshName();

    /** True for a name that PendingFile makes. */
    static bool isTemporaryName (const juce::String& name);

    /** What every temporary name starts with. */
    static constexpr const char* namePrefix = ".qln-tmp-";

private:
    void discard();

    int folder = -1;
    int handle = -1;
    int failure = 0;
    bool renameFailed = false;
    juce::String name;
};
} // namespace qln
