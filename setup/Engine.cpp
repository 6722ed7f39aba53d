#include "setup/Engine.h"

#include "platform/DesktopEntry.h"
#include "platform/Elevation.h"
#include "platform/FileUsage.h"
#include "platform/KnownFolders.h"
#include "platform/MachineFolder.h"
#include "platform/PendingFile.h"
#include "platform/ProgramLauncher.h"
#include "platform/UserProcess.h"
#include "platform/XmlReader.h"
#include "qln/ProductVersion.h"
#include "setup/InstallFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace qln::setup
{
namespace
{
const char* const productName = "norvo Quillon";
const char* const makerName = "norvo";
const char* const productFolderName = "Quillon";
const char* const publisher = "norvo.";
const char* const webSite = "https://norvo.example/";
const char* const helpLink = "mailto:help@norvo.example";

// Installed files, named as this platform names programs and VST3 modules.
const char* const pluginBundleName = "norvo Quillon.vst3";
const char* const pluginArchitectureFolder = "x86_64-linux";
const char* const pluginModuleName = "norvo Quillon.so";
const char* const standaloneName = "norvo Quillon";
const char* const setupName = "norvo Quillon Setup";
const char* const manifestName = "install.xml";
const char* const manualFolderName = "Manual";
const char* const settingsExtension = ".settings"; // of the standalone wrapper's properties file

// Install record.
const char* const recordTag = "norvoInstall";
const char* const fileTag = "File";
const char* const appRoot = "app";
const char* const vst3Root = "vst3";

/** What an install record may hold: one "File" (2 attributes) per installed file below the root (7), 2
    deep. The setup writes a line of about 80 bytes per file, some 2 KB for the product's twenty or so
    files; 1 MiB holds thousands of files, or hundreds with paths at the system's limit. Anyone able to
    write the program folder can change it, and the elevated setup reads it, so a read at these limits
    must stay cheap: every element becomes one in the framework's tree. */
const XmlReadLimits recordLimits { 1u << 20, 2, 16384, 16 };
constexpr int recordPermissions = 0644;

/** The names the record is read with. Its root may have any name, kept as the record's own, and "File"
    any letter case, as the framework's tag check has it; nothing reads other elements or attributes, so
    they are dropped unbuilt. */
const XmlNames& recordNames()
{
    static const XmlNames known {
        .elements = { recordTag, { fileTag, DocumentNames::anyCase } },
        .unknownElements = UnknownNames::drop,
        .standIn = recordTag,
        .attributes = { "product", "version", "appDir", "vst3Dir", "standalone", "startMenu", "desktop", "root",
            "path" },
        .unknownAttributes = UnknownNames::drop,
        .unknownRoot = UnknownNames::standIn,
    };
    return known;
}

// Registry keys.
const char* const machineProductKey = "HKEY_LOCAL_MACHINE\\Software\\norvo\\norvo Quillon\\";
const char* const machineUninstallKey =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\norvo Quillon\\";
const char* const testProductKey = "HKEY_CURRENT_USER\\Software\\norvo\\SetupTest\\norvo Quillon\\Product\\";
const char* const testUninstallKey = "HKEY_CURRENT_USER\\Software\\norvo\\SetupTest\\norvo Quillon\\Uninstall\\";
constexpr juce::int64 bytesPerKiB = 1024;

// Shortcuts.
// The names a menu shows: each says whose it is, as the menu lists every program's entries together.
const char* const manualLinkName = "norvo Quillon Manual";
const char* const maintenanceLinkName = "norvo Quillon Setup";
const char* const menuCategories = "AudioVideo;Audio;";
const char* const entryIconName = "norvo Quillon.png"; // in the program folder, from the payload
const char* const manualDescription = "norvo Quillon user manual";
const char* const maintenanceDescription = "Repair, reset, move or uninstall norvo Quillon";
const char* const manualPattern = "*.pdf";

/** True for the errors of a write that found no room: a full disk or a used-up quota. */
bool isDiskFull (int errorNumber) { return errorNumber == ENOSPC || errorNumber == EDQUOT; }

/** Removes the desktop shortcut `link` (a link in its place as a link); one that stays is named. */
void removeDesktopShortcut (const juce::File& link, UserProcess::Report& report)
{
    if (! link.deleteFile() && (link.existsAsFile() || link.isSymbolicLink()))
        report.add ("could not remove the desktop shortcut " + link.getFullPathName());
}

/** `base` \ names..., or an empty file when the base folder could not be found: building on an empty
    path would otherwise land in the root folder. */
juce::File below (const juce::File& base, std::initializer_list<juce::String> names)
{
    if (base.getFullPathName().isEmpty())
        return {};

    auto result = base;

    for (const auto& name : names)
        result = result.getChildFile (name);

    return result;
}

void fillFromRecord (InstalledInfo& info, const juce::XmlElement& record)
{
    if (record.hasAttribute ("version"))
        info.version = record.getStringAttribute ("version");

    info.standalone = record.getBoolAttribute ("standalone", true);
    info.startMenu = record.getBoolAttribute ("startMenu", true);
    info.desktop = record.getBoolAttribute ("desktop", false);

    for (auto* child : record.getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase (fileTag))
            continue;

        const auto isVst3 = child->getStringAttribute ("root") == vst3Root;
        const auto path = child->getStringAttribute ("path");

        if (isConfinedPath (path))
            (isVst3 ? info.vst3Files : info.appFiles).add (path);
    }
}

} // namespace

