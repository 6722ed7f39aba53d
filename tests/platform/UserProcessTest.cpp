#include "platform/UserProcess.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <pwd.h>
#include <unistd.h>

namespace qln
{
namespace
{
/** The unprivileged account every Debian system has. */
std::optional<UserProcess::Account> nobody()
{
    const auto* entry = ::getpwnam ("nobody");
    return entry != nullptr ? UserProcess::accountOf ((int) entry->pw_uid) : std::nullopt;
}

uid_t ownerOf (const juce::File& file)
{
    struct stat info
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_uid : (uid_t) -1;
}

/** The ids a process runs with, as one line. */
juce::String idsOfThisProcess()
{
    uid_t realUser = 0, effectiveUser = 0, savedUser = 0;
    gid_t realGroup = 0, effectiveGroup = 0, savedGroup = 0;
    ::getresuid (&realUser, &effectiveUser, &savedUser);
    ::getresgid (&realGroup, &effectiveGroup, &savedGroup);

    gid_t groups[256] {};
    const auto count = ::getgroups (256, groups);
    juce::StringArray groupTexts;
    for (int i = 0; i < count; ++i)
        groupTexts.add (juce::String ((int) groups[i]));
    groupTexts.sort (false);

    return juce::StringArray { juce::String ((int) realUser), juce::String ((int) effectiveUser),
        juce::String ((int) savedUser), juce::String ((int) realGroup), juce::String ((int) effectiveGroup),
        juce::String ((int) savedGroup), groupTexts.joinIntoString (",") }
        .joinIntoString (" ");
}
} // namespace

TEST (UserProcess, AnAccountComesFromTheAccountDatabaseWithItsGroups)
{
    const auto account = nobody();
    ASSERT_TRUE (account.has_value()) << "no account named nobody";
    EXPECT_EQ (account->name, "nobody");
    EXPECT_EQ (account->home.front(), '/');
    EXPECT_NE (std::find (account->groups.begin(), account->groups.end(), account->groupId), account->groups.end());

    EXPECT_FALSE (UserProcess::accountOf (-1).has_value());
    EXPECT_FALSE (UserProcess::accountOf (2147480000).has_value()); // no such user
}

// The child is the user in every id, cannot become root again, finds HOME from the account, and what it
// makes belongs to the user; where only root may write, it cannot.
TEST (UserProcess, TheWorkRunsWithTheUsersIdsAndLeavesTheUsersFiles)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: only root can become another user";

    const auto account = nobody();
    ASSERT_TRUE (account.has_value()) << "no account named nobody";

    test::TestRoot root;
    const auto usersFolder = root.folder.getChildFile ("user");
    const auto rootsFolder = root.folder.getChildFile ("root only");
    ASSERT_TRUE (usersFolder.createDirectory().wasOk() && rootsFolder.createDirectory().wasOk());
    ASSERT_EQ (::chown (usersFolder.getFullPathName().toRawUTF8(), account->userId, account->groupId), 0);
    ASSERT_EQ (::chmod (rootsFolder.getFullPathName().toRawUTF8(), 0755), 0);

    const auto report = usersFolder.getChildFile ("report.txt");
    const auto intruder = rootsFolder.getChildFile ("intruder.txt");

    const auto outcome = UserProcess::run (*account,
        [&] (UserProcess::Report&)
        {
            const auto regained = ::setuid (0) == 0 || ::seteuid (0) == 0;
            intruder.replaceWithText ("root's");
            return report.replaceWithText (idsOfThisProcess() + "\n" + juce::String (regained ? "regained" : "kept out")
                                           + "\n" + juce::String::fromUTF8 (std::getenv ("HOME")));
        });

    ASSERT_EQ (outcome.outcome, UserProcess::Outcome::done);
    const auto lines = juce::StringArray::fromLines (report.loadFileAsString());
    juce::StringArray groups;
    for (const auto group : account->groups)
        groups.add (juce::String ((int) group));
    groups.sort (false);
    const auto user = juce::String ((int) account->userId), group = juce::String ((int) account->groupId);

