/*
 * Times the leveler engine on two seconds of synthetic stereo speech at 44.1 kHz, fed in
 * host-sized blocks. The cases are default settings, 64-sample blocks, silence, and one each with
 * character, zone or low latency turned on. speech builds the signal once. Before every iteration,
 * runEngine restores a fresh copy with the clock paused, so each pass starts from the same input
 * whatever the last pass wrote into the buffers. It then reports samples and a multiple of real
 * time.
 */
#include "engine/LevelerEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int hostBlockSize = 512;
constexpr double seconds = 2.0;

/** Two seconds of stereo "speech": a 140 Hz buzz in phrases at changing levels with a syllable rhythm,
    pauses between them, and a quiet noise floor, so that every branch of the engine (voiced, pause,
    floor duck, ramps) takes its real share of the time. */
std::vector<std::vector<float>> speech (double amplitude)
{
    // 44,100 × 2 gives 88,200 samples per channel.
    const auto length = (size_t) (sampleRate * seconds);
    std::vector<std::vector<float>> audio (2, std::vector<float> (length));
    std::mt19937 generator (11);
    std::uniform_real_distribution<double> noise (-1.0e-4, 1.0e-4);
    const double levels[] = { 1.0, 0.1, 0.4, 0.05 };
    for (size_t i = 0; i < length; ++i)
    {
        const double t = (double) i / sampleRate;
        double voice = 0.0;
        // 28 harmonics of 140 Hz at 1/h amplitude; the highest, 3,920 Hz, stays far below Nyquist.
        for (int h = 1; h <= 28; ++h)
            voice += std::sin (2.0 * std::numbers::pi * 140.0 * h * t) / h;
        // Each 0.5 s phrase is voiced for 0.38 s and silent for 0.12 s; for example, t = 1.2 s is
        // phrase 2, 0.2 s in, so it sounds at level 0.4.
        const int phrase = (int) (t / 0.5);
        const bool on = std::fmod (t, 0.5) < 0.38;
        // A 5 Hz syllable envelope swinging between 0.2 and 1.0.
        const double syllable = 0.6 + 0.4 * std::sin (2.0 * std::numbers::pi * 5.0 * t);
        const double x = on ? voice * syllable * levels[phrase % 4] * 0.3 : 0.0;
        // amplitude scales the noise too, so 0 gives exact silence.
        audio[0][i] = (float) (amplitude * (x + noise (generator)));
        // The right channel takes 0.8 of the voice and its own noise draws, so the channels
        // differ.
        audio[1][i] = (float) (amplitude * (0.8 * x + noise (generator)));
    }
    return audio;
}

// The "realtime" counter is seconds of audio per second of processing: the multiple of real time on one core.
void runEngine (benchmark::State& state, qln::EngineSettings settings, double amplitude, int blockSize = hostBlockSize)
{
    auto engine = std::make_unique<qln::LevelerEngine>();
    engine->setSettings (settings);
    engine->prepare (sampleRate);
    const auto source = speech (amplitude);
    auto audio = source;

    for (auto _ : state)
    {
        state.PauseTiming();
        // Restores the untouched source outside the timing.
        audio = source;
        state.ResumeTiming();
        for (size_t start = 0; start < audio[0].size(); start += blockSize)
        {
            float* channels[] = { audio[0].data() + start, audio[1].data() + start };
            // 88,200 is not a multiple of the block: with 512 the last block is 88,200 − 172 × 512
            // = 136 samples, and with 64 it is 8.
            const int n = (int) std::min<size_t> (blockSize, audio[0].size() - start);
            engine->process (channels, 2, n);
        }
        benchmark::DoNotOptimize (audio[0].data());
        benchmark::ClobberMemory();
    }

    // Items are samples per channel, 88,200 per iteration.
    state.SetItemsProcessed (state.iterations() * (int64_t) audio[0].size());
    // kIsRate divides by elapsed time, so 2 s of audio per iteration becomes seconds of audio per
    // second.
    state.counters["realtime"] =
        benchmark::Counter ((double) state.iterations() * seconds, benchmark::Counter::kIsRate);
}

// Starts from default settings and applies one change; the captureless lambdas below convert to
// this function pointer.
qln::EngineSettings with (void (*change) (qln::EngineSettings&))
{
    qln::EngineSettings s;
    change (s);
    return s;
}

void LevelerEngineDefault (benchmark::State& state) { runEngine (state, {}, 1.0); }
void LevelerEngineDefault64 (benchmark::State& state) { runEngine (state, {}, 1.0, 64); } // small host blocks
void LevelerEngineSilence (benchmark::State& state) { runEngine (state, {}, 0.0); }       // denormal check
void LevelerEngineCharacter (benchmark::State& state)
{
    runEngine (state, with ([] (qln::EngineSettings& s) { s.character = 0.6; }), 1.0);
}
void LevelerEngineZone (benchmark::State& state)
{
    runEngine (state, with ([] (qln::EngineSettings& s) { s.zone = true; }), 1.0);
}
void LevelerEngineLowLatency (benchmark::State& state)
{
    runEngine (state, with ([] (qln::EngineSettings& s) { s.latency = true; }), 1.0);
}
} // namespace

BENCHMARK (LevelerEngineDefault)->Unit (benchmark::kMillisecond);
BENCHMARK (LevelerEngineDefault64)->Unit (benchmark::kMillisecond);
BENCHMARK (LevelerEngineSilence)->Unit (benchmark::kMillisecond);
BENCHMARK (LevelerEngineCharacter)->Unit (benchmark::kMillisecond);
BENCHMARK (LevelerEngineZone)->Unit (benchmark::kMillisecond);
BENCHMARK (LevelerEngineLowLatency)->Unit (benchmark::kMillisecond);