Options installedOptions (const InstalledInfo& installed)
{
    Options options;
    options.appDir = installed.appDir;
    options.vst3Dir = installed.vst3Dir;
    options.standalone = installed.standalone;
    options.startMenu = installed.startMenu;
    options.desktop = installed.desktop;
    return options;
}

Engine::Engine (const juce::File& testRootFolder, const juce::File& setupProgramFile)
    : testRoot (testRootFolder)
    , setupProgram (setupProgramFile)
    , registryStore (testRoot == juce::File() ? KnownFolders::systemData().getChildFile ("registry.xml")
                                              : testRoot.getChildFile ("Registry").getChildFile ("registry.xml"))
{
}

Options Engine::defaultOptions() const
{
    Options options;

    if (testRoot == juce::File())
    {
        options.appDir = below (KnownFolders::programFiles(), { makerName, productFolderName });
        options.vst3Dir = KnownFolders::systemVst3();
    }
    else
    {
        options.appDir = below (testRoot, { "Program Files", makerName, productFolderName });
        options.vst3Dir = below (testRoot, { "Common Files", "VST3" });
    }

    return options;
}

juce::File Engine::userConfigurationDir() const
{
    return testRoot == juce::File() ? KnownFolders::userApplicationData() : testRoot.getChildFile ("AppData");
}

juce::File Engine::settingsDir() const { return below (userConfigurationDir(), { productName }); }

juce::File Engine::standaloneSettingsFile() const
{
    return below (userConfigurationDir(), { juce::String (productName) + settingsExtension });
}

juce::File Engine::userDataDir() const { return below (userConfigurationDir(), { makerName, productFolderName }); }

juce::File Engine::startMenuDir() const
{
    return testRoot == juce::File() ? below (KnownFolders::applicationMenu(), { productName })
                                    : below (testRoot, { "Start Menu", productName });
}

juce::File Engine::desktopDir() const
{
    return testRoot == juce::File() ? KnownFolders::userDesktop() : testRoot.getChildFile ("Desktop");
}

juce::String Engine::productKey() const { return testRoot == juce::File() ? machineProductKey : testProductKey; }

juce::String Engine::uninstallKey() const { return testRoot == juce::File() ? machineUninstallKey : testUninstallKey; }

juce::File Engine::pluginBundleDir (const juce::File& vst3Folder) { return below (vst3Folder, { pluginBundleName }); }

juce::File Engine::pluginModuleFile (const juce::File& vst3Folder)
{
    return below (vst3Folder, { pluginBundleName, "Contents", pluginArchitectureFolder, pluginModuleName });
}

