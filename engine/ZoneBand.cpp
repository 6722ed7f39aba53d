#include "engine/ZoneBand.h"

#include <algorithm>
#include <cmath>

namespace qln
{
namespace
{
// The Q puts the edges where the squared detuning x^2 of the band-pass (see responseDb) is -3 dB,
// that is x = 10^-0.15: there the hold-back is 1 / (1 + 10^-0.3), about two thirds of its full depth.
// (A constant, not a global computed at start-up, so a ZoneBand built during static initialisation
// elsewhere never sees it unset.)
constexpr double edgeDetuningDb = -3.0;
constexpr double minEdgeSpread = 1.0e-6;

constexpr double minWidthOctaves = 1.0 / 3.0, maxWidthOctaves = 2.0;
constexpr double powerFloor = 1.0e-24; // before a logarithm: -240 dB
} // namespace

ZoneBand::ZoneBand() noexcept
    : ZoneBand (restLowHz, restHighHz)
{
}

ZoneBand::ZoneBand (double lowHz, double highHz) noexcept
    : low (lowHz)
    , high (highHz)
    , centre (std::sqrt (lowHz * highHz))
{
    const double e = std::sqrt (highHz / lowHz);
    q = std::pow (10.0, edgeDetuningDb / 20.0) / std::max (e - 1.0 / e, minEdgeSpread);
}

double ZoneBand::responseDb (double amountDb, double frequencyHz) const noexcept
{
    if (! (amountDb > 0.0) || ! (frequencyHz > 0.0))
        return 0.0;

    // One minus a band-pass power response of depth (1 - p): the hold-back of an amount in dB.
    const double r = frequencyHz / centre;
    const double x = (r - 1.0 / r) * q;
    const double p = std::pow (10.0, -amountDb / 10.0);
    return 10.0 * std::log10 (std::max (1.0 - (1.0 - p) / (x * x + 1.0), powerFloor));
}

ZoneBand makeZoneBand (double lowHz, double highHz) noexcept
{
    // A NaN would slip through every clamp below and end up in the engine's filter states for good.
    const double a = std::isnan (lowHz) ? ZoneBand::restLowHz : lowHz;
    const double b = std::isnan (highHz) ? ZoneBand::restHighHz : highHz;

    const double lo = std::clamp (std::min (a, b), minZoneLowHz, maxZoneLowHz);
    const double hi = std::clamp (std::max (a, b), minZoneHighHz, maxZoneHighHz);

    const double centre = std::sqrt (lo * hi);
    const double halfWidth = std::clamp (std::log2 (hi / lo), minWidthOctaves, maxWidthOctaves) / 2.0;
    return { centre * std::exp2 (-halfWidth), centre * std::exp2 (halfWidth) };
}
} // namespace qln
