#pragma once

#include "editor/SpectrumAnalyser.h"

namespace qln
{
class QlnProcessor;

/** The editor's spectrum step (every second frame): prepares `analyser` again when the processor's ring
    runs at another rate, copies the newest N samples of the ring into its input (oldest first; samples
    never written read as zero), and processes it with `elapsedSeconds` since the previous step. New data
    is there when the ring's write count moved since the previous step.

    This is the one place the editor reads the processor's spectrum ring. The audio thread writes the
    ring while it is copied, without a lock: a sample overwritten meanwhile lands in this frame's
    analysis, never as a torn value. A sample that is not finite counts as silence, so one bad input
    sample cannot stick in the display's smoothing for good. Message thread; allocates only when it
    prepares. Returns whether there was new data. */
bool feedSpectrumAnalyser (SpectrumAnalyser& analyser, const QlnProcessor& processor, double elapsedSeconds);
} // namespace qln
