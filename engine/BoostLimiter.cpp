/*
 * Limits boost gain so that gain times the tracked peak stays near a ceiling. limit measures how
 * many dB g times peakFollower would exceed the ceiling through a 2 dB soft knee. It smooths that
 * excess with a 0.2 ms attack and a 50 ms release, then cuts g by it, never below unity. prepare
 * derives the two coefficients from the sample rate and resets the state. setCeiling moves the
 * ceiling and keeps the knee point 2 dB below it.
 */
#include "engine/BoostLimiter.h"

#include "engine/GainMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qln
{
namespace
{
constexpr double defaultSampleRate = 44100.0;
constexpr double attackSeconds = 0.0002, releaseSeconds = 0.05;
constexpr double kneeDb = 2.0;      // the soft knee, either side of the ceiling
constexpr double activeDb = 1.0e-9; // a smaller reduction counts as none
} // namespace

void BoostLimiter::prepare (double sampleRate) noexcept
{
    const double rate = gainmath::usableRate (sampleRate, defaultSampleRate);
    limiterAttack = gainmath::onePoleCoefficient (attackSeconds, rate);
    limiterRelease = gainmath::onePoleCoefficient (releaseSeconds, rate);
    reset();
}

void BoostLimiter::reset() noexcept { limiterDb = appliedLimiterDb = 0.0; }

void BoostLimiter::setCeiling (double ceilingGain) noexcept
{
    if (! std::isfinite (ceilingGain))
        return;
    boostCeiling = ceilingGain;
    boostKnee = gainmath::dbToGain (-kneeDb) * boostCeiling;
}

double BoostLimiter::limit (double g, double peakFollower) noexcept
{
    appliedLimiterDb = 0.0;

    double excess = 0.0;
    double gainDbNow = std::numeric_limits<double>::quiet_NaN(); // 20 log10 (g), once it is needed
    // Only boost gains are examined, and only once g times the peak passes the knee point 2 dB
    // under the ceiling.
    if (enabled && g > 1.0 && boostKnee < g * peakFollower)
    {
        const double headroomDb = gainmath::gainToDb (boostCeiling / peakFollower);
        gainDbNow = gainmath::gainToDb (g);
        // Example: ceiling 1 and peak 0.5 give headroom +6.02 dB, and g = 4 (+12.04 dB) gives e =
        // 6.02, above the knee, so the excess is 6.02 dB.
        const double e = gainDbNow - std::max (headroomDb, 0.0);
        if (e <= -kneeDb)
            excess = 0.0;
        else if (e < kneeDb)
            excess = (e + kneeDb) * (e + kneeDb) / (4.0 * kneeDb);
        else
            excess = e;
    }

    limiterDb += (excess > limiterDb ? limiterAttack : limiterRelease) * (excess - limiterDb);
    // The floor keeps the smoothed cut from lagging more than the knee width below the target, so
    // a sudden overshoot is caught at once.
    limiterDb = std::max (limiterDb, excess - kneeDb);
    if (limiterDb >= activeDb && g > 1.0)
    {
        if (std::isnan (gainDbNow))
            gainDbNow = gainmath::gainToDb (g);
        // Capping the cut at g's own boost in dB keeps the result from ever dropping below a gain
        // of 1.
        appliedLimiterDb = std::min (limiterDb, gainDbNow);
        g *= gainmath::dbToGain (-appliedLimiterDb);
    }
    // Residues below 1e-9 dB snap to 0, so the release ends in an exact zero.
    if (limiterDb < activeDb)
        limiterDb = 0.0;
    return g;
}
} // namespace qln
