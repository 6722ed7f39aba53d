#include "platform/FolderClaim.h"
#include "platform/FileLock.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <future>

#include <unistd.h>

namespace qln
{
// A claimant makes its lock file before it locks it; a cleaner that finds the file in between takes the
// lock for a moment, sees no folder, and lets go. The claim waits that moment out instead of giving up.
TEST (FolderClaim, AClaimWaitsOutACleanerThatHoldsItsLockForAMoment)
{
    const test::TestRoot root;
    const auto folder = root.folder.getChildFile ("4711-1");
    const auto cleaner = FileLock::openLocked (folder.getSiblingFile (".4711-1.lock"), 0600);
    ASSERT_EQ (cleaner.outcome, FileLock::Outcome::locked);

    auto claiming = std::async (std::launch::async, [&folder] { return FolderClaim::claim (folder); });
    EXPECT_EQ (claiming.wait_for (std::chrono::milliseconds (100)), std::future_status::timeout) << "it waits";
    ::close (cleaner.descriptor);

    const auto claim = claiming.get();
    ASSERT_NE (claim, nullptr);
    EXPECT_TRUE (folder.isDirectory());

    // Held by a living claim, the name stays taken.
    EXPECT_EQ (FolderClaim::claim (folder), nullptr);
}
} // namespace qln
