#include "platform/FolderClaim.h"
#include "platform/FileLock.h"
#include "platform/PrivateFolder.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <future>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qln
{
namespace
{
/** What a claimant process of the test below ran into; 0 when all went well. */
enum ClaimantExit
{
    claimed = 0,
    folderRefused = 2,
    claimRefused,
    slotNotMade,
    slotLost,
    fileNotMade
};

/** One process's first download into `shared`: open it, clear what ended processes left, claim a slot,
    make it, write in it, then wait at `checkGate` while the others clean up, and see that the slot is
    still there. */
[[noreturn]] void runClaimant (const juce::File& shared, int startGate, int doneSignal, int checkGate)
{
    char byte = 0;
    (void) ::read (startGate, &byte, 1);

    // Every claimant reports before the check, the ones that failed early too, so none waits for it.
    const auto fail = [doneSignal, &byte] (ClaimantExit code)
    {
        (void) ::write (doneSignal, &byte, 1);
        ::_exit (code);
    };

    auto opened = PrivateFolder::open (shared);

    if (! opened.folder.isOpen())
        fail (folderRefused);

    FolderClaim::removeUnclaimed (opened.folder);
    const auto name = juce::String ((int) ::getpid()) + "-1";
    const auto claim = FolderClaim::claim (opened.folder, name, [] { return true; });

    if (claim == nullptr)
        fail (claimRefused);

    const auto slot = PrivateFolder::recreate (opened.folder, name);

    if (! slot.isOpen())
        fail (slotNotMade);

    const auto file = ::openat (slot.descriptor(), "setup.part", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

    if (file < 0)
        fail (fileNotMade);

    FolderClaim::removeUnclaimed (opened.folder);
    (void) ::write (doneSignal, &byte, 1);
    (void) ::read (checkGate, &byte, 1);

    const auto now = opened.folder.entry (name);
    const auto content = opened.folder.openFolder (RelativePath().child (name)).entry ("setup.part");
    ::_exit (now.isFolder() && content.isFile() ? claimed : slotLost);
}
} // namespace

// A claimant makes its lock file before it locks it; a cleaner that finds the file in between takes the
// lock for a moment, sees no folder, and lets go. The claim waits that moment out instead of giving up.
TEST (FolderClaim, AClaimWaitsOutACleanerThatHoldsItsLockForAMoment)
{
    const test::TestRoot root;
    const auto parent = FolderHandle::open (root.folder);
    const auto cleaner = FileLock::openLocked (parent, ".4711-1.lock", 0600);
    ASSERT_EQ (cleaner.outcome, FileLock::Outcome::locked);

    auto claiming = std::async (
        std::launch::async, [&parent] { return FolderClaim::claim (parent, "4711-1", [] { return true; }); });
    EXPECT_EQ (claiming.wait_for (std::chrono::milliseconds (100)), std::future_status::timeout) << "it waits";
    ::close (cleaner.descriptor);

    const auto claim = claiming.get();
    ASSERT_NE (claim, nullptr);

    // Held by a living claim, the name stays taken: a second claimant gives up when it stops waiting.
    int asked = 0;
    EXPECT_EQ (FolderClaim::claim (parent, "4711-1", [&asked] { return ++asked < 3; }), nullptr);
    EXPECT_EQ (asked, 3);

    // The cleaner leaves a claimed folder, and takes one nobody holds, with its lock file.
    ASSERT_TRUE (PrivateFolder::recreate (parent, "4711-1").isOpen());
    ASSERT_TRUE (PrivateFolder::recreate (parent, "4712-1").isOpen());
    ASSERT_TRUE (root.folder.getChildFile (".4713-1.lock").create());
    FolderClaim::removeUnclaimed (parent);
    EXPECT_EQ (parent.entryNames().size(), 2);
    EXPECT_TRUE (parent.entry ("4711-1").isFolder());
    EXPECT_TRUE (parent.entry (".4711-1.lock").isFile());
}

// Entries another user left in a shared folder while it was open to others (before it was narrowed) are no
// claims of this user's: a lock file in the very name claimed, read-only or held, is replaced at once and
// never waited on, and a clean-up removes every such entry it can and passes over the rest. The claimant
// is `nobody`; the other user is root, whose read-only file `nobody` cannot open for writing, as no user
// can another user's.
TEST (FolderClaim, EntriesOfAnotherUserAreReplacedOrRemovedNeverWaitedOn)
{
    const auto* nobody = ::getpwnam ("nobody");

    if (::geteuid() != 0 || nobody == nullptr)
        GTEST_SKIP() << "only root can act as another user";

    const test::TestRoot root;
    const auto shared = root.folder.getChildFile ("shared");
    ASSERT_TRUE (shared.createDirectory());
    ASSERT_EQ (::chown (shared.getFullPathName().toRawUTF8(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 0777), 0);

    const auto plant = [&shared] (const char* name, mode_t mode)
    {
        const auto file = shared.getChildFile (name);
        EXPECT_TRUE (file.create());
        EXPECT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);
        return file;
    };

    plant (".7-read-only.lock", 0444);
    const auto held = ::open (plant (".7-held.lock", 0644).getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ (::flock (held, LOCK_EX), 0);
    plant (".8-1.lock", 0444);
    plant (".hidden", 0444);
    const auto open = shared.getChildFile ("9-1");
    ASSERT_TRUE (open.createDirectory());
    ASSERT_EQ (::chmod (open.getFullPathName().toRawUTF8(), 0777), 0);
    plant ("9-1/setup.exe", 0755);
    const auto closed = shared.getChildFile ("10-1");
    ASSERT_TRUE (closed.createDirectory());
    plant ("10-1/setup.exe", 0755);

    // Exit codes: 0 all well, 1 not the other user, 2 folder refused, 3 + n claim n failed, 5 + n claim n
    // waited, 7 entries left.
    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        if (::setgroups (0, nullptr) != 0 || ::setgid (nobody->pw_gid) != 0 || ::setuid (nobody->pw_uid) != 0)
            ::_exit (1);

        const auto opened = PrivateFolder::open (shared);

        if (! opened.folder.isOpen())
            ::_exit (2);

        int n = 0;
        std::vector<std::unique_ptr<FolderClaim>> claims;

        for (const auto* name : { "7-read-only", "7-held" })
        {
            int waited = 0;
            claims.push_back (FolderClaim::claim (opened.folder, name, [&waited] { return ++waited < 3; }));

            if (claims.back() == nullptr)
                ::_exit (3 + n);

            if (waited > 0)
                ::_exit (5 + n);

            ++n;
        }

        FolderClaim::removeUnclaimed (opened.folder);
        auto left = opened.folder.entryNames();
        left.sort (false);
        ::_exit (left.joinIntoString ("|") == ".7-held.lock|.7-read-only.lock|10-1" ? 0 : 7);
    }

    int status = 0;
    ::waitpid (child, &status, 0);
    ::close (held);
    EXPECT_TRUE (WIFEXITED (status)) << status;
    EXPECT_EQ (WEXITSTATUS (status), 0);
    EXPECT_TRUE (closed.getChildFile ("setup.exe").existsAsFile()) << "what cannot be removed is passed over";
}

// A clean-up stops at the entry where its caller tells it to, at the top of the folder and inside a tree
// it removes: what it had not come to stays. Counted, not timed.
TEST (FolderClaim, ACleanUpStopsWhereItIsToldTo)
{
    const test::TestRoot root;
    const auto parent = FolderHandle::open (root.folder);
    constexpr int leftovers = 1000;

    for (int i = 0; i < leftovers; ++i)
        ASSERT_TRUE (root.folder.getChildFile ("leftover " + juce::String (i)).create());

    int asked = 0;
    FolderClaim::removeUnclaimed (parent, [&asked] { return ++asked <= 10; });
    EXPECT_EQ (asked, 11);
    EXPECT_EQ (parent.entryNames().size(), leftovers - 10);

    ASSERT_TRUE (root.folder.deleteRecursively() && root.folder.createDirectory());
    const auto tree = FolderHandle::open (root.folder);

    for (int i = 0; i < leftovers; ++i)
        ASSERT_TRUE (root.folder.getChildFile ("ended").getChildFile (juce::String (i)).create());

    asked = 0;
    FolderClaim::removeUnclaimed (tree, [&asked] { return ++asked <= 10; });
    EXPECT_EQ (asked, 11);
    EXPECT_EQ (root.folder.getChildFile ("ended").getNumberOfChildFiles (juce::File::findFiles), leftovers - 9)
        << "one look for the folder, nine for files in it";
}

// Processes making their first claims at one moment, into a shared folder that is not there yet, each
// clearing away what it takes for ended processes' folders: every claim gets its folder and keeps it.
TEST (FolderClaim, ManyProcessesClaimingAtOneMomentAllKeepTheirFolders)
{
    const test::TestRoot root;
    constexpr int processes = 12, rounds = 20;
    std::map<int, int> failures; // exit code -> count

    for (int round = 0; round < rounds; ++round)
    {
        const auto shared = root.folder.getChildFile ("round " + juce::String (round))
                                .getChildFile ("norvo")
                                .getChildFile ("downloads");
        int start[2], done[2], check[2];
        ASSERT_EQ (::pipe (start), 0);
        ASSERT_EQ (::pipe (done), 0);
        ASSERT_EQ (::pipe (check), 0);
        std::vector<pid_t> children;

        for (int i = 0; i < processes; ++i)
        {
            const auto child = ::fork();
            ASSERT_GE (child, 0);

            if (child == 0)
            {
                ::close (start[1]);
                ::close (check[1]);
                runClaimant (shared, start[0], done[1], check[0]);
            }

            children.push_back (child);
        }

        // Closing the write ends lets every child go at once.
        ::close (start[1]);
        ::close (done[1]);
        char byte = 0;
        for (int i = 0; i < processes && ::read (done[0], &byte, 1) == 1; ++i)
        {
        }
        ::close (check[1]);

        for (const auto child : children)
        {
            int status = 0;
            ::waitpid (child, &status, 0);
            const auto code = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);

            if (code != claimed)
                ++failures[code];
        }

        for (const auto descriptor : { start[0], done[0], check[0] })
            ::close (descriptor);
    }

    EXPECT_TRUE (failures.empty()) << "first failure: exit code " << failures.begin()->first << ", "
                                   << failures.begin()->second << " times";
}
} // namespace qln
