#include "platform/UserProcess.h"

#include "platform/Elevation.h"

#include <sys/wait.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace qln
{
namespace
{
constexpr int workDoneExitCode = 0;
constexpr int workFailedExitCode = 1;
constexpr int refusedExitCode = 125;                // the child could not become the user; apart from the work's codes
constexpr size_t defaultAccountBufferBytes = 16384; // when sysconf gives no figure
constexpr size_t maximumAccountBufferBytes = 1u << 20;
constexpr int firstGroupGuess = 32;

/** Takes on the account's groups and ids in the order that keeps the right to change them until the
    last step, then checks that all of it holds and that root cannot come back. Runs in the forked
    child only. */
bool becomeUser (const UserProcess::Account& account, std::vector<gid_t>& groupsSeen) noexcept
{
    if (::setgroups (account.groups.size(), account.groups.data()) != 0 || ::setgid (account.groupId) != 0
        || ::setuid (account.userId) != 0)
        return false;

    uid_t realUser = 0, effectiveUser = 0, savedUser = 0;
    gid_t realGroup = 0, effectiveGroup = 0, savedGroup = 0;

    if (::getresuid (&realUser, &effectiveUser, &savedUser) != 0 || realUser != account.userId
        || effectiveUser != account.userId || savedUser != account.userId)
        return false;

    if (::getresgid (&realGroup, &effectiveGroup, &savedGroup) != 0 || realGroup != account.groupId
        || effectiveGroup != account.groupId || savedGroup != account.groupId)
        return false;

    const auto count = ::getgroups ((int) groupsSeen.size(), groupsSeen.data());

    if (count < 0 || (size_t) count != account.groups.size())
        return false;

    for (int i = 0; i < count; ++i)
        if (std::find (account.groups.begin(), account.groups.end(), groupsSeen[(size_t) i]) == account.groups.end())
            return false;

    if (account.userId != 0 && (::setuid (0) == 0 || ::seteuid (0) == 0))
        return false;

    return true;
}
} // namespace

std::optional<UserProcess::Account> UserProcess::accountOf (int userId)
{
    if (userId < 0)
        return std::nullopt;

    const auto suggested = ::sysconf (_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer (suggested > 0 ? (size_t) suggested : defaultAccountBufferBytes);
    passwd entry {};
    passwd* found = nullptr;
    int error = 0;

    while ((error = ::getpwuid_r ((uid_t) userId, &entry, buffer.data(), buffer.size(), &found)) == ERANGE
           && buffer.size() < maximumAccountBufferBytes)
        buffer.resize (buffer.size() * 2);

    if (error != 0 || found == nullptr || found->pw_name == nullptr || found->pw_dir == nullptr
        || found->pw_dir[0] != '/')
        return std::nullopt;

    Account account;
    account.userId = found->pw_uid;
    account.groupId = found->pw_gid;
    account.name = found->pw_name;
    account.home = found->pw_dir;

    // getgrouplist says how many groups there are when the first guess is too small.
    auto count = firstGroupGuess;
    account.groups.resize ((size_t) count);

    while (::getgrouplist (account.name.c_str(), account.groupId, account.groups.data(), &count) < 0)
    {
        if ((size_t) count <= account.groups.size())
            return std::nullopt;

        account.groups.resize ((size_t) count);
    }

    account.groups.resize ((size_t) count);
    return account;
}

UserProcess::Outcome UserProcess::run (const Account& account, const std::function<bool()>& work)
{
    // Everything the child needs before the work is made here: between fork and the work only system
    // calls run.
    std::vector<gid_t> groupsSeen (account.groups.size() + 1);

    const auto child = ::fork();

    if (child < 0)
        return Outcome::refused;

    if (child == 0)
    {
        if (! becomeUser (account, groupsSeen))
            ::_exit (refusedExitCode);

        // The framework finds "~" (and the user's configuration folder below it) through HOME.
        if (::setenv ("HOME", account.home.c_str(), 1) != 0)
            ::_exit (refusedExitCode);

        const auto succeeded = work();

        // Never back into the caller's code, its exit handlers or its buffered output.
        ::_exit (succeeded ? workDoneExitCode : workFailedExitCode);
    }

    int status = 0;

    while (::waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return Outcome::failed;

    if (! WIFEXITED (status))
        return Outcome::failed;

    switch (WEXITSTATUS (status))
    {
        case workDoneExitCode: return Outcome::done;
        case refusedExitCode: return Outcome::refused;
        default: return Outcome::failed;
    }
}

UserProcess::Outcome UserProcess::runForInvokingUser (const std::function<bool()>& work)
{
    const auto userId = Elevation::invokingUserId();

    if (userId <= 0)
        return work() ? Outcome::done : Outcome::failed;

    const auto account = accountOf (userId);
    return account ? run (*account, work) : Outcome::refused;
}
} // namespace qln
