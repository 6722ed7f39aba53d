#include "platform/KnownFolders.h"

#include "platform/Elevation.h"

namespace qln
{
namespace
{
constexpr int ownUser = -1;
} // namespace

juce::File KnownFolders::programFiles() { return juce::File ("/opt"); }

juce::File KnownFolders::systemVst3() { return juce::File ("/usr/lib/vst3"); }

juce::File KnownFolders::userApplicationData() { return userApplicationDataOf (Elevation::invokingUserId()); }

juce::File KnownFolders::userApplicationDataOf (int invokingUserId)
{
    if (invokingUserId == ownUser)
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    const auto home = Elevation::homeFolderOf (invokingUserId);

    if (! home.startsWithChar ('/'))
        return {};

    // The framework's own choice for a user: the .config folder in the home folder.
    return juce::File (home).getChildFile (".config");
}

juce::File KnownFolders::userConfiguration()
{
    return userConfigurationOf (Elevation::invokingUserId(), Elevation::processEnvironment);
}

juce::File KnownFolders::userConfigurationOf (int invokingUserId, const Elevation::EnvironmentLookup& environment)
{
    if (invokingUserId == ownUser)
    {
        const auto configured = environment ("XDG_CONFIG_HOME");

        if (configured.startsWithChar ('/'))
            return juce::File (configured);

        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        return home.getFullPathName().startsWithChar ('/') ? home.getChildFile (".config") : juce::File();
    }

    // An elevated process does not trust the environment it was started with for another user's folder.
    const auto home = Elevation::homeFolderOf (invokingUserId);
    return home.startsWithChar ('/') ? juce::File (home).getChildFile (".config") : juce::File();
}

juce::File KnownFolders::userCache() { return userCacheOf (Elevation::invokingUserId(), Elevation::processEnvironment); }

juce::File KnownFolders::userCacheOf (int invokingUserId, const Elevation::EnvironmentLookup& environment)
{
    if (invokingUserId == ownUser)
    {
        const auto configured = environment ("XDG_CACHE_HOME");

        if (configured.startsWithChar ('/'))
            return juce::File (configured);

        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        return home.getFullPathName().startsWithChar ('/') ? home.getChildFile (".cache") : juce::File();
    }

    // An elevated process does not trust the environment it was started with for another user's folder.
    const auto home = Elevation::homeFolderOf (invokingUserId);
    return home.startsWithChar ('/') ? juce::File (home).getChildFile (".cache") : juce::File();
}

juce::File KnownFolders::applicationMenu() { return juce::File ("/usr/share/applications"); }

juce::File KnownFolders::publicDesktop() { return systemData().getChildFile ("Desktop"); }

juce::File KnownFolders::systemData() { return juce::File ("/var/lib/norvo"); }
} // namespace qln
