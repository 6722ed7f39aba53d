#include "platform/KnownFolders.h"

#include "platform/Elevation.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qln
{
namespace
{
constexpr int ownUser = -1;
constexpr juce::int64 userDirsMaxBytes = 65536;

/** A per-user base folder: for the process's own user the absolute folder in `variable`, else
    `fallback` in the home folder; for another user always `fallback` in that user's home folder. Empty
    when there is no home folder. */
juce::File userBaseFolder (
    int invokingUserId, const Elevation::EnvironmentLookup& environment, const char* variable, const char* fallback)
{
    if (invokingUserId == ownUser)
    {
        const auto configured = environment (variable);

        if (configured.startsWithChar ('/'))
            return juce::File (configured);

        const auto home = KnownFolders::ownHomeOf (environment);
        return home != juce::File() ? home.getChildFile (fallback) : juce::File();
    }

    // An elevated process does not trust the environment it was started with for another user's folder.
    const auto home = Elevation::homeFolderOf (invokingUserId);
    return home.startsWithChar ('/') ? juce::File (home).getChildFile (fallback) : juce::File();
}
} // namespace

juce::File KnownFolders::programFiles() { return juce::File ("/opt"); }

juce::File KnownFolders::systemVst3() { return juce::File ("/usr/lib/vst3"); }

juce::File KnownFolders::userApplicationData() { return userApplicationDataOf (Elevation::invokingUserId()); }

juce::File KnownFolders::ownHomeOf (const Elevation::EnvironmentLookup& environment)
{
    // The framework takes HOME as it is, and a relative one below the working folder of the moment.
    const auto configured = environment ("HOME");

    if (configured.startsWithChar ('/'))
        return juce::File (configured);

    const auto fromAccount = Elevation::homeFolderOf ((int) ::getuid());
    return fromAccount.startsWithChar ('/') ? juce::File (fromAccount) : juce::File();
}

juce::File KnownFolders::userApplicationDataOf (int invokingUserId)
{
    if (invokingUserId == ownUser)
    {
        // The framework's user folder (~/.config) on the home folder as ownHomeOf finds it.
        const auto home = ownHomeOf (Elevation::processEnvironment);
        return home != juce::File() ? home.getChildFile (".config") : juce::File();
    }

    const auto home = Elevation::homeFolderOf (invokingUserId);

    if (! home.startsWithChar ('/'))
        return {};

    // The framework's own choice for a user: the .config folder in the home folder.
    return juce::File (home).getChildFile (".config");
}

juce::File KnownFolders::xdgConfigHome()
{
    return xdgConfigHomeOf (Elevation::invokingUserId(), Elevation::processEnvironment);
}

juce::File KnownFolders::xdgConfigHomeOf (int invokingUserId, const Elevation::EnvironmentLookup& environment)
{
    return userBaseFolder (invokingUserId, environment, "XDG_CONFIG_HOME", ".config");
}

juce::File KnownFolders::userCache()
{
    return userCacheOf (Elevation::invokingUserId(), Elevation::processEnvironment);
}

juce::File KnownFolders::userCacheOf (int invokingUserId, const Elevation::EnvironmentLookup& environment)
{
    return userBaseFolder (invokingUserId, environment, "XDG_CACHE_HOME", ".cache");
}

juce::File KnownFolders::applicationMenu() { return juce::File ("/usr/share/applications"); }

juce::File KnownFolders::userDesktop()
{
    const auto invokingUser = Elevation::invokingUserId();
    const auto home = invokingUser == ownUser ? ownHomeOf (Elevation::processEnvironment).getFullPathName()
                                              : Elevation::homeFolderOf (invokingUser);

    return home.startsWithChar ('/') ? userDesktopOf (juce::File (home)) : juce::File();
}

juce::File KnownFolders::userDesktopOf (const juce::File& home)
{
    auto desktop = home.getChildFile ("Desktop");
    const auto userDirs = home.getChildFile (".config").getChildFile ("user-dirs.dirs");

    // A few lines of shell assignments; nothing else is read, and only a small file.
    if (userDirs.existsAsFile() && ! userDirs.isSymbolicLink() && userDirs.getSize() <= userDirsMaxBytes)
    {
        for (const auto& line : juce::StringArray::fromLines (userDirs.loadFileAsString()))
        {
            const auto trimmed = line.trim();

            if (! trimmed.startsWith ("XDG_DESKTOP_DIR="))
                continue;

            const auto value = trimmed.fromFirstOccurrenceOf ("=", false, false).unquoted();

            if (value == "$HOME" || value == "$HOME/")
                return {};

            if (value.startsWith ("$HOME/"))
                desktop = home.getChildFile (value.substring (6));
            else if (value.startsWithChar ('/'))
                desktop = juce::File (value);
        }
    }

    struct stat homeInfo
    {
    }, desktopInfo {};

    if (::stat (home.getFullPathName().toRawUTF8(), &homeInfo) != 0
        || ::lstat (desktop.getFullPathName().toRawUTF8(), &desktopInfo) != 0 || ! S_ISDIR (desktopInfo.st_mode)
        || desktopInfo.st_uid != homeInfo.st_uid)
        return {};

    return desktop;
}

juce::File KnownFolders::systemData() { return juce::File ("/var/lib/norvo"); }
} // namespace qln
