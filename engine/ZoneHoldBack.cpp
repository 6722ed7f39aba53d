#include "engine/ZoneHoldBack.h"

#include "engine/GainMath.h"

#include <algorithm>
#include <cmath>

namespace qln
{
namespace
{
constexpr double defaultSampleRate = 44100.0, defaultControlRate = 1000.0;
constexpr double amountSeconds = 0.01;                    // sample rate
constexpr double glideSeconds = 0.02, shareSeconds = 0.3; // control rate

// The edges snap to the target this close, in the log domain. The compensation is a short fixed-point
// iteration, limited to 3 dB.
constexpr double snapLog = 1.0e-5;
constexpr int compensationIterations = 4;
constexpr double minPowerRatio = 1.0e-6;
constexpr double maxCompensationDb = 3.0;
} // namespace

void ZoneHoldBack::prepare (double sampleRate, double controlRate) noexcept
{
    const double rate = gainmath::usableRate (sampleRate, defaultSampleRate);
    const double stepRate = gainmath::usableRate (controlRate, defaultControlRate);
    smoothing = gainmath::onePoleCoefficient (amountSeconds, rate);
    zoneGlide = gainmath::onePoleCoefficient (glideSeconds, stepRate);
    zoneShareSmoothing = gainmath::onePoleCoefficient (shareSeconds, stepRate);
    reset();
}

void ZoneHoldBack::reset() noexcept
{
    zoneCurrent = zoneTarget;
    zoneFilters.reset();
    zoneAmount = zoneAmountTarget;
    zoneHoldBackDb = zoneShareSmoothed = zoneLift = 0.0;
}

void ZoneHoldBack::setBand (double lowHz, double highHz) noexcept { zoneTarget = makeZoneBand (lowHz, highHz); }

void ZoneHoldBack::setAmount (double amount) noexcept
{
    zoneAmountTarget = std::isfinite (amount) ? std::clamp (amount, 0.0, 1.0) : 0.0;
}

bool ZoneHoldBack::glide() noexcept
{
    if (zoneCurrent.low == zoneTarget.low && zoneCurrent.high == zoneTarget.high)
        return false;

    // The edges glide in the log domain instead of jumping to new settings.
    auto glideEdge = [this] (double from, double to)
    {
        const double target = std::log (to);
        const double t = std::log (from) + (target - std::log (from)) * zoneGlide;
        return std::abs (t - target) < snapLog ? to : std::exp (t);
    };
    const double low = glideEdge (zoneCurrent.low, zoneTarget.low);
    const double high = glideEdge (zoneCurrent.high, zoneTarget.high);
    zoneCurrent = (low == zoneTarget.low && high == zoneTarget.high) ? zoneTarget : ZoneBand (low, high);
    return true;
}

double ZoneHoldBack::controlStep (double voiceActivity, double zoneShare, double gainDb) noexcept
{
    zoneShareSmoothed += voiceActivity * zoneShareSmoothing * (zoneShare - zoneShareSmoothed);

    // The zone is lifted less, so the whole would fall short of the target: lift the rest a little more
    // so that the overall loudness still arrives.
    double g = gainDb;
    if (zoneAmount > 0.0 && g > 0.0 && zoneShareSmoothed > 0.0)
    {
        const double g0 = g;
        const double amount = std::clamp (zoneAmount, 0.0, 1.0);
        const double share = std::clamp (zoneShareSmoothed, 0.0, 1.0);
        for (int k = 0; k < compensationIterations; ++k)
        {
            double v = std::pow (10.0, -amount * g / 10.0);
            v = std::max (1.0 - (1.0 - v) * share, minPowerRatio);
            g = g0 - 10.0 * std::log10 (v);
        }
        g = std::min (g, g0 + maxCompensationDb);
    }
    return g;
}

double ZoneHoldBack::updateHoldBack() noexcept
{
    zoneHoldBackDb = zoneLift > 0.0 ? gainmath::gainToDb (zoneLift) * zoneAmount : 0.0;
    return zoneHoldBackDb;
}
} // namespace qln
