#pragma once

#include <algorithm>
#include <cmath>

/** Small conversions shared by the gain computers and the engine. Plain arithmetic, real-time safe. */
namespace qln::gainmath
{
inline constexpr double lufsOffset = -0.691;   // ITU-R BS.1770: LUFS = -0.691 + 10 log10 (mean square)
inline constexpr double energyFloor = 1.0e-24; // energies are floored here before a logarithm (-240 dB)
inline constexpr double gainFloor = 1.0e-12;   // linear gains are floored here before a logarithm
inline constexpr double restDb = -120.0;       // "nothing measured"

/** A sample magnitude beyond any real signal. Samples are clamped to it where they enter a recursion, so
    squared energies and their sums stay finite and no filter state can turn into infinity or NaN. */
inline constexpr double maxSampleMagnitude = 1.0e12;

/** A sample as the engine's blocks take it: NaN and infinity count as silence, the rest is clamped to
    +-maxSampleMagnitude. */
inline double sanitisedSample (double x) noexcept
{
    return std::isfinite (x) ? std::clamp (x, -maxSampleMagnitude, maxSampleMagnitude) : 0.0;
}

/** The highest sample rate the engine runs at, Hz. Its delay lines, the capture and the analyser are
    sized from the rate; above this (a host may announce any double) they would need gigabytes, and
    sample counts derived from the rate would no longer fit an int. */
inline constexpr double maxSampleRate = 768000.0;

/** True for a rate the engine can run at: above 0 and at most maxSampleRate (false for NaN). */
inline bool isUsableRate (double rate) noexcept { return rate > 0.0 && rate <= maxSampleRate; }

/** A rate from outside (a host's, or a derived control rate): itself when isUsableRate, else `fallback`,
    so no coefficient is ever computed from zero, a negative or a non-finite rate, and nothing is sized
    for a rate beyond maxSampleRate. */
inline double usableRate (double rate, double fallback) noexcept { return isUsableRate (rate) ? rate : fallback; }

/** Per-step share of a one-pole smoother with time constant `seconds` at `rate` steps per second:
    1 - exp (-1 / (rate x seconds)). A step then covers 1 - 1/e of the distance in `seconds`. */
inline double onePoleCoefficient (double seconds, double rate) noexcept
{
    return 1.0 - std::exp (-1.0 / (rate * seconds));
}

/** Like onePoleCoefficient, but a time of zero or less means no smoothing (share 1). */
inline double onePoleCoefficientOrInstant (double seconds, double rate) noexcept
{
    return seconds <= 0.0 ? 1.0 : onePoleCoefficient (seconds, rate);
}

inline double dbToGain (double db) noexcept { return std::pow (10.0, db / 20.0); }
inline double gainToDb (double gain) noexcept { return 20.0 * std::log10 (std::max (gain, gainFloor)); }
inline double energyToDb (double energy) noexcept { return 10.0 * std::log10 (std::max (energy, energyFloor)); }
inline double energyToLoudness (double energy) noexcept { return energyToDb (energy) + lufsOffset; }
} // namespace qln::gainmath
