/*
 * Measures how even the phrases on the scope are: the visible, processed frames are cut into
 * overlapping windows, windows with too little voice are dropped, and each kept window's input and
 * output loudness is power-averaged; the medians, near-median counts and 10 to 90 % spreads then
 * come from those two lists.
 */
#include "editor/ScopeLoudnessStats.h"

#include <algorithm>
#include <cmath>

namespace qln::ui
{
namespace
{
constexpr double windowSeconds = 0.4, hopSeconds = 0.2;
constexpr double minimumVoicedShare = 0.6; // a window with less voice says nothing about phrase levels
constexpr double nearMedianDb = 1.5;
constexpr double energyFloor = 1.0e-20; // -200 dB: keeps the logarithm finite
constexpr double lowPercentile = 0.1, highPercentile = 0.9;

/** lround (seconds / secondsPerFrame), at least 1; a frame length of 0 or NaN would make it undefined,
    and beyond the trace length a longer window changes nothing. */
int framesFor (double seconds, double secondsPerFrame, int numFrames)
{
    // At 0.1 s per frame a 0.4 s window is 4 frames; a NaN quotient fails the test below and gives
    // 1.
    const auto frames = std::round (seconds / secondsPerFrame);
    if (! (frames >= 1.0))
        return 1;
    // The cap keeps the int cast in range; such a window is longer than the trace, so the caller
    // takes no window.
    return (int) std::min (frames, (double) numFrames + 1.0);
}

double windowLoudness (const std::vector<float>& trace, int start, int length)
{
    double sum = 0.0;
    for (int i = start; i < start + length; ++i)
        sum += std::pow (10.0, 0.1 * (double) trace[(std::size_t) i]);
    return 10.0 * std::log10 (std::max (sum / (double) length, energyFloor));
}

int countNear (const std::vector<double>& windows, double median)
{
    return (int) std::count_if (
        windows.begin(), windows.end(), [median] (double w) { return std::abs (w - median) <= nearMedianDb; });
}
} // namespace

ScopeLoudnessStats makeScopeLoudnessStats (const ScopeData& data)
{
    ScopeLoudnessStats stats;

    // The shortest of the three traces bounds every index read below.
    const auto frames =
        (int) std::min ({ data.inputBlockLoudness.size(), data.outputBlockLoudness.size(), data.belowFloor.size() });
    const auto end = std::min (data.processedLength, frames);
    // A visibleFrames below 1 measures the whole trace.
    const auto start = data.visibleFrames >= 1 ? std::max (0, frames - data.visibleFrames) : 0;
    const auto w = framesFor (windowSeconds, data.secondsPerFrame, frames);
    const auto h = framesFor (hopSeconds, data.secondsPerFrame, frames);

    // A window is taken only when it ends at or before end; with start at or past end none is.
    for (auto s = start; s + w <= end; s += h)
    {
        const auto voiced =
            std::count (data.belowFloor.begin() + s, data.belowFloor.begin() + s + w, std::uint8_t { 0 });
        // With w = 4 the threshold is 2.4, so at least 3 of the 4 frames must be voiced
        // (belowFloor 0).
        if ((double) voiced < minimumVoicedShare * w)
            continue;
        stats.inputWindows.push_back (windowLoudness (data.inputBlockLoudness, s, w));
        stats.outputWindows.push_back (windowLoudness (data.outputBlockLoudness, s, w));
    }

    stats.windowCount = (int) stats.inputWindows.size();
    // Without windows the medians stay at −120 and the counts and spreads at 0.
    if (stats.windowCount == 0)
        return stats;

    stats.inputMedian = percentile (stats.inputWindows, 0.5);
    stats.outputMedian = percentile (stats.outputWindows, 0.5);
    stats.inputNearMedian = countNear (stats.inputWindows, stats.inputMedian);
    stats.outputNearMedian = countNear (stats.outputWindows, stats.outputMedian);
    stats.inputSpread =
        percentile (stats.inputWindows, highPercentile) - percentile (stats.inputWindows, lowPercentile);
    stats.outputSpread =
        percentile (stats.outputWindows, highPercentile) - percentile (stats.outputWindows, lowPercentile);
    return stats;
}
} // namespace qln::ui
