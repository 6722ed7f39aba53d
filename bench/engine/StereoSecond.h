#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

// The unit the engine's stage benchmarks work in: one second of interleaved stereo per iteration.
namespace qln::bench
{
inline constexpr double stereoSecondRate = 44100.0;

/** One second of interleaved stereo at stereoSecondRate: uniform noise in +-amplitude, the same on every
    run (0 gives silence, for the denormal checks). */
inline std::vector<double> stereoSecondOfNoise (double amplitude)
{
    std::vector<double> audio ((size_t) stereoSecondRate * 2);
    std::mt19937 generator (7);
    std::uniform_real_distribution<double> noise (-amplitude, amplitude);
    for (auto& x : audio)
        x = noise (generator);
    return audio;
}

/** Reports the iterations as seconds of audio: items are stereo frames, and the "realtime" counter is
    seconds of audio per second of processing, the multiple of real time on one core. */
inline void countStereoSeconds (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * (int64_t) stereoSecondRate);
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace qln::bench