juce::File Engine::standaloneFile (const juce::File& appFolder) { return below (appFolder, { standaloneName }); }

juce::File Engine::setupFile (const juce::File& appFolder) { return below (appFolder, { setupName }); }

juce::File Engine::manifestFile (const juce::File& appFolder) { return below (appFolder, { manifestName }); }

juce::File Engine::manualDir (const juce::File& appFolder) { return below (appFolder, { manualFolderName }); }

juce::File Engine::shortcutFile (const juce::File& folder, const juce::String& name)
{
    return below (folder, { name + DesktopEntry::fileExtension });
}

InstalledInfo Engine::readInstalled() const
{
    InstalledInfo info;
    const auto product = registryStore.getValues (productKey()); // the store read once
    const auto installDir = product.get ("InstallDir");

    if (installDir.isEmpty())
        return info;

    info.found = true;
    info.version = product.get ("Version");
    info.appDir = juce::File (installDir);
    info.vst3Dir = juce::File (product.get ("Vst3Dir", defaultOptions().vst3Dir.getFullPathName()));

    // Read by name in the program folder, never through a link in the record's place.
    const auto bytes = FolderHandle::open (info.appDir).readFile (manifestName, recordLimits.maxBytes);

    if (const auto record = bytes ? readXml (bytes->getData(), bytes->getSize(), recordLimits, recordNames()) : nullptr)
        fillFromRecord (info, *record);

    return info;
}

int Engine::maxRecordedFiles() { return recordLimits.maxElements; }

bool Engine::productInUse (const juce::File& appFolder, const juce::File& vst3Folder)
{
    const auto module = RelativePath()
                            .child (pluginBundleName)
                            .child ("Contents")
                            .child (pluginArchitectureFolder)
                            .child (pluginModuleName);

    return InstallFolder::open (vst3Folder).isHeld (module)
           || InstallFolder::open (appFolder).isHeld (RelativePath().child (standaloneName));
}

juce::String Engine::folderRefusal (const juce::File& folder, bool isVst3, bool chosen) const
{
    // Below a test root nothing outside it is the test's: no later run would work there, so an
    // installation made there would be left without one that could remove it.
    if (! isInsideTestRoot (folder))
        return "The setup does not work in " + folder.getFullPathName() + ": it lies outside the test root "
               + testRoot.getFullPathName() + ".";

    if (! Elevation::isElevated())
        return {};

    int error = 0;
    const auto changeable = MachineFolder::firstChangeableFolder (folder, testRoot, &error);

    if (changeable == juce::File())
        return {};

    // A step that could not be looked at may be anything, a user's folder included.
    if (error != 0)
        return "The setup could not check who can change " + changeable.getFullPathName() + ": "
               + juce::String (std::strerror (error)) + ". It does not work in " + folder.getFullPathName()
               + (chosen ? ". Choose another folder." : " until it can. Correct the folder, then try again.");

    const auto start = "Users other than administrators can change " + changeable.getFullPathName() + ". ";

    if (! chosen)
        return start + "The setup does not work in " + folder.getFullPathName()
               + " while they can. Make it and every folder above it owned by root and writable by root "
                 "alone, then try again.";

    // The default folder as the example only while it passes the rule itself: with a folder above it
    // that users can change, it would be the very folder refused.
    const auto defaults = defaultOptions();
    const auto example = isVst3 ? defaults.vst3Dir : defaults.appDir;
    const auto choose = start + "Choose a folder that only administrators can change";

    if (MachineFolder::firstChangeableFolder (example, testRoot) != juce::File())
        return choose + ".";

    return choose + ", for example " + example.getFullPathName() + ".";
}

