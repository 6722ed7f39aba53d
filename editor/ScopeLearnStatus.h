#pragma once

#include <juce_core/juce_core.h>

namespace qln::ui
{
/** What the scope shows of LEARN: the progress while it listens, and its last report. The editor
    writes it into the ScopeView on every full frame. */
struct ScopeLearnStatus
{
    bool active = false; // LEARN is listening
    double elapsedSeconds = 0.0;
    double voicedSeconds = 0.0;
    double goalSeconds = 30.0; // the progress bar is full here
    juce::String message;      // the last LEARN report; "before -> after" shows on two lines
};
} // namespace qln::ui
