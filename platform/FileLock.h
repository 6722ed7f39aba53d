#pragma once

#include "platform/FolderHandle.h"

#include <juce_core/juce_core.h>

namespace qln
{
/** An exclusive lock (flock) on a lock file, taken without waiting.

    Holders remove their lock file when they let go, and a cleaner may remove one it finds unused. A
    lock taken on a file that lost its name in between guards nothing, so the lock counts only when the
    open file is still the one the name points to; otherwise it is taken again on the current file. Any
    thread; blocking file I/O. */
class FileLock
{
public:
    enum class Outcome
    {
        locked,
        busy,    // another open file description holds the lock
        missing, // the lock file's folder is missing
        failed   // anything else: a folder that cannot be written, a link in the file's place, a file that
                 // kept being replaced
    };

    /** A descriptor holding the lock when `outcome` is locked, else -1. */
    struct Result
    {
        int descriptor = -1;
        Outcome outcome = Outcome::failed;
        int error = 0; // for failed: the system's error number (ELOOP for a link in the file's place)
    };

    /** Opens `lockFile` (made with the permission bits `permissions` when missing; a symbolic link is
        refused) and locks it. The caller closes the descriptor, which lets the lock go. */
    static Result openLocked (const juce::File& lockFile, int permissions);

    /** openLocked for the entry `name` of the open `folder`, which is never left. */
    static Result openLocked (const FolderHandle& folder, const juce::String& name, int permissions);
};
} // namespace qln
