#pragma once

#include <juce_core/juce_core.h>

namespace qln::setup
{
/** One setup at a time: an exclusive lock on a file in the machine's state folder, taken without
    waiting and held for the object's lifetime.

    Two setups working at once would interleave their copies and their records. The lock file exists
    only while a setup holds it: the holder removes it when it lets go, and a setup that finds the file
    replaced after it locked it tries again, so a removed file is never mistaken for a held lock. A link
    in the lock file's place is refused, never followed. The state folder is made (0755) when missing and
    removed on letting go when it is then empty. Any thread. */
class SetupLock
{
public:
    explicit SetupLock (const juce::File& lockFile);
    ~SetupLock();

    /** False when another setup holds the lock, or the lock file could not be made. */
    bool isHeld() const noexcept { return handle >= 0; }

    /** True only when another setup holds the lock: a lock file that cannot be made says nothing about
        other setups. */
    bool isBusy() const noexcept { return busy; }

    /** Why no operation may run: empty while the lock is held; the other setup's message when one holds
        it; else what kept the lock file from being made (a link in its place, a state folder that
        cannot be written). An operation never runs without the lock. */
    juce::String refusal() const;

private:
    juce::File file;
    int handle = -1;
    bool busy = false;
    int error = 0;

    JUCE_DECLARE_NON_COPYABLE (SetupLock)
};
} // namespace qln::setup
