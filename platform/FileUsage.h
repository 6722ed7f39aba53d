#pragma once

#include "platform/FolderHandle.h"

#include <juce_core/juce_core.h>

namespace qln
{
/** Whether a running process holds a file, on this platform.

    A running program and a loaded module are mapped into their processes' memory, and a program may
    keep a file open; the process table (/proc: each process's maps and open descriptors) shows both,
    found by the file's device and inode number (or, where a layered file system shows a mapping by the
    device below it, by its path). The file is looked at by name inside an open folder and never through
    a link: a link in its place is no file of the installation and is held by no one. Only where the
    process table cannot be read does the check fall back on the system's refusal to open a running
    program for writing (the open neither creates, truncates nor changes the file, and is never made
    through a link). Any thread; reads the process table, so it takes some milliseconds. */
class FileUsage
{
public:
    /** True when a process this one may inspect (all of them for root) has the regular file `name` of
        `folder` mapped or open. False for a missing name, a link, a folder or anything else. */
    static bool isHeld (const FolderHandle& folder, const juce::String& name);
};
} // namespace qln
