/*
 * Times the loudness detector on one second of stereo noise or silence per iteration. Every
 * interleaved frame goes through process, then step runs once per second of audio, and the
 * iterations are reported as seconds of audio.
 */
#include "engine/LoudnessDetector.h"

#include "StereoSecond.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = qln::bench::stereoSecondRate;

void runDetector (benchmark::State& state, double amplitude)
{
    const auto audio = qln::bench::stereoSecondOfNoise (amplitude);

    qln::LoudnessDetector detector;
    detector.prepare (sampleRate);

    for (auto _ : state)
    {
        for (size_t i = 0; i < audio.size(); i += 2)
            benchmark::DoNotOptimize (detector.process (&audio[i], 2));
        benchmark::DoNotOptimize (detector.step().shortLoudness);
    }

    qln::bench::countStereoSeconds (state);
}

void LoudnessDetectorStereoNoise (benchmark::State& state) { runDetector (state, 0.5); }
void LoudnessDetectorStereoSilence (benchmark::State& state) { runDetector (state, 0.0); } // denormal check
} // namespace

BENCHMARK (LoudnessDetectorStereoNoise)->Unit (benchmark::kMillisecond);
BENCHMARK (LoudnessDetectorStereoSilence)->Unit (benchmark::kMillisecond);
