#pragma once

#include <juce_core/juce_core.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>

namespace qln::test
{
/** Runs an administration command (useradd, setfacl...) and waits for it: its exit code, or -1 when it
    could not be started or did not end within a minute. Its output goes with it. */
inline int runCommand (const juce::StringArray& command)
{
    juce::ChildProcess process;

    if (! process.start (command, 0))
        return -1;

    if (! process.waitForProcessToFinish (60000))
    {
        process.kill();
        return -1;
    }

    return (int) process.getExitCode();
}

/** The tool's error output for a message when it fails (setfacl says why an ACL was refused). */
inline juce::String commandOutput (const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start (command, juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut)
               ? process.readAllProcessOutput()
               : juce::String ("could not start ") + command[0];
}

/** A real local account (with its own private group), made for one test and removed with it: a second
    user where groups and ACLs must be proven as the system applies them. Root only. The name carries
    the process id, so test programs running at the same time (or in another work tree) never share one.
    Another program may hold the account files' lock for a moment, so the tools are tried a few times. */
class ScopedAccount
{
public:
    /** `role` tells the accounts of one test apart (a few letters). With `primaryGroup` the account has
        that group as its primary group instead of a group of its own. */
    ScopedAccount (const juce::String& role, const juce::File& home, std::optional<gid_t> primaryGroup = {})
        : name ("qlnt" + role + juce::String ((int) ::getpid()))
    {
        juce::StringArray command { "useradd", "--no-create-home", "--home-dir", home.getFullPathName(), "--shell",
            "/usr/sbin/nologin" };

        if (primaryGroup.has_value())
            command.addArray (juce::StringArray { "--no-user-group", "--gid", juce::String ((int) *primaryGroup) });
        else
            command.add ("--user-group");

        command.add (name);
        made = retried (command);

        if (const auto* entry = made ? ::getpwnam (name.toRawUTF8()) : nullptr)
        {
            userId = entry->pw_uid;
            groupId = entry->pw_gid;
        }
        else
        {
            made = false;
        }
    }

    ~ScopedAccount()
    {
        if (made)
            retried ({ "userdel", name });
    }

    ScopedAccount (const ScopedAccount&) = delete;
    ScopedAccount& operator= (const ScopedAccount&) = delete;

    bool isMade() const { return made; }

    /** Runs an account tool (usermod, groupadd...), retried while the account files are locked. */
    static bool retried (const juce::StringArray& command)
    {
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            const auto code = runCommand (command);

            if (code == 0)
                return true;

            // 1 and 10: the password or group file could not be changed (locked by another tool).
            if (code != 1 && code != 10)
                return false;

            juce::Thread::sleep (250);
        }

        return false;
    }

    const juce::String name;
    uid_t userId = (uid_t) -1;
    gid_t groupId = (gid_t) -1;

private:
    bool made = false;
};

/** A group made for one test and removed with it, named like ScopedAccount's accounts. */
class ScopedGroup
{
public:
    explicit ScopedGroup (const juce::String& role)
        : name ("qlnt" + role + juce::String ((int) ::getpid()))
    {
        if (ScopedAccount::retried ({ "groupadd", name }))
            if (const auto* entry = ::getgrnam (name.toRawUTF8()))
                groupId = entry->gr_gid;
    }

    ~ScopedGroup()
    {
        if (groupId != (gid_t) -1)
            ScopedAccount::retried ({ "groupdel", name });
    }

    ScopedGroup (const ScopedGroup&) = delete;
    ScopedGroup& operator= (const ScopedGroup&) = delete;

    const juce::String name;
    gid_t groupId = (gid_t) -1;
};
} // namespace qln::test
