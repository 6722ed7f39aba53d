/*
 * Times the character stage on one second of stereo noise or silence per iteration, with the tube
 * type at half amount, once with oversampling and once without. runStage prepares the stage,
 * applies the settings and resets it, then feeds it one interleaved stereo frame at a time and
 * reports the iterations as seconds of audio.
 */
#include "engine/CharacterStage.h"
#include "engine/Saturation.h"

#include "StereoSecond.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr double sampleRate = qln::bench::stereoSecondRate;
constexpr double amount = 0.5;

// Both saturation paths run in either mode (so the mode can switch without a transient); the modes
// differ only in which one is heard and in the dry delay.
void runStage (benchmark::State& state, bool oversampling, double amplitude)
{
    // The seed is fixed, so every run gets the same noise; an amplitude of 0 gives all zeros.
    const auto audio = qln::bench::stereoSecondOfNoise (amplitude);

    qln::CharacterStage stage;
    stage.prepare (sampleRate);
    stage.setType (qln::characterType::tube);
    stage.setAmount (amount);
    stage.setOversampling (oversampling);
    stage.reset();

    // A two-value buffer reused for every frame: the 88,200 interleaved values make 44,100 process
    // calls per iteration, and each call works on the frame in place.
    std::vector<double> frame (2);
    for (auto _ : state)
    {
        for (size_t i = 0; i < audio.size(); i += 2)
        {
            frame[0] = audio[i];
            frame[1] = audio[i + 1];
            stage.process (frame.data(), 2);
            // Keeping each frame's result observable stops the compiler from dropping calls whose
            // output is otherwise never read.
            benchmark::DoNotOptimize (frame.data());
        }
        benchmark::ClobberMemory();
    }

    qln::bench::countStereoSeconds (state);
}

void CharacterStageOversampledNoise (benchmark::State& state) { runStage (state, true, 0.5); }
void CharacterStageAntiAliasedNoise (benchmark::State& state) { runStage (state, false, 0.5); }
void CharacterStageOversampledSilence (benchmark::State& state) { runStage (state, true, 0.0); } // denormal check
void CharacterStageAntiAliasedSilence (benchmark::State& state) { runStage (state, false, 0.0); }
} // namespace

BENCHMARK (CharacterStageOversampledNoise)->Unit (benchmark::kMillisecond);
BENCHMARK (CharacterStageAntiAliasedNoise)->Unit (benchmark::kMillisecond);
BENCHMARK (CharacterStageOversampledSilence)->Unit (benchmark::kMillisecond);
BENCHMARK (CharacterStageAntiAliasedSilence)->Unit (benchmark::kMillisecond);
