#pragma once

#include <juce_core/juce_core.h>

namespace qln
{
/** Copying and replacing files so that a target is at every moment either its old self or complete.

    The framework's own copy drops the execute bit and deletes the target before writing it, and its move
    deletes the target before renaming; a program file must keep its mode, and a setup that stops half-way
    must not leave a program missing. Here every write goes to a hidden sibling of the target first (a
    PendingFile, the one pattern of temporary names), which then replaces the target in one rename. Any
    thread; blocking file I/O; no shared state. */
class FileTransfer
{
public:
    /** Copies `source` over `target`, keeping the source's permission bits (read, write and execute of
        owner, group and others; never the set-user-ID, set-group-ID or sticky bits) and its modification
        time, as the system copy that the setup's operations expect does. An existing target is replaced
        only once the copy is complete. Returns false, with the target unchanged and no temporary file
        left, when the source is not a readable regular file, the target's folder cannot be written, the
        target is a folder, or the disk fills. */
    static bool copyFile (const juce::File& source, const juce::File& target);

    /** Renames `newFile` over `target` in one step: other processes see either the old target or the
        new file, never neither. Both must lie on one file system (siblings in practice). Returns false,
        leaving both untouched, when `newFile` is missing or a folder, or the rename fails (for instance
        because `target` is a folder). */
    static bool replaceFile (const juce::File& newFile, const juce::File& target);

    /** Writes `size` bytes at `data` as the whole content of `target` with the permission bits
        `permissions` (e.g. 0644), by way of a hidden sibling renamed over it (PendingFile). The bytes
        are flushed to the disk before the rename. Returns false, with the target unchanged, on any failure. */
    static bool writeFile (const juce::File& target, const void* data, size_t size, int permissions);

    /** True when `file` is named as the hidden sibling that a copy or write to `target` works in (a
        PendingFile beside it): what a run that stopped half-way leaves beside the target. */
    static bool isTemporarySibling (const juce::File& file, const juce::File& target);
};
} // namespace qln
