#include "platform/ProgramLauncher.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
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

// A program started through its descriptor is the file that was opened, whatever its name leads to by the
// time it starts; it is told the name it was given, and keeps its own file open, read-only.
TEST (ProgramLauncher, AnOpenFileStartsAsItselfWhateverItsNameNowLeadsTo)
{
    const test::TestRoot root;
    const auto program = root.folder.getChildFile ("setup");
    const auto report = root.folder.getChildFile ("report");
    const auto writeScript = [&report] (const juce::File& file, const juce::String& who)
    {
        // Descriptor 3 of the program: its own file, read-only.
        const auto script =
            "#!/bin/sh\necho " + who + " \"$0\" $(grep flags /proc/$$/fdinfo/3) > '" + report.getFullPathName() + "'\n";
        ASSERT_TRUE (file.replaceWithText (script, false, false, "\n") && file.setExecutePermission (true));
    };

    writeScript (program, "opened");
    const auto descriptor = ::open (program.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (descriptor, 0);

    // Replaced under its name, as a swap would do, after it was opened.
    const auto swapped = root.folder.getChildFile ("swapped");
    writeScript (swapped, "swapped");
    ASSERT_TRUE (swapped.moveFileTo (program));

    const auto processId = ProgramLauncher::startOpenFile (descriptor, { program.getFullPathName() });
    ::close (descriptor);
    ASSERT_NE (processId, ProgramLauncher::notStarted);
    EXPECT_EQ (ProgramLauncher::waitForExit (processId), 0);

    const auto words = juce::StringArray::fromTokens (report.loadFileAsString().trim(), " \t", "");
    ASSERT_EQ (words.size(), 4) << report.loadFileAsString();
    EXPECT_EQ (words[0], "opened");
    EXPECT_EQ (words[1], "/proc/self/fd/3") << "a script learns the path its interpreter read it from";
    EXPECT_EQ ((int) (words[3].getLastCharacter() - '0') & O_ACCMODE, O_RDONLY) << report.loadFileAsString();

    EXPECT_EQ (ProgramLauncher::startOpenFile (-1, { program.getFullPathName() }), ProgramLauncher::notStarted);
}
} // namespace qln
