#pragma once

#include "platform/RegistryStore.h"
#include "platform/UserProcess.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace qln::setup
{
class FileTransaction;

/** What the user chose for an installation. Plain copyable record. */
struct Options
{
    juce::File appDir;      // program folder: the standalone program, the setup's copy, the manual, the record
    juce::File vst3Dir;     // VST3 folder that receives the plug-in bundle
    bool standalone = true; // install the standalone program
    bool startMenu = true;  // application-menu shortcuts
    bool desktop = false;   // desktop shortcut for the user who started the setup (with the standalone program only)
};

/** What is installed, as the registry and the install record tell it. All empty or false (the flags at
    their defaults) when nothing is installed. Plain copyable record. */
struct InstalledInfo
{
    bool found = false;   // the product key's "InstallDir" is not empty
    juce::String version; // the record's "version", else the product key's "Version"
    juce::File appDir;    // "InstallDir"
    juce::File vst3Dir;   // "Vst3Dir", else the default VST3 folder
    bool standalone = true, startMenu = true, desktop = false;
    juce::StringArray appFiles;  // paths relative to appDir, forward slashes, as the record lists them
    juce::StringArray vst3Files; // paths relative to vst3Dir
};

/** The installed folders and flags as options: the choices an update and a repair keep, and that a move
    keeps for a folder it does not move. */
Options installedOptions (const InstalledInfo& installed);

/** Progress of an operation: a fraction 0..1 and the relative path being handled ("done" at the end).
    Called on the operation's thread; may be empty. */
using ProgressCallback = std::function<void (float fraction, const juce::String& item)>;

/** Every change the setup makes to the machine: its folders, the install record "install.xml", the
    product and uninstall registry keys, and the application-menu and desktop shortcuts.

    With a test root every folder and both registry keys (and the file the registry store keeps them in)
    move below that folder, so a test run never touches the machine and two test roots never see each
    other. The engine has no locks: one operation at a time runs on one thread (the window's worker or
    the message thread of the silent mode), and readInstalled is called only while none runs.

    Run as root, the engine works only in program and VST3 folders that administrators alone can change
    (MachineFolder), and below them reaches every file by its name steps from an open folder, never
    through a link (InstallFolder): no link, swapped folder or changed record can lead it elsewhere. */
class Engine
{
public:
    /** An engine for the machine (`testRootFolder` empty) or for the folder tree below a test root.
        `setupProgramFile` is the setup program that install reads its payload from and copies into the
        program folder; empty: the running program. */
    explicit Engine (const juce::File& testRootFolder = {}, const juce::File& setupProgramFile = {});

    /** Empty: the real machine. */
    const juce::File testRoot;

    /** Empty: the running program. */
    const juce::File setupProgram;

    /** Lines the operations append (removed and moved items, the install summary); the silent mode
        writes them to its log file. */
    juce::StringArray log;

    /** How long an operation waits, in all, for its processes on the user's own files (asInvokingUser):
        the one that has not ended when the time is spent is ended, and none is started after it. */
    int userProcessTimeLimitMs = UserProcess::defaultTimeLimitMs;

    /** The default folders, with the standalone program and the menu shortcuts on and the desktop
        shortcut off. */
    Options defaultOptions() const;

    /** The folder of the standalone program's settings ("norvo Quillon" in the user's configuration
        folder). */
    juce::File settingsDir() const;

    /** The user's data folder of the product: "updates.json" and the "Presets" folder. */
    juce::File userDataDir() const;

    /** The product's own folder in the application menu; removing it never touches the menu itself. */
    juce::File startMenuDir() const;

    /** The desktop that receives the desktop shortcut: the desktop folder of the user who started the
        setup (KnownFolders::userDesktop; empty when that user has none), or "Desktop" below a test root. */
    juce::File desktopDir() const;

    /** What is installed; never fails: a missing key means not installed, a missing or broken record
        means empty file lists and default flags. Paths of the record that are empty, absolute or step
        out of their folder ("..") are dropped, so a tampered record cannot make the setup touch
        anything outside its folders. */
    InstalledInfo readInstalled() const;

    /** True when the plug-in module below `vst3Folder` or the standalone program in `appFolder` is in use
        (isFileInUse). */
    static bool productInUse (const juce::File& appFolder, const juce::File& vst3Folder);

    /** Writes the install record into the options' program folder, replacing an old one in one rename:
        the root "norvoInstall" with product, version, folders and flags, then one "File" per listed path,
        the program folder's ("app") before the VST3 folder's ("vst3"). Returns whether it was written. */
    bool writeManifest (
        const Options& options, const juce::StringArray& appFiles, const juce::StringArray& vst3Files) const;

    /** Writes the product key and the uninstall entry for an installation of `totalBytes` bytes, all
        values in one change of the store: the commit point of install and move. Returns whether they
        were written. */
    bool writeRegistry (const Options& options, juce::int64 totalBytes);

    /** The install record's text for the options and file lists (what writeManifest writes). */
    static juce::String recordText (
        const Options& options, const juce::StringArray& appFiles, const juce::StringArray& vst3Files);

    /** Deletes the product key, then the uninstall key; failures are ignored. */
    void removeRegistry();

    /** Deletes the registry store's file and its lock file when no key is left in it (the state folder
        itself goes with the setup lock when it is then empty). */
    void removeEmptyRegistryStore();

    /** Removes the old shortcuts, then creates those the options ask for. Failures to make a folder or
        an entry of the menu are ignored; the desktop shortcut is written or removed as the invoking user
        (asInvokingUser), and a desktop shortcut that could not be made or removed is named in the log.
        The text is that step's message when it could not run and the options ask for a desktop
        shortcut (else empty: the step only looked for an old one, and the log says it could not). */
    juce::String createShortcuts (const Options& options);

    /** Deletes the product's application-menu folder and, as the invoking user, the desktop shortcut (a
        shortcut that stays is named in the log). The text is asInvokingUser's message when that step
        could not run and `desktopAsked` (the installation has a desktop shortcut); without it the step
        only looked for one, and its failure is a line of the log. */
    juce::String removeShortcuts (bool desktopAsked = true);

    /** Installs the plug-in bundle and, when the options ask for it, the standalone program from the
        payload archive into the options' folders; serves a first install, an update and a repair alike.
        Checks every archive entry (size and CRC-32), writes the files whose size differs or whose time
        differs from the entry's by more than 2000 ms as complete temporary siblings (PendingFile; mode
        0755 for an entry made executable, else 0644), copies the setup, and then puts them, the removal
        of the files of `installed` (read before the run) that this run no longer places in the same
        folders, and the new record in place together (FileTransaction); the registry keys, written in
        one change, are the commit point, and the shortcuts follow. An archive entry that would land
        outside its folder, or whose name is not clean text (hasSoundDirectory), makes the archive count
        as damaged before anything is written; a folder the setup may not work in (folderRefusal) is
        refused before anything is written too. Returns an empty text on success, else the message for
        the user; a failed run leaves the old installation as it was (none after a failed first install). */
    juce::String install (const Options& options, const InstalledInfo& installed, const ProgressCallback& progress);

    /** Moves an installation to the chosen options' two folders (their flags are not used): copies
        every listed file, complete, and puts the copies and the new record in place together; once the
        registry keys (the commit point) name the new folders, removes the old copies and rewrites the
        shortcuts; the folders the setup made for the old places go once they are empty. A failed move
        leaves the old installation whole and nothing at the new place; nothing is moved from or to a
        folder the setup may not work in (folderRefusal). Empty text on success, else the message. */
    juce::String move (const InstalledInfo& installed, const Options& chosen, const ProgressCallback& progress);

    /** Deletes the standalone program's settings file and/or the update reminders ("updates.json"), as
        the invoking user (asInvokingUser). Succeeds unless that user's process could not run or end; a
        file that is missing or cannot be deleted is no failure, but one that stays is named in the log
        ("could not remove ...") and never said removed. A symbolic link met below the user's
        configuration folder is never followed. */
    juce::String reset (bool audioSettings, bool updateReminders);

    /** Removes every file the record lists, the record, the shortcuts and the registry keys and, on
        request, the user's data (settingsDir, the standalone settings file, userDataDir) as the invoking
        user. Deletions that fail do not fail the operation; what the user's process could not remove is
        named in the log. The operation goes on when the user's process could not run or end, and then
        ends with its message. A symbolic link met below the user's configuration
        folder is removed as a link and never followed. An installation in a folder the setup may not
        work in (folderRefusal) is refused whole, its registration kept. Empty text on success, else the
        message. */
    juce::String uninstall (const InstalledInfo& installed, bool removeUserData, const ProgressCallback& progress);

    /** The standalone program's settings file: on this platform the framework's standalone wrapper keeps
        it directly in the user's configuration folder ("norvo Quillon.settings"), outside settingsDir, so
        reset and uninstall delete it by name. */
    juce::File standaloneSettingsFile() const;

    /** The product key ("...\\norvo Quillon\\", with its final backslash); value paths append the name. */
    juce::String productKey() const;

    /** The uninstall entry's key, with its final backslash. */
    juce::String uninstallKey() const;

    /** The key that holds the places an install or a move writes to ("FromAppDir", "ToAppDir",
        "FromVst3Dir", "ToVst3Dir") from before its first write until its commit point (with a final
        backslash), and the value that lists the folders the setup made. */
    juce::String pendingPlacesKey() const;
    juce::String madeFoldersValue() const;

    /** The lock that keeps a second setup out while one operation runs: beside the registry store, in
        the machine's state folder (below the test root with one). */
    juce::File setupLockFile() const;

    /** The store that holds the keys: in the machine's state folder, or below the test root. */
    RegistryStore& registry() noexcept { return registryStore; }
    const RegistryStore& registry() const noexcept { return registryStore; }

    /** Files of an installation by the names the setup uses on this platform. */
    static juce::File pluginBundleDir (const juce::File& vst3Folder);
    static juce::File pluginModuleFile (const juce::File& vst3Folder);
    static juce::File standaloneFile (const juce::File& appFolder);
    static juce::File setupFile (const juce::File& appFolder);
    static juce::File manifestFile (const juce::File& appFolder);
    static juce::File manualDir (const juce::File& appFolder);

    /** The file a shortcut of this name gets in `folder` (the platform's shortcut extension added). */
    static juce::File shortcutFile (const juce::File& folder, const juce::String& name);

private:
    juce::File userConfigurationDir() const;

    /** Runs `work` on the files of the user the setup works for (the desktop shortcut, the standalone
        settings, the update reminders, the presets) as that user (UserProcess::runForInvokingUser), for
        at most what is left of the operation's userProcessTimeLimitMs (none left: the work is not
        started, as if it had not ended in time), and adds the lines it reports to the log. An elevated
        process hands it to a child process that has become the user behind pkexec or sudo, so root never
        writes, deletes or follows a link in that user's folders, and what the work makes belongs to the
        user; in the child the folders resolve for that user (settingsDir, userDataDir, desktopDir). A
        process that is not elevated, or that root elevated for itself, runs it in place. Empty on success, else the
        message: the user's process could not take on that user (and changed nothing), did not end
        normally, or did not end in time and was ended. With `asked` false the work was asked for nothing
        (it only looked for an old shortcut): its message goes into the log and the text is empty. */
    juce::String asInvokingUser (const std::function<void (UserProcess::Report&)>& work, bool asked = true);

    /** Deletes the product's application-menu folder. */
    void removeMenuEntries() const;

    /** Empty when the setup may work in `folder` (the program folder, or the VST3 folder when `isVst3`):
        inside the test root when there is one (as spelt and as resolved), and, when elevated, one only
        administrators can change; else the message that refuses it: a folder the user chose (`chosen`)
        is to be chosen again, an installed one to be mended first. Below a test root only the test root
        and what lies below it are looked at for the owners. */
    juce::String folderRefusal (const juce::File& folder, bool isVst3, bool chosen) const;

    /** Empty while the installation on disk is still the one `installed` describes (installed or not,
        the same folders); else the message: another setup changed it after the caller read it. Called
        under the setup lock, so nothing changes it any more while the operation runs. */
    juce::String changedMeanwhile (const InstalledInfo& installed) const;

    /** True without a test root; with one, when `folder` lies inside it, as spelt and as resolved. */
    bool isInsideTestRoot (const juce::File& folder) const;

    /** The values writeRegistry writes, in the order of the table. */
    std::vector<RegistryStore::NamedValue> registryValues (const Options& options, juce::int64 totalBytes) const;

    /** Starts the one time limit of an operation's user-side work (asInvokingUser). */
    void startUserWaitLimit() noexcept { userWaitSpentMs = 0; }

    // The recovery of interrupted runs (EngineRecovery.cpp, whose opening comment gives the contract):
    // the pending note an install or a move writes before it changes anything, its commit point, and
    // what the next operation does with a note a stopped run left.

    /** Under the setup lock, before an operation works: removes what runs that were stopped half-way
        left behind. An install or a move stopped after it had put files in place but before its commit
        point is undone first (undoStoppedSteps): the old files are back under their names, and what it
        placed anywhere, in the installation's folders or at a new place, is gone. Then the temporary
        files (PendingFile's pattern alone) go from the installation's folders and from `target`'s when
        given; after a move committed but stopped before it removed the old copies, those go from the
        old place with the folders on their way once empty, as the move would have done; and the folders
        a stopped run noted before it made them, or that a committed move left, go when they are empty.
        The note is read once, and only the installation's own places are acted on: its folders,
        `target`'s and the places the note lists, each one the setup may work in (mayActOn); whatever
        else it names is logged as ignored. Returns the installation as it is now (read again when a stopped run was
        undone: its record may have been put back). */
    InstalledInfo cleanUpAfterInterruptedRuns (const InstalledInfo& installed, const Options* target = nullptr);

    /** Notes the changes `transaction` is about to make (FileTransaction::plan) and the folders it made
        with the pending places, for undoStoppedSteps; false when the registry store cannot take them. */
    bool notePendingSteps (FileTransaction& transaction);

    /** Undoes the changes `note` (the pending note, read once) lists of a run stopped before its commit
        point, last first: each old file's second name back to its name, each file placed where there
        was none removed, never through a link. A step is acted on only in one of `places`, and no more
        than `maxSteps` of them; the others are logged as ignored. Returns whether there were any. */
    bool undoStoppedSteps (const RegistryStore::KeyValues& note, const juce::Array<juce::File>& places, int maxSteps);

    /** writeRegistry, with the pending note marked as committed and the folders `made` for the
        installation's folders remembered (madeFoldersValue) in the same change: a run stopped after this
        point is complete, and the next run only clears what it left. Folders remembered before that
        belong to none of the options' folders any more are dropped from the list; those of them made for
        `leftPlaces` (the old places of a move) go to the pending note's "Made" instead, so that the
        move, or the run that finishes it, removes them once they are empty. */
    bool commitRegistry (const Options& options, juce::int64 totalBytes, const juce::Array<juce::File>& made,
        const juce::Array<juce::File>& leftPlaces);

    /** Notes the places an install or a move is about to write to (see pendingPlacesKey); false when
        the registry store cannot take them. */
    bool notePendingPlaces (const InstalledInfo& installed, const Options& target);

    /** Adds `folders`, about to be made for the pending places, to their note before they are made, so
        that they go too when the run is stopped at any point; false when the registry store cannot take
        them. */
    bool notePendingMadeFolders (const juce::Array<juce::File>& folders);

    /** Removes the folders of `lines` (a list of folders the setup noted before it made them) that are
        empty, innermost first, where each is one of `places`, inside one or above one (isOwnFolder). */
    void removeMadeFolders (const juce::String& lines, const juce::Array<juce::File>& places);

    /** True when the setup may act on `folder` as a registry note names it: a folder it may install into,
        in its plain spelling (installFolderFromText: absolute, not the root folder), that folderRefusal
        passes. */
    bool mayActOn (const juce::File& folder) const;

    /** mayActOn, and `folder` is one of `places`, lies inside one or holds one; else logs it as ignored. */
    bool isOwnFolder (const juce::File& folder, const juce::Array<juce::File>& places);

    /** Logs that a place or step a registry note names was not acted on, and why. */
    void logIgnored (const juce::String& what, const juce::String& why = "it is none of the installation's own places");

    /** The relative paths the payload places (prefix removed): what a run of this setup can have noted.
        Empty when the payload cannot be read. */
    juce::StringArray payloadPaths() const;

    /** The most files an install record the setup reads can list. */
    static int maxRecordedFiles();

    /** The message when the registry store cannot take the installation. */
    juce::String registryFailureMessage() const;

    /** Below a test root, the folders that stand in for the machine's own (program files, VST3, menu,
        desktop, configuration) exist only because an operation made them: they go when left empty. */
    void removeEmptyStandInFolders() const;

    RegistryStore registryStore;

    /** How long the running operation has waited for its user-side work so far. */
    int userWaitSpentMs = 0;

    JUCE_DECLARE_NON_COPYABLE (Engine)
};

/** The note of an operation's pending places (Engine::notePendingPlaces) while the operation runs: it is
    removed when the operation ends, whichever way, with the registry store when nothing else is in it.
    A run that fails rolls its files back itself; only a run that is stopped outright leaves the note for
    the next run to act on. */
class PendingPlacesNote
{
public:
    explicit PendingPlacesNote (Engine& owner)
        : engine (owner)
    {
    }

    ~PendingPlacesNote()
    {
        engine.registry().deleteKey (engine.pendingPlacesKey());
        engine.removeEmptyRegistryStore();
    }

    JUCE_DECLARE_NON_COPYABLE (PendingPlacesNote)

private:
    Engine& engine;
};

/** The text between two double quotes (nothing inside is escaped). */
juce::String quoted (const juce::String& text);

/** True when the record or archive path `path` (forward slashes) names something below its folder: it
    is a plain path (RelativePath::isPlain), so it is not empty, not absolute, has no ".." step and is no
    longer than the system takes. */
bool isConfinedPath (const juce::String& path);

/** The absolute path `folder` leads to: symbolic links, "." and ".." resolved for the part of the path
    that exists, the steps that do not exist yet appended as spelt. Empty for an empty file. */
juce::File resolvedFolder (const juce::File& folder);

/** The options with both folders resolved (resolvedFolder); the flags as they are. */
Options withResolvedFolders (const Options& options);

/** True when `a` and `b` are one folder (or file) under any names: the same device and inode when both
    exist, else the same resolved path. A link and its target are the same folder. */
bool isSameFolder (const juce::File& a, const juce::File& b);

/** The folders on the way to `folder` (it included) that do not exist yet, outermost first, added to
    `folders` when not already there: what making `folder` would make. A link or file on the way ends
    the walk, as it would end the making. */
void addMissingFolders (juce::Array<juce::File>& folders, const juce::File& folder);

/** True when `item` lies below `folder` once both are resolved (resolvedFolder). */
bool isInsideFolder (const juce::File& item, const juce::File& folder);

/** Removes the empty folders above a deleted file, from the folder that held it up to and including
    `stopFolder`: goes upwards while the folder lies inside `stopFolder` or is it, passes over folders
    that do not exist, and stops at the first folder that still holds anything (hidden entries count). */
void removeEmptyFolders (const juce::File& file, const juce::File& stopFolder);

/** The message for a file that could not be written, by the system's error number: the disk is full
    only when it is (ENOSPC, EDQUOT), no permission for EACCES, EPERM and EROFS, a link or file in the way
    for ELOOP and ENOTDIR, else the system's own words. */
juce::String writeFailureMessage (const juce::File& target, int errorNumber);

/** The message for a folder that could not be made or opened, by the system's error number; with
    `chooseAnother`, it ends by asking for a folder the user can write to where that helps. */
juce::String folderFailureMessage (const juce::File& folder, int errorNumber, bool chooseAnother);

/** The message for an install record that could not be written: `start` (the sentence without its full
    stop), followed by the question whether the disk is full when it is (ENOSPC, EDQUOT). */
juce::String recordFailureMessage (const juce::String& start, int errorNumber);

/** The message for a complete new file that could not take its target's place. */
juce::String replaceFailureMessage (const juce::String& target, int errorNumber);

/** The message when the setup cannot read its own program, which carries what it installs; `reason`
    is RunningProgram::imageProblem's. */
juce::String unreadableProgramMessage (const juce::String& reason);

/** The message when another setup holds the setup lock. */
extern const char* const anotherSetupMessage;

/** True when a process holds the file: it maps it (a running program, a loaded module) or has it open
    (FileUsage::isHeld). The file's own name is not followed: a link, like an empty path, a missing file
    and a folder, is never in use. The file is not changed. */
bool isFileInUse (const juce::File& file);

/** -1, 0 or 1 as version `a` is below, equal to or above `b`. Fields are split at "." and read as C's
    atol reads them (no digits read 0); a missing field counts 0, so "1.1" equals "1.1.0". */
int compareVersions (const juce::String& a, const juce::String& b);

/** Starts `program` with `arguments` (an array: no shell sees them), with administrator rights when
    `elevate` is set and the process has none. Returns true when the program was started. With
    `exitCode`, waits for the program to end and stores its exit code there (an elevated start that
    the user refused ends with the elevation tool's own code); without, the program runs on its own. */
bool runProgram (const juce::File& program, const juce::StringArray& arguments, bool elevate, int* exitCode = nullptr);
} // namespace qln::setup