bool Engine::writeManifest (
    const Options& options, const juce::StringArray& appFiles, const juce::StringArray& vst3Files) const
{
    const auto folder = FolderHandle::open (options.appDir);

    if (! folder.isOpen())
        return false;

    // Written beside the old record and renamed over it, so a reader sees the old one or the whole new one.
    const auto text = recordText (options, appFiles, vst3Files);
    PendingFile pending (folder);
    return pending.write (text.toRawUTF8(), text.getNumBytesAsUTF8())
           && pending.commit (manifestName, recordPermissions, std::nullopt);
}

juce::String Engine::recordText (
    const Options& options, const juce::StringArray& appFiles, const juce::StringArray& vst3Files)
{
    juce::XmlElement record (recordTag);
    record.setAttribute ("product", productName);
    record.setAttribute ("version", productVersion);
    record.setAttribute ("appDir", options.appDir.getFullPathName());
    record.setAttribute ("vst3Dir", options.vst3Dir.getFullPathName());
    record.setAttribute ("standalone", options.standalone ? 1 : 0);
    record.setAttribute ("startMenu", options.startMenu ? 1 : 0);
    record.setAttribute ("desktop", options.desktop ? 1 : 0);

    const auto addFiles = [&record] (const juce::StringArray& paths, const char* root)
    {
        for (const auto& path : paths)
        {
            auto* file = record.createNewChildElement (fileTag);
            file->setAttribute ("root", root);
            file->setAttribute ("path", path);
        }
    };

    addFiles (appFiles, appRoot);
    addFiles (vst3Files, vst3Root);

    // The framework's default text form, as its writeTo gives it.
    return record.toString();
}

bool Engine::writeRegistry (const Options& options, juce::int64 totalBytes)
{
    // In the order of the table, in one change: the installation is recorded whole or not at all.
    return registryStore.setValues (registryValues (options, totalBytes));
}

std::vector<RegistryStore::NamedValue> Engine::registryValues (const Options& options, juce::int64 totalBytes) const
{
    const auto setup = setupFile (options.appDir).getFullPathName();
    const auto product = productKey();
    const auto uninstall = uninstallKey();
    using Type = RegistryStore::ValueType;
    const auto number = [] (juce::uint32 value) { return juce::String (value); };

    return {
        { product + "InstallDir", Type::string, options.appDir.getFullPathName() },
        { product + "Vst3Dir", Type::string, options.vst3Dir.getFullPathName() },
        { product + "Version", Type::string, productVersion },
        { uninstall + "DisplayName", Type::string, productName },
        { uninstall + "DisplayVersion", Type::string, productVersion },
        { uninstall + "Publisher", Type::string, publisher },
        { uninstall + "InstallLocation", Type::string, options.appDir.getFullPathName() },
        { uninstall + "DisplayIcon", Type::string, setup },
        { uninstall + "UninstallString", Type::string, quoted (setup) + " --uninstall" },
        { uninstall + "ModifyPath", Type::string, quoted (setup) },
        { uninstall + "URLInfoAbout", Type::string, webSite },
        { uninstall + "HelpLink", Type::string, helpLink },
        { uninstall + "NoModify", Type::number, number (0) },
        { uninstall + "NoRepair", Type::number, number (1) },
        { uninstall + "EstimatedSize", Type::number, number ((juce::uint32) (totalBytes / bytesPerKiB)) },
    };
}

void Engine::removeRegistry()
{
    registryStore.deleteKey (productKey().dropLastCharacters (1));
    registryStore.deleteKey (uninstallKey().dropLastCharacters (1));
}