    const auto expectedIds = juce::StringArray { user, user, user, group, group, group, groups.joinIntoString (",") };
    EXPECT_EQ (lines[0], expectedIds.joinIntoString (" "));
    EXPECT_EQ (lines[1], "kept out");
    EXPECT_EQ (lines[2], juce::String::fromUTF8 (account->home.c_str()));
    EXPECT_EQ (ownerOf (report), account->userId);
    EXPECT_FALSE (intruder.exists());
    EXPECT_EQ (::geteuid(), 0u); // the caller is still root
}

// Each step of becoming the user is checked: a child whose step fails runs nothing and says so.
TEST (UserProcess, AChildThatCannotBecomeTheUserRunsNothing)
{
    const auto account = nobody();
    ASSERT_TRUE (account.has_value()) << "no account named nobody";

    auto tooManyGroups = *account, badGroup = *account, badUser = *account;
    tooManyGroups.groups.assign (70000, account->groupId); // above the system's limit of supplementary groups
    badGroup.groupId = (gid_t) -1;
    badUser.userId = (uid_t) -1;

    test::TestRoot root;
    const auto marker = root.folder.getChildFile ("ran");
    ASSERT_EQ (::chmod (root.folder.getFullPathName().toRawUTF8(), 0777), 0);

    for (const auto* broken : { &tooManyGroups, &badGroup, &badUser })
    {
        const auto outcome =
            UserProcess::run (*broken, [&] (UserProcess::Report&) { return marker.replaceWithText ("ran"); });
        EXPECT_EQ (outcome.outcome, UserProcess::Outcome::refused) << broken->groups.size() << " " << broken->groupId;
        EXPECT_FALSE (marker.exists());
    }
}

TEST (UserProcess, TheWorksOwnFailureAndAChildThatDoesNotEndNormallyAreFailures)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: only root can become another user";

    const auto account = nobody();
    ASSERT_TRUE (account.has_value()) << "no account named nobody";

    const auto killed = [] (UserProcess::Report&)
    {
        ::raise (SIGKILL);
        return true;
    };

    EXPECT_EQ (
        UserProcess::run (*account, [] (UserProcess::Report&) { return true; }).outcome, UserProcess::Outcome::done);
    EXPECT_EQ (
        UserProcess::run (*account, [] (UserProcess::Report&) { return false; }).outcome, UserProcess::Outcome::failed);
    EXPECT_EQ (UserProcess::run (*account, killed).outcome, UserProcess::Outcome::failed);
}

// The work's lines come back one by one as it goes; a child that its user stops, or that waits on a
// named pipe nobody writes to (as the desktop's configuration file can be), is killed at the time limit,
// and what it said before stays said.
TEST (UserProcess, TheWorkReportsItemByItemAndAChildThatDoesNotEndIsKilledAtTheLimit)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: only root can become another user";

    const auto account = nobody();
    ASSERT_TRUE (account.has_value()) << "no account named nobody";

    const auto reported = UserProcess::run (*account,
        [] (UserProcess::Report& report)
        {
            report.add ("removed one");
            report.add ("could not remove\ntwo");
            return true;
        });
    EXPECT_EQ (reported.outcome, UserProcess::Outcome::done);
    EXPECT_EQ (reported.lines, juce::StringArray ({ "removed one", "could not remove two" }));

    test::TestRoot root;
    const auto pipe = root.folder.getChildFile ("user-dirs.dirs");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0666), 0);

    const std::function<bool (UserProcess::Report&)> stuck[] = {
        [] (UserProcess::Report& report)
        {
            report.add ("before");
            ::raise (SIGSTOP);
            report.add ("after");
            return true;
        },
        [&pipe] (UserProcess::Report& report)
        {
            report.add ("before");
            return pipe.loadFileAsString().isNotEmpty();
        },
    };

    for (const auto& work : stuck)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Long enough for a busy machine to start the child and let it report before it is stuck.
        const auto result = UserProcess::run (*account, work, 2000);

        EXPECT_EQ (result.outcome, UserProcess::Outcome::timedOut);
        EXPECT_EQ (result.lines, juce::StringArray ({ "before" }));
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 30000.0); // a hang guard only
    }
}
} // namespace qln
