#pragma once

#include <juce_core/juce_core.h>

#include <ctime>

namespace qln
{
/** A file's modification time to the millisecond, on this platform.

    The framework reads and sets file times in whole seconds here; the setup's unchanged test compares
    times to within 2000 ms and must see a difference of 2001 ms, so it reads and writes them through
    this instead. Symbolic links are followed, as the framework's own calls follow them. Any thread. */
class FileTimes
{
public:
    /** Milliseconds since 1970 (UTC), rounded down; 0 when the file's attributes cannot be read. */
    static juce::int64 modificationMs (const juce::File& file);

    /** Sets the modification time, leaving the access time as it is. Returns false when it cannot. */
    static bool setModificationMs (const juce::File& file, juce::int64 millisecondsSince1970);

    /** A time as the system gives it (a stat's st_mtim) in milliseconds since 1970, rounded down. */
    static juce::int64 toMs (const struct timespec& time) noexcept;

    /** Milliseconds since 1970 as the system takes a time (futimens, utimensat); times before 1970 are
        rounded down like those after it. */
    static struct timespec fromMs (juce::int64 millisecondsSince1970) noexcept;
};
} // namespace qln