juce::String Engine::createShortcuts (const Options& options)
{
    removeMenuEntries();

    const auto standalone = standaloneFile (options.appDir);
    const auto withStandalone = options.standalone && standalone.existsAsFile();

    // The product's icon is installed with the program folder; an entry without it shows the default.
    const auto programIcon = options.appDir.getChildFile (entryIconName);
    const auto icon = programIcon.existsAsFile() ? programIcon : juce::File();
    const auto writeEntry = [icon] (const juce::File& linkFile, const juce::File& target,
                                const juce::String& description, DesktopEntry::Launch launch)
    { return DesktopEntry::write (linkFile, target, description, launch, icon, menuCategories); };

    if (options.startMenu)
    {
        const auto menu = startMenuDir();
        FolderHandle::create (menu);

        if (withStandalone)
            writeEntry (shortcutFile (menu, productName), standalone, productName, DesktopEntry::Launch::program);

        // Every manual writes the same link; the last one found wins. The manual folder is read by name,
        // so a link planted in its place lists nothing.
        const auto manuals = FolderHandle::open (options.appDir).openFolder (RelativePath().child (manualFolderName));

        for (const auto& name : manuals.entryNames())
            if (name.matchesWildcard (manualPattern, true) && manuals.entry (name).isFile())
                writeEntry (shortcutFile (menu, manualLinkName),
                    RelativePath().child (manualFolderName).child (name).below (options.appDir), manualDescription,
                    DesktopEntry::Launch::document);

        writeEntry (shortcutFile (menu, maintenanceLinkName), setupFile (options.appDir), maintenanceDescription,
            DesktopEntry::Launch::program);
    }

    // The desktop is the user's own folder: its entry is written or removed by that user, who alone
    // decides where the folder leads. It is never made here on the machine (empty when missing).
    const auto withDesktop = options.desktop && withStandalone;

    return asInvokingUser (
        [this, withDesktop, standalone, writeEntry] (UserProcess::Report& report)
        {
            const auto desktop = desktopDir();

            if (desktop == juce::File())
                return;

            const auto link = shortcutFile (desktop, productName);

            if (! withDesktop)
                removeDesktopShortcut (link, report);
            else if (! desktop.createDirectory().wasOk()
                     || ! writeEntry (link, standalone, productName, DesktopEntry::Launch::program))
                report.add ("could not make the desktop shortcut " + link.getFullPathName());
        },
        withDesktop);
}

