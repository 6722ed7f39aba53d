/*
 * Checks that FileTimes sets and reads modification times to the millisecond, before 1970 too, and
 * gives failure or 0 for a missing file or an empty File.
 */
#include "platform/FileTimes.h"

#include <gtest/gtest.h>

namespace qln
{
TEST (FileTimes, ModificationTimesKeepTheirMilliseconds)
{
    const auto file = juce::File::createTempFile ("file-times");
    ASSERT_TRUE (file.replaceWithText ("x"));

    // Values that end in 001 and 999 ms show that milliseconds are neither rounded nor cut off; -1
    // is one millisecond before 1970.
    for (const juce::int64 ms : { 1741609842001LL, 1741609842999LL, 1000LL, -1LL /* before 1970 */ })
    {
        ASSERT_TRUE (FileTimes::setModificationMs (file, ms)) << ms;
        EXPECT_EQ (FileTimes::modificationMs (file), ms);
    }

    EXPECT_TRUE (file.deleteFile());
    EXPECT_FALSE (FileTimes::setModificationMs (file, 1000));
    EXPECT_EQ (FileTimes::modificationMs (file), 0);
    EXPECT_EQ (FileTimes::modificationMs ({}), 0);
}
} // namespace qln
