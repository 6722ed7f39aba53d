#pragma once

#include <cstdint>
#include <vector>

/** Test signal generators. Every generator is deterministic: same arguments, same samples. */
namespace qln::test::signals
{
/** A sine of amplitude `amplitude` (linear) at `frequencyHz`, `seconds` long. */
std::vector<double> sine (double sampleRate, double frequencyHz, double amplitude, double seconds);

/** A sine that is on for `onSeconds`, then silent for `offSeconds`, repeated for `seconds`. */
std::vector<double> gatedSine (
    double sampleRate, double frequencyHz, double amplitude, double onSeconds, double offSeconds, double seconds);

/** Uniform white noise in [-amplitude, amplitude] from a fixed seed. */
std::vector<double> noise (double sampleRate, double amplitude, double seconds, std::uint32_t seed = 1);

/** Linear gain for a level in dB (test-side twin of the engine's conversion, kept separate on purpose). */
double dbToGain (double db);
} // namespace qln::test::signals
