#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qln
{
/** Work on a user's own files done as that user, never as root: an elevated process hands it to a child
    process that has become the user.

    The child is a fork of the caller. Before the work it takes on the user's supplementary groups, group
    id and user id, each call checked, and checks the result: the real, effective and saved ids are the
    user's, the groups are the user's, and root cannot be regained. When any of that fails the child ends
    without running the work. It then sets HOME to the home folder from the account database, so the
    framework finds the user's folders as that user's own programs do, whatever the caller's environment
    holds. A process whose ids changed is not dumpable, so the user cannot attach to the child and reach
    what it inherited from root.

    The work runs in a copy of the caller with only the calling thread: it may use files, texts and the
    framework's file functions, but no lock, thread, window or message loop of the caller. It reports
    nothing back but its end; everything it makes belongs to the user. Blocking: the caller waits for
    the child. Any thread. */
class UserProcess
{
public:
    /** A user account as the child takes it on. Read before the fork: the account database may use
        locks that another thread of the caller holds at that moment. */
    struct Account
    {
        uid_t userId = 0;
        gid_t groupId = 0;
        std::vector<gid_t> groups; // supplementary groups, the primary group among them
        std::string name, home;
    };

    /** The account of `userId` with its supplementary groups; nothing when there is no such user or
        its home folder is no absolute path. */
    static std::optional<Account> accountOf (int userId);

    enum class Outcome
    {
        done,    // the work ran to its end as the user and reported success
        refused, // the child could not become the user (or could not be started) and ran nothing
        failed   // the work reported a failure, or the child ended otherwise (a signal)
    };

    /** Runs `work` in a child process that has become `account`, waits for it and tells how it ended.
        The work returns whether it succeeded. */
    static Outcome run (const Account& account, const std::function<bool()>& work);

    /** Runs `work` as the user the process works for: in a child that became the user behind pkexec or
        sudo (Elevation::invokingUserId) when the process is elevated on behalf of one, else in place (a
        process that is not elevated, or that root elevated for itself, works for its own user). An
        invoking user without an account is refused. */
    static Outcome runForInvokingUser (const std::function<bool()>& work);
};
} // namespace qln
