#pragma once

#include "platform/ProgramLauncher.h"

#include <juce_core/juce_core.h>

#include <csignal>

namespace qln::test
{
/** The test host running as a child process until the object goes: `program` (a copy of the host, or
    the host itself) started with a marker file and, when given, a module to load first. */
class RunningHost
{
public:
    RunningHost (const juce::File& program, const juce::File& marker, const juce::File& module = {})
    {
        juce::StringArray command { program.getFullPathName(), marker.getFullPathName() };
        if (module != juce::File())
            command.add (module.getFullPathName());

        processId = ProgramLauncher::start (command);

        // The marker appears once the module is loaded; a generous limit for a loaded CI machine.
        constexpr int pollMs = 10, limitMs = 20000;
        for (int waitedMs = 0; processId != ProgramLauncher::notStarted && ! marker.exists() && waitedMs < limitMs;
             waitedMs += pollMs)
            juce::Thread::sleep (pollMs);

        ready = marker.exists();
    }

    ~RunningHost() { stop(); }

    RunningHost (const RunningHost&) = delete;
    RunningHost& operator= (const RunningHost&) = delete;

    void stop()
    {
        if (processId == ProgramLauncher::notStarted)
            return;

        ::kill (processId, SIGKILL);
        ProgramLauncher::waitForExit (processId);
        processId = ProgramLauncher::notStarted;
    }

    bool ready = false;

private:
    int processId = ProgramLauncher::notStarted;
};
} // namespace qln::test