void Engine::removeEmptyStandInFolders() const
{
    if (testRoot == juce::File())
        return;

    const auto defaults = defaultOptions();
    const juce::File folders[] = { defaults.appDir.getParentDirectory().getParentDirectory(), defaults.vst3Dir,
        defaults.vst3Dir.getParentDirectory(), startMenuDir().getParentDirectory(), desktopDir(),
        userConfigurationDir() };

    for (const auto& folder : folders)
        if (folder.isDirectory() && ! folder.isSymbolicLink()
            && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
            folder.deleteFile();
}

void Engine::removeEmptyRegistryStore() { registryStore.removeIfEmpty(); }

juce::String Engine::registryFailureMessage() const
{
    const auto error = registryStore.error();
    return "Could not record the installation in " + registryStore.getFile().getFullPathName()
           + (isDiskFull (error) ? ": the disk is full" : "") + ". Nothing was changed.";
}

juce::String Engine::changedMeanwhile (const InstalledInfo& installed) const
{
    const auto now = readInstalled();

    if (now.found == installed.found
        && (! now.found
            || (isSameFolder (now.appDir, installed.appDir) && isSameFolder (now.vst3Dir, installed.vst3Dir))))
        return {};

    return "Another norvo Quillon Setup changed the installation since this one looked at it. Start the setup "
           "again.";
}

bool Engine::isInsideTestRoot (const juce::File& folder) const
{
    // Below a test root nothing outside it is the test's, whatever the store says: by its spelling and by
    // where its links lead.
    return testRoot == juce::File() || (folder.isAChildOf (testRoot) && isInsideFolder (folder, testRoot));
}

void Engine::removeMenuEntries() const { startMenuDir().deleteRecursively(); }

juce::String Engine::removeShortcuts (bool desktopAsked)
{
    removeMenuEntries();

    return asInvokingUser (
        [this] (UserProcess::Report& report)
        {
            if (const auto desktop = desktopDir(); desktop != juce::File())
                removeDesktopShortcut (shortcutFile (desktop, productName), report);
        },
        desktopAsked);
}

juce::String Engine::asInvokingUser (const std::function<void (UserProcess::Report&)>& work, bool asked)
{
    // One limit for all the user-side work of a run: a user who stops each of its processes holds root's
    // setup (and its lock) no longer than one of them. Once the limit is spent, no process is started.
    using Clock = std::chrono::steady_clock;
    const auto leftMs = userProcessTimeLimitMs - userWaitSpentMs;
    UserProcess::Result result;
    result.outcome = UserProcess::Outcome::timedOut;

    if (leftMs > 0)
    {
        const auto started = Clock::now();
        result = UserProcess::runForInvokingUser (
            [&work] (UserProcess::Report& report)
            {
                work (report);
                return true;
            },
            leftMs);
        userWaitSpentMs += (int) std::chrono::ceil<std::chrono::milliseconds> (Clock::now() - started).count();
    }

    log.addArray (result.lines);

    if (result.outcome == UserProcess::Outcome::done)
        return {};

    const auto userId = Elevation::invokingUserId();
    const auto name = Elevation::userNameOf (userId);
    const auto user = name.isNotEmpty() ? name : juce::String (userId);
    juce::String message;

    if (result.outcome == UserProcess::Outcome::refused)
        message = "The setup could not act as the user " + user
                  + ", so nothing was changed in that user's own folders (desktop shortcut, presets, settings).";
    else if (result.outcome == UserProcess::Outcome::timedOut)
    {
        const auto seconds = juce::jmax (1, (userProcessTimeLimitMs + 999) / 1000);
        message = "The setup waited " + juce::String (seconds) + (seconds == 1 ? " second" : " seconds")
                  + " for its work in the own folders of the user " + user
                  + " (desktop shortcut, presets, settings), then ended it. Try again.";
    }
    else
        message = "The setup stopped while it changed the desktop shortcut, presets or settings of the user " + user
                  + ". Try again.";

    if (asked)
        return message;

    log.add (message);
    return {};
}

bool isConfinedPath (const juce::String& path) { return RelativePath::isPlain (path); }

const char* const anotherSetupMessage = "Another norvo Quillon Setup is running. Let it finish, then try again.";

juce::File Engine::setupLockFile() const { return registryStore.getFile().getSiblingFile ("setup.lock"); }

juce::String writeFailureMessage (const juce::File& target, int errorNumber)
{
    const auto start = "Could not write " + target.getFullPathName();

    switch (errorNumber)
    {
        case ENOSPC:
        case EDQUOT: return start + ". Is the disk full?";

        case EACCES:
        case EPERM:
        case EROFS:
            return start + ". There is no permission to write to " + target.getParentDirectory().getFullPathName()
                   + ". Choose a folder you can write to.";

        case ENAMETOOLONG: return start + ": the name is too long.";

        // The setup never writes through a link: one planted on the way is in the way.
        case ELOOP:
        case ENOTDIR: return start + ": a link or a file stands where a folder must be. Remove it, then try again.";

        default: return start + ": " + juce::String (std::strerror (errorNumber)) + ".";
    }
}

juce::String folderFailureMessage (const juce::File& folder, int errorNumber, bool chooseAnother)
{
    const auto start = "Cannot create the folder " + folder.getFullPathName();
    const auto choose = juce::String (chooseAnother ? " Choose a folder you can write to." : "");

    switch (errorNumber)
    {
        case ENOSPC:
        case EDQUOT: return start + ". Is the disk full?";
        case ENAMETOOLONG: return start + ": the name is too long." + choose;
        case ELOOP:
        case ENOTDIR:
        case EEXIST: return start + ": a link or a file stands in its place." + choose;
        default: return start + "." + choose;
    }
}

juce::String recordFailureMessage (const juce::String& start, int errorNumber)
{
    return start + (isDiskFull (errorNumber) ? ". Is the disk full?" : ".");
}

juce::String replaceFailureMessage (const juce::String& target, int errorNumber)
{
    switch (errorNumber)
    {
        case ENOSPC:
        case EDQUOT:
        case EACCES:
        case EPERM:
        case EROFS:
        case ENAMETOOLONG: return writeFailureMessage (juce::File (target), errorNumber);
        default: return "Could not replace " + target + ". Close every program that uses it and try again.";
    }
}

juce::File resolvedFolder (const juce::File& folder)
{
    if (folder == juce::File())
        return {};

    // The nearest folder on the way that exists is resolved by the system; the steps below it that do
    // not exist yet cannot be links, so they are appended as spelt.
    juce::StringArray missingSteps;

    for (auto existing = folder;; existing = existing.getParentDirectory())
    {
        const std::unique_ptr<char, decltype (&std::free)> real (
            ::realpath (existing.getFullPathName().toRawUTF8(), nullptr), &std::free);

        if (real != nullptr)
        {
            auto resolved = juce::File (juce::String::fromUTF8 (real.get()));

            for (int i = missingSteps.size(); --i >= 0;)
                resolved = resolved.getChildFile (missingSteps[i]);

            return resolved;
        }

        if (existing.getParentDirectory() == existing)
            return folder;

        missingSteps.add (existing.getFileName());
    }
}

Options withResolvedFolders (const Options& options)
{
    auto resolved = options;
    resolved.appDir = resolvedFolder (options.appDir);
    resolved.vst3Dir = resolvedFolder (options.vst3Dir);
    return resolved;
}

bool isSameFolder (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    struct stat statA
    {
    }, statB {};

    if (::stat (a.getFullPathName().toRawUTF8(), &statA) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &statB) == 0)
        return statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino;

    return resolvedFolder (a) == resolvedFolder (b);
}

