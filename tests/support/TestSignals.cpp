/*
 * Builds deterministic test signals as sample vectors: a sine, a sine switched on and off in a
 * fixed rhythm (the sine with its off-time samples zeroed), and seeded uniform noise.
 */
#include "support/TestSignals.h"

#include <cmath>
#include <numbers>
#include <random>

namespace qln::test::signals
{
std::vector<double> sine (double sampleRate, double frequencyHz, double amplitude, double seconds)
{
    // Length is rate times duration, rounded: 48000 Hz for 8 s gives 384000 samples.
    std::vector<double> out ((size_t) std::lround (sampleRate * seconds));
    const auto phaseStep = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = amplitude * std::sin (phaseStep * (double) i);
    return out;
}

std::vector<double> gatedSine (
    double sampleRate, double frequencyHz, double amplitude, double onSeconds, double offSeconds, double seconds)
{
    auto out = sine (sampleRate, frequencyHz, amplitude, seconds);
    const auto period = onSeconds + offSeconds;
    // Position inside the current on-off cycle: with 0.5 s on and 0.25 s off, a sample at 0.6 s
    // falls in the off part and is zeroed.
    for (size_t i = 0; i < out.size(); ++i)
        if (std::fmod ((double) i / sampleRate, period) >= onSeconds)
            out[i] = 0.0;
    return out;
}

std::vector<double> noise (double sampleRate, double amplitude, double seconds, std::uint32_t seed)
{
    std::vector<double> out ((size_t) std::lround (sampleRate * seconds));
    // A fixed seed gives the same samples for the same arguments.
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-amplitude, amplitude);
    for (auto& x : out)
        x = distribution (generator);
    return out;
}

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }
} // namespace qln::test::signals
