#include "platform/ProgramLauncher.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace qln
{
TEST (ProgramLauncher, OwnSessionStartsTheProgramAsASessionLeader)
{
    for (const auto session : { ProgramLauncher::Session::shared, ProgramLauncher::Session::own })
    {
        const auto processId = ProgramLauncher::start ({ "/bin/sleep", "0.5" }, session);
        ASSERT_NE (processId, ProgramLauncher::notStarted);

        const auto sessionId = ::getsid ((pid_t) processId);
        if (session == ProgramLauncher::Session::own)
            EXPECT_EQ (sessionId, processId);
        else
            EXPECT_EQ (sessionId, ::getsid (0));

        EXPECT_EQ (ProgramLauncher::waitForExit (processId), 0);
    }
}
} // namespace qln
