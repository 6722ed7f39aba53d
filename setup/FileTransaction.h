#pragma once

#include "platform/FolderHandle.h"
#include "platform/PendingFile.h"
#include "setup/InstallFolder.h"

#include <juce_core/juce_core.h>

#include <functional>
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
    rolled back rolls back when it goes.

    A process killed between apply and its commit point cannot roll back itself: the operation writes the
    steps that plan() gives (each change with the second name its old file will get) where the next run
    finds them, and that run undoes them (every old file back under its name, every file placed where
    there was none removed) before it removes the names of the temporary pattern. One thread. */
class FileTransaction
{
public:
    FileTransaction() = default;
    ~FileTransaction();

    /** Folders the operation made (absolute paths, outermost first), removed on rollback when empty. */
    void addMadeFolders (const juce::Array<juce::File>& folders);

    /** Stages the finished temporary `file` in `parent`, the folder that holds `path` below `place`, to
        replace the file at `path`. */
    void stageFile (
        const InstallFolder& place, const RelativePath& path, FolderHandle parent, std::unique_ptr<PendingFile> file);

    /** Stages the removal of the file at `path` below `place` (a link as a link); `parent` holds it. */
    void stageRemoval (const InstallFolder& place, const RelativePath& path, FolderHandle parent);

    /** One change as a later run needs it to undo it: the file at `path` below `place` and the second
        name its old file gets; no second name when there is no old file, so that undoing it removes what
        was placed there. */
    struct Step
    {
        juce::File place;
        juce::String path;
        juce::String secondName;
    };

    /** Chooses the second names apply gives the old files and returns every change that apply will make,
        in order. Called after the last stage and before apply, with nothing changing the folders between. */
    std::vector<Step> plan();

    /** Folders the operation made (addMadeFolders), outermost first. */
    const juce::Array<juce::File>& foldersMade() const noexcept { return madeFolders; }

    /** Puts every staged file in place and takes every staged removal away. On failure everything is
        rolled back and false returned, with `failedPath` the target that could not be replaced and
        `error` the system's error number. */
    bool apply (juce::String& failedPath, int& error);

    /** Undoes apply (or, before it, drops what was staged) and removes the folders that were made. */
    void rollback();

    /** Makes apply final: the old files' second names and the removed files go. */
    void commit();

    /** For tests: called after each change apply makes (with the number made so far and the number
        staged), at the start of commit (applied -1) and when made folders are added (applied -2, with
        the number of folders added so far), where a test can end the process the way a kill would.
        Empty in the program. */
    static inline std::function<void (int applied, int staged)> stopProbe;

    JUCE_DECLARE_NON_COPYABLE (FileTransaction)

private:
    struct Staged
    {
        FolderHandle folder;
        std::unique_ptr<PendingFile> file; // empty for a removal
        juce::File place;
        juce::String path, name, shownPath;
        juce::String plannedName; // the second name plan() chose for the old file
        juce::String oldName;     // the old file's second name once applied; empty when there was none
        bool applied = false;
    };

    std::vector<Staged> staged;
    juce::Array<juce::File> madeFolders;
    bool finished = false;
};
} // namespace qln::setup
