#pragma once

#include "platform/FolderHandle.h"
#include "platform/PendingFile.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace qln::setup
{
/** Changes to an installation's files that take effect together or not at all.

    New files are staged as complete, checked temporary files beside their targets (PendingFile), and
    files that are to go are staged by name. apply() puts everything in place: an old file keeps a second
    name of the temporary pattern (a hard link) until commit(), and a file that goes is renamed to such a
    name, so rollback() can put back every old file, remove every new one and remove the folders the
    operation made for them. An operation applies its files, then writes its commit point (the registry);
    only then does it commit, which removes the second names. A transaction that is neither committed nor
    rolled back rolls back when it goes. A process killed half-way leaves only names of the temporary
    pattern beside complete files, which the next repair or uninstall removes. One thread. */
class FileTransaction
{
public:
    FileTransaction() = default;
    ~FileTransaction();

    /** Folders the operation made (absolute paths, outermost first), removed on rollback when empty. */
    void addMadeFolders (const juce::Array<juce::File>& folders);

    /** Stages the finished temporary `file` in `folder` to replace `name` there; `shownPath` names the
        target in messages. */
    void stageFile (FolderHandle folder, std::unique_ptr<PendingFile> file, const juce::String& name,
        const juce::String& shownPath);

    /** Stages the removal of `name` in `folder` (a link as a link). */
    void stageRemoval (FolderHandle folder, const juce::String& name);

    /** Puts every staged file in place and takes every staged removal away. On failure everything is
        rolled back and false returned, with `failedPath` the target that could not be replaced and
        `error` the system's error number. */
    bool apply (juce::String& failedPath, int& error);

    /** Undoes apply (or, before it, drops what was staged) and removes the folders that were made. */
    void rollback();

    /** Makes apply final: the old files' second names and the removed files go. */
    void commit();

    JUCE_DECLARE_NON_COPYABLE (FileTransaction)

private:
    struct Staged
    {
        FolderHandle folder;
        std::unique_ptr<PendingFile> file; // empty for a removal
        juce::String name, shownPath;
        juce::String oldName; // the old file's second name once applied; empty when there was none
        bool applied = false;
    };

    std::vector<Staged> staged;
    juce::Array<juce::File> madeFolders;
    bool finished = false;
};
} // namespace qln::setup
