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
    framework's file functions, but no lock, thread, window or message loop of the caller. It sends back
    one line per item as it goes (Report), and its end; everything it makes belongs to the user.

    The user owns the child once it has become the user, and can stop it or leave it waiting on a file
    that never answers (a named pipe where a configuration file should be). So the caller waits at most
    a time limit; a child that has not ended by then is killed and the outcome says so. Blocking: the
    caller waits for the child. Any thread. */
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
        failed,  // the work reported a failure, or the child ended otherwise (a signal)
        timedOut // the child had not ended within the time limit and was killed
    };

    /** The lines the work sends back, one per item, each as soon as it is added: a child that is killed
        later has still told what it did before. Line breaks inside a line become spaces. */
    class Report
    {
    public:
        void add (const juce::String& line);

    private:
        friend class UserProcess;
        int descriptor = -1;                // in the child: the writing end of the pipe to the caller
        juce::StringArray* lines = nullptr; // in place: the caller's list
    };

    /** How the work ended, and the lines it sent before it ended. */
    struct Result
    {
        Outcome outcome = Outcome::refused;
        juce::StringArray lines;
    };

    /** How long the caller waits for the child unless told otherwise. */
    static constexpr int defaultTimeLimitMs = 60000;

    /** Runs `work` in a child process that has become `account`, waits for it at most `timeLimitMs` and
        tells how it ended. The work returns whether it succeeded. */
    static Result run (
        const Account& account, const std::function<bool (Report&)>& work, int timeLimitMs = defaultTimeLimitMs);

    /** Runs `work` as the user the process works for: in a child that became the user behind pkexec or
        sudo (Elevation::invokingUserId) when the process is elevated on behalf of one, else in place (a
        process that is not elevated, or that root elevated for itself, works for its own user). An
        invoking user without an account is refused. */
    static Result runForInvokingUser (const std::function<bool (Report&)>& work, int timeLimitMs = defaultTimeLimitMs);
};
} // namespace qln
