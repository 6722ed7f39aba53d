#include "engine/EngineSettings.h"

#include <algorithm>
#include <cmath>

namespace qln
{
namespace
{
constexpr double slowestRiderSeconds = 2.0; // speed 0
constexpr double riderTimeRatio = 0.15;     // fastest over slowest: 0.3 s at speed 1
} // namespace

double riderTimeConstantSeconds (double speed) noexcept
{
    return slowestRiderSeconds * std::pow (riderTimeRatio, std::clamp (speed, 0.0, 1.0));
}

double speedForRiderTimeConstant (double seconds) noexcept
{
    if (! (seconds > 0.0))
        return 0.0;

    return std::clamp (std::log (seconds / slowestRiderSeconds) / std::log (riderTimeRatio), 0.0, 1.0);
}

double EngineSettings::referenceLevel() const noexcept
{
    // Pre-Comp aims the level 4/3 of the wanted gain reduction above the compressor's threshold.
    if (mode)
        return std::clamp (compThreshold + 4.0 / 3.0 * compTargetGR, -60.0, 0.0);

    return std::clamp (target, minTargetLufs, maxTargetLufs);
}
} // namespace qln
