#pragma once

#include "update/UpdateManager.h"

#include <tuple>

namespace qln::test
{
/** What the tests set or read inside an UpdateManager that only its jobs, the network or the editor's
    named calls otherwise reach: a progress value to paint, an offered version without a manifest, the
    flags of the message thread, and shorter network limits so that a deadline test takes seconds. */
struct UpdateManagerProbe
{
    static void setProgress (UpdateManager& manager, double progress) { manager.progress = progress; }

    static void setOfferedVersion (UpdateManager& manager, const juce::String& version)
    {
        const juce::ScopedLock held (manager.lock);
        manager.latest.version = version;
    }

    static bool isCancelRequested (const UpdateManager& manager) { return manager.cancelRequested.load(); }

    static bool hasCheckedAutomatically (const UpdateManager& manager) { return manager.autoCheckDone; }
    static void markCheckedAutomatically (UpdateManager& manager) { manager.autoCheckDone = true; }

    static bool isResultShown (const UpdateManager& manager) { return manager.resultShown; }
    static void forgetShownResult (UpdateManager& manager) { manager.resultShown = false; }

    /** The limits the next check or download gets; -1 keeps a value. */
    static void setTiming (
        UpdateManager& manager, int manifestConnectionMs, int manifestDeadlineMs, int installerConnectionMs = -1)
    {
        auto& timing = manager.timing;
        timing.manifestConnectionMs = manifestConnectionMs >= 0 ? manifestConnectionMs : timing.manifestConnectionMs;
        timing.manifestDeadlineMs = manifestDeadlineMs >= 0 ? manifestDeadlineMs : timing.manifestDeadlineMs;
        timing.installerConnectionMs =
            installerConnectionMs >= 0 ? installerConnectionMs : timing.installerConnectionMs;
    }

    /** The limits as they stand: the built-in values unless setTiming changed them. */
    static std::tuple<int, int, int> timingOf (const UpdateManager& manager)
    {
        return { manager.timing.manifestConnectionMs, manager.timing.manifestDeadlineMs,
            manager.timing.installerConnectionMs };
    }
};
} // namespace qln::test
