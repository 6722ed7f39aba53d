#include "platform/UserProcess.h"

#include "platform/Elevation.h"
#include "platform/FolderHandle.h"

#include <sys/wait.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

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
constexpr int readBlockBytes = 4096;
constexpr int endPollMs = 2;            // between looks at a child that closed its report but has not ended
constexpr int killedChildWaitMs = 5000; // for a killed child to be gone; a child stuck in the kernel is left
constexpr int maximumReportBytes = 1 << 20;

using Clock = std::chrono::steady_clock;

int msUntil (Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    return left > 0 ? (int) left : 0;
}

/** Collects the child's status before `deadline`; false when it has not ended by then. */
bool collectBefore (pid_t child, Clock::time_point deadline, int& status)
{
    for (;;)
    {
        const auto ended = ::waitpid (child, &status, WNOHANG);

        if (ended == child)
            return true;

        if (ended < 0 && errno != EINTR)
        {
            status = -1; // gone without a status to read: not an end that reports success
            return true;
        }

        if (msUntil (deadline) == 0)
            return false;

        ::poll (nullptr, 0, endPollMs);
    }
}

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

void UserProcess::Report::add (const juce::String& line)
{
    const auto text = line.replaceCharacters ("\r\n", "  ");

    if (lines != nullptr)
        lines->add (text);

    if (descriptor < 0)
        return;

    // A failed write means the caller stopped listening; the work goes on all the same.
    const auto bytes = std::string (text.toRawUTF8()) + "\n";
    FolderHandle::writeAll (descriptor, bytes.data(), bytes.size());
}

UserProcess::Result UserProcess::run (
    const Account& account, const std::function<bool (Report&)>& work, int timeLimitMs)
{
    // Everything the child needs before the work is made here: between fork and the work only system
    // calls run.
    std::vector<gid_t> groupsSeen (account.groups.size() + 1);
    Result result;
    int ends[2] = { -1, -1 };

    if (::pipe2 (ends, O_CLOEXEC) != 0)
        return result;

    const auto deadline = Clock::now() + std::chrono::milliseconds (juce::jmax (0, timeLimitMs));
    const auto child = ::fork();

    if (child < 0)
    {
        ::close (ends[0]);
        ::close (ends[1]);
        return result;
    }

    if (child == 0)
    {
        ::close (ends[0]);

        if (! becomeUser (account, groupsSeen))
            ::_exit (refusedExitCode);

        // The framework finds "~" (and the user's configuration folder below it) through HOME.
        if (::setenv ("HOME", account.home.c_str(), 1) != 0)
            ::_exit (refusedExitCode);

        Report report;
        report.descriptor = ends[1];
        const auto succeeded = work (report);

        // Never back into the caller's code, its exit handlers or its buffered output.
        ::_exit (succeeded ? workDoneExitCode : workFailedExitCode);
    }

    ::close (ends[1]);

    // The report is read while the child runs, so a long one never blocks it; the child ends its report
    // by ending (or by closing it), and the time limit holds for both.
    std::string received;
    char block[readBlockBytes];
    auto timedOut = false;

    for (;;)
    {
        pollfd reader { ends[0], POLLIN, 0 };
        const auto ready = ::poll (&reader, 1, msUntil (deadline));

        if (ready < 0 && errno == EINTR)
            continue;

        if (ready == 0)
        {
            timedOut = true;
            break;
        }

        const auto count = ready > 0 ? ::read (ends[0], block, sizeof (block)) : -1;

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            break;

        if (received.size() < (size_t) maximumReportBytes)
            received.append (block, (size_t) count);
    }

    ::close (ends[0]);
    int status = 0;

    if (timedOut || ! collectBefore (child, deadline, status))
    {
        ::kill (child, SIGKILL);
        collectBefore (child, Clock::now() + std::chrono::milliseconds (killedChildWaitMs), status);
        result.outcome = Outcome::timedOut;
    }

    // Only whole lines: a child killed in the middle of one has not said it.
    const auto lastLineEnd = received.rfind ('\n');
    received.resize (lastLineEnd == std::string::npos ? 0 : lastLineEnd + 1);
    result.lines = juce::StringArray::fromLines (juce::String::fromUTF8 (received.data(), (int) received.size()));
    result.lines.removeEmptyStrings (false);

    if (result.outcome == Outcome::timedOut)
        return result;

    if (! WIFEXITED (status))
    {
        result.outcome = Outcome::failed;
        return result;
    }

    switch (WEXITSTATUS (status))
    {
        case workDoneExitCode: result.outcome = Outcome::done; break;
        case refusedExitCode: result.outcome = Outcome::refused; break;
        default: result.outcome = Outcome::failed; break;
    }

    return result;
}

UserProcess::Result UserProcess::runForInvokingUser (const std::function<bool (Report&)>& work, int timeLimitMs)
{
    const auto userId = Elevation::invokingUserId();

    if (userId <= 0)
    {
        Result result;
        Report report;
        report.lines = &result.lines;
        result.outcome = work (report) ? Outcome::done : Outcome::failed;
        return result;
    }

    const auto account = accountOf (userId);
    return account ? run (*account, work, timeLimitMs) : Result {};
}
} // namespace qln
