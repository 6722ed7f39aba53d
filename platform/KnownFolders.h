#pragma once

#include "platform/Elevation.h"

#include <juce_core/juce_core.h>

namespace qln
{
/** The machine's well-known folders as the setup needs them, on this platform.

    A folder that cannot be found comes back as an empty juce::File; callers build nothing on it.
    Any thread. */
class KnownFolders
{
public:
    /** Where programs that keep to a folder of their own are installed: /opt. */
    static juce::File programFiles();

    /** The system-wide VST3 folder that hosts scan: /usr/lib/vst3. */
    static juce::File systemVst3();

    /** The configuration folder of the user the setup works for: the framework's user application
        data folder (the home folder \ ".config"), or, when the process was elevated on behalf of a user
        (see Elevation), that user's configuration folder, so per-user files are found where that user's
        programs keep them. */
    static juce::File userApplicationData();

    /** userApplicationData for the user `invokingUserId` (-1: the process's own user, its home folder
        as ownHomeOf finds it): that user's home folder \ ".config"; empty when no such user is known. */
    static juce::File userApplicationDataOf (int invokingUserId);

    /** The home folder of the process's own user: HOME (read through `environment`) when it holds an
        absolute path, else the home folder the account database gives that user; empty when neither is
        one. A relative HOME is ignored, as a relative XDG base folder is: taken as it stands it would
        put the user's files below whatever folder the host happens to work in. */
    static juce::File ownHomeOf (const Elevation::EnvironmentLookup& environment);

    /** The folder $XDG_CONFIG_HOME names for the user the programs work for (as userApplicationData
        chooses that user): for the process's own user $XDG_CONFIG_HOME when it is an absolute path, else
        the home folder (ownHomeOf) \ ".config"; for a user on whose behalf the process was elevated, that
        user's home folder \ ".config". Empty when no such folder is known.

        Not where the programs keep their files: presets, the update state file and everything the setup's
        reset and uninstall remove follow one rule, userApplicationData. Earlier builds kept the update
        state file here; it is read only to carry such a file over. */
    static juce::File xdgConfigHome();

    /** xdgConfigHome for the user `invokingUserId` (-1: the process's own user, with `environment` read
        for XDG_CONFIG_HOME). */
    static juce::File xdgConfigHomeOf (int invokingUserId, const Elevation::EnvironmentLookup& environment);

    /** The cache folder of the user the programs work for (as userApplicationData chooses that user):
        for the process's own user $XDG_CACHE_HOME when it is an absolute path, else the home folder
        (ownHomeOf) \ ".cache"; for a user on whose behalf the process was elevated, that user's home
        folder \ ".cache".
        Per-user files that can be fetched again (a downloaded installer) belong here, never in a shared
        temporary folder another user could write to. Empty when no such folder is known. */
    static juce::File userCache();

    /** userCache for the user `invokingUserId` (-1: the process's own user, with `environment` read for
        XDG_CACHE_HOME). */
    static juce::File userCacheOf (int invokingUserId, const Elevation::EnvironmentLookup& environment);

    /** The system's application-menu folder, whose desktop entries every user's menu lists:
        /usr/share/applications. */
    static juce::File applicationMenu();

    /** The desktop of the user who started the setup (the user behind pkexec or sudo when elevated):
        userDesktopOf that user's home folder. Empty when there is no such folder. */
    static juce::File userDesktop();

    /** The desktop folder below `home` as the user's XDG user-dirs file names it ("XDG_DESKTOP_DIR" in
        .config/user-dirs.dirs, "$HOME/..." or an absolute path), else home \ "Desktop". Empty when the
        entry names the home folder itself (the user has no desktop), or when the folder is missing, is
        a symbolic link or is not owned by the home folder's owner: a program running as root writes
        there, and must not be led into another folder. */
    static juce::File userDesktopOf (const juce::File& home);

    /** The maker's machine-wide state folder (registry store, setup lock): /var/lib/norvo. */
    static juce::File systemData();
};
} // namespace qln