void addMissingFolders (juce::Array<juce::File>& folders, const juce::File& folder)
{
    juce::Array<juce::File> missing;
    struct stat info
    {
    };

    for (auto step = folder; step.getFullPathName().startsWithChar ('/') && step.getParentDirectory() != step;
         step = step.getParentDirectory())
    {
        if (::lstat (step.getFullPathName().toRawUTF8(), &info) == 0 || errno != ENOENT)
            break;

        missing.insert (0, step);
    }

    for (const auto& step : missing)
        folders.addIfNotAlreadyThere (step);
}

bool isInsideFolder (const juce::File& item, const juce::File& folder)
{
    return resolvedFolder (item).isAChildOf (resolvedFolder (folder));
}

juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }

void removeEmptyFolders (const juce::File& file, const juce::File& stopFolder)
{
    for (auto folder = file.getParentDirectory();; folder = folder.getParentDirectory())
    {
        if (! (folder.isAChildOf (stopFolder) || folder == stopFolder))
            return;

        // Removed by name in its parent, which fails on a folder that holds anything (hidden entries
        // count) and on a link, and never follows one; a folder that is missing is passed over.
        if (! FolderHandle::open (folder.getParentDirectory()).removeFolder (folder.getFileName()) && errno != ENOENT)
            return;

        if (folder == stopFolder)
            return;
    }
}

bool isFileInUse (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return false;

    return FileUsage::isHeld (FolderHandle::open (file.getParentDirectory()), file.getFileName());
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto fieldsA = juce::StringArray::fromTokens (a, ".", "");
    const auto fieldsB = juce::StringArray::fromTokens (b, ".", "");

    for (int i = 0; i < juce::jmax (fieldsA.size(), fieldsB.size()); ++i)
    {
        // A missing field reads as the empty text, which atol reads as 0.
        const auto valueA = std::atol (fieldsA[i].toRawUTF8());
        const auto valueB = std::atol (fieldsB[i].toRawUTF8());

        if (valueA != valueB)
            return valueA < valueB ? -1 : 1;
    }

    return 0;
}

bool runProgram (const juce::File& program, const juce::StringArray& arguments, bool elevate, int* exitCode)
{
    const auto processId = ProgramLauncher::startProgram (program, arguments, elevate);

    if (processId == ProgramLauncher::notStarted)
        return false;

    if (exitCode != nullptr)
        *exitCode = ProgramLauncher::waitForExit (processId);
    else
        ProgramLauncher::collectInBackground (processId);

    return true;
}
} // namespace qln::setup
