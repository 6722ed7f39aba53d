#pragma once

#include "engine/ScopeData.h"

#include <vector>

namespace qln::ui
{
/** How even the phrases on the scope are: the loudness of 0.4 s windows (every 0.2 s) that are mostly
    voice, before and after the engine, their medians, how many lie within 1.5 dB of the median and the
    spread between their 10th and 90th percentiles. */
struct ScopeLoudnessStats
{
    int windowCount = 0;
    int inputNearMedian = 0;
    int outputNearMedian = 0;
    double inputSpread = 0.0;    // dB
    double outputSpread = 0.0;   // dB
    double inputMedian = -120.0; // LUFS; -120 without windows
    double outputMedian = -120.0;
    std::vector<double> inputWindows; // LUFS, one per window taken
    std::vector<double> outputWindows;
};

/** The statistics of the processed, visible frames of `data`. A window counts when at least 60 % of
    its frames lie above Floor; with no window every figure keeps its empty value. Pure; allocates
    (message thread). */
ScopeLoudnessStats makeScopeLoudnessStats (const ScopeData& data);
} // namespace qln::ui
