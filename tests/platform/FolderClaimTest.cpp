#include "platform/FolderClaim.h"
#include "platform/FileLock.h"
#include "platform/PrivateFolder.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <future>

#include <fcntl.h>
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
