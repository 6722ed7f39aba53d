#include "engine/LevelerEngine.h"

#include "engine/GainMath.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace qln
{
namespace
{
using Signal = std::vector<double>;
using Channels = std::vector<Signal>;

constexpr double fs = 44100.0;
constexpr int characterDelay = 31; // the character stage's oversampling latency, also on the dry path

int expectedLatency (double lookaheadMs, double sampleRate)
{
    return (int) std::lround (std::clamp (lookaheadMs, 5.0, 30.0) * sampleRate / 1000.0) + characterDelay;
}

/** A voice-like buzz: harmonics of f0 up to 4 kHz in sine phase, normalised to a peak of `amplitude`.
    Harmonics in phase make a high crest factor, as the glottal pulses of a voice do. */
Signal buzz (double f0, double amplitude, double seconds)
{
    Signal out ((size_t) std::lround (fs * seconds));
    const int harmonics = (int) (4000.0 / f0);
    double peak = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        double x = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            x += std::cos (2.0 * std::numbers::pi * f0 * h * (double) i / fs);
        out[i] = x;
        peak = std::max (peak, std::abs (x));
    }
    for (auto& x : out)
        x *= amplitude / peak;
    return out;
}

/** Phrases of buzz at changing levels with pauses between them and a quiet noise floor underneath. */
Signal phrases (double seconds)
{
    Signal out ((size_t) std::lround (fs * seconds), 0.0);
    const auto noise = test::signals::noise (fs, 1.0e-4, seconds, 3);
    const double levelsDb[] = { -12.0, -30.0, -20.0, -6.0, -26.0 };
    const auto voice = buzz (140.0, 1.0, seconds);
    const double phraseSeconds = 0.7, pauseSeconds = 0.35;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = (double) i / fs;
        const int k = (int) (t / (phraseSeconds + pauseSeconds));
        const bool on = std::fmod (t, phraseSeconds + pauseSeconds) < phraseSeconds;
        // A syllable rhythm of about 5 Hz inside each phrase.
        const double syllable = 0.6 + 0.4 * std::sin (2.0 * std::numbers::pi * 5.0 * t);
        out[i] = noise[i] + (on ? voice[i] * syllable * test::signals::dbToGain (levelsDb[k % 5]) : 0.0);
    }
    return out;
}

std::unique_ptr<LevelerEngine> makeEngine (const EngineSettings& settings, double sampleRate = fs)
{
    auto engine = std::make_unique<LevelerEngine>();
    engine->setSettings (settings);
    engine->prepare (sampleRate);
    return engine;
}

/** Renders planar channels through processDouble in blocks of `blockSize`. */
Channels render (LevelerEngine& engine, Channels audio, int blockSize)
{
    const int numChannels = (int) audio.size();
    const int length = (int) audio[0].size();
    for (int start = 0; start < length; start += blockSize)
    {
        double* pointers[8] = {};
        for (int c = 0; c < numChannels; ++c)
            pointers[c] = audio[(size_t) c].data() + start;
        engine.processDouble (pointers, numChannels, std::min (blockSize, length - start));
    }
    return audio;
}

/** Renders a float copy through process in blocks of `blockSize`. */
std::vector<std::vector<float>> renderFloat (LevelerEngine& engine, const Channels& audio, int blockSize)
{
    std::vector<std::vector<float>> out;
    for (const auto& channel : audio)
        out.emplace_back (channel.begin(), channel.end());
    const int length = (int) audio[0].size();
    for (int start = 0; start < length; start += blockSize)
    {
        float* pointers[8] = {};
        for (size_t c = 0; c < out.size(); ++c)
            pointers[c] = out[c].data() + start;
        engine.process (pointers, (int) out.size(), std::min (blockSize, length - start));
    }
    return out;
}

double peakOf (const Signal& x, size_t from = 0)
{
    double peak = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

std::vector<AnalysisFrame> framesOf (const LevelerEngine& engine)
{
    std::vector<AnalysisFrame> frames;
    const auto count = engine.analysisRing().writeCount();
    for (auto k = count > AnalysisRing::capacity ? count - AnalysisRing::capacity : 0; k < count; ++k)
        frames.push_back (engine.analysisRing().frame (k));
    return frames;
}

EngineSettings lowLatency()
{
    EngineSettings s;
    s.latency = true;
    return s;
}
} // namespace

TEST (LevelerEngine, LatencyFollowsModeAndLookahead)
{
    struct Case
    {
        double rate;
        bool lowLatency;
        double lookaheadMs;
        int expected;
    };
    const Case cases[] = {
        { 44100.0, false, 15.0, 662 + 31 },
        { 44100.0, false, 2.0, expectedLatency (5.0, 44100.0) },   // below 5 ms counts as 5 ms
        { 44100.0, false, 45.0, expectedLatency (30.0, 44100.0) }, // above 30 ms counts as 30 ms
        { 44100.0, true, 15.0, 0 },
        { 48000.0, false, 10.0, 480 + 31 },
        { 96000.0, false, 30.0, 2880 + 31 },
        { gainmath::maxSampleRate, false, 30.0, expectedLatency (30.0, gainmath::maxSampleRate) },
        // Beyond the engine's rates it runs at 44100 Hz, its delay rings sized for that, never for 1e9 Hz.
        { 1.0e9, false, 30.0, expectedLatency (30.0, 44100.0) },
        { std::numeric_limits<double>::infinity(), false, 30.0, expectedLatency (30.0, 44100.0) },
    };

    // One engine, settings changed in turn: latencySamples follows every change.
    auto engine = std::make_unique<LevelerEngine>();
    for (const auto& c : cases)
    {
        engine->prepare (c.rate);
        EngineSettings s;
        s.latency = c.lowLatency;
        s.lookahead = c.lookaheadMs;
        engine->setSettings (s);
        EXPECT_EQ (engine->latencySamples(), c.expected) << c.rate << " " << c.lookaheadMs << " " << c.lowLatency;
    }
}

// With mix 0 the engine is a delay line with the input and output gains; bypassed it is the same delay
// without any gain. Both in either latency mode, mono and stereo.
TEST (LevelerEngine, DryIdentitiesAreExactDelays)
{
    struct Case
    {
        bool lowLatency;
        int channels;
        bool bypass;
    };
    const Case cases[] = { { false, 2, false }, { true, 2, false }, { false, 1, false }, { false, 2, true },
        { true, 1, true } };

    for (const auto& c : cases)
    {
        EngineSettings s;
        s.latency = c.lowLatency;
        s.mix = 0.0;
        s.input = 6.0;
        s.output = -3.0;
        s.bypass = c.bypass;
        s.character = 0.7; // must not reach the dry path
        s.zone = true;
        auto engine = makeEngine (s);

        Channels in { phrases (1.5), buzz (220.0, 0.3, 1.5) };
        in.resize ((size_t) c.channels);
        const auto out = render (*engine, in, 512);

        const int latency = engine->latencySamples();
        const double gain = c.bypass ? 1.0 : test::signals::dbToGain (6.0) * test::signals::dbToGain (-3.0);
        for (int ch = 0; ch < c.channels; ++ch)
            for (size_t i = 0; i < in[0].size(); ++i)
            {
                const double expected = i >= (size_t) latency ? in[(size_t) ch][i - (size_t) latency] * gain : 0.0;
                ASSERT_NEAR (out[(size_t) ch][i], expected, 1e-12)
                    << "channel " << ch << " sample " << i << " lowLatency " << c.lowLatency << " bypass " << c.bypass;
            }
    }
}

// Bypass switched on while running: after the 20 ms ramp the output is the delayed raw input.
TEST (LevelerEngine, BypassRampEndsOnTheDelayedInput)
{
    auto engine = makeEngine (EngineSettings {});
    const auto in = phrases (1.0);
    const size_t half = in.size() / 2;
    Channels first { Signal (in.begin(), in.begin() + (long) half) };
    Channels second { Signal (in.begin() + (long) half, in.end()) };
    render (*engine, first, 256);

    EngineSettings s;
    s.bypass = true;
    engine->setSettings (s);
    const auto out = render (*engine, second, 256)[0];

    const size_t rampSamples = (size_t) std::ceil (0.02 * fs);
    const size_t latency = (size_t) engine->latencySamples();
    for (size_t i = rampSamples; i < out.size(); ++i)
        ASSERT_EQ (out[i], in[half + i - latency]) << i;
    // the analysis reports unity gain while fully bypassed
    EXPECT_EQ (framesOf (*engine).back().gainDb, 0.0f);
}

// normal - delta = dry: the delta output is exactly the change the engine makes; silence gives silence.
TEST (LevelerEngine, DeltaIsWetMinusDry)
{
    EngineSettings wetSettings, deltaSettings, drySettings;
    wetSettings.character = deltaSettings.character = drySettings.character = 0.5;
    deltaSettings.delta = true;
    drySettings.mix = 0.0;

    const Channels in { phrases (2.0), buzz (180.0, 0.2, 2.0) };
    const auto wet = render (*makeEngine (wetSettings), in, 512);
    const auto delta = render (*makeEngine (deltaSettings), in, 512);
    const auto dry = render (*makeEngine (drySettings), in, 512);
    for (size_t c = 0; c < in.size(); ++c)
        for (size_t i = 0; i < in[0].size(); ++i)
            ASSERT_NEAR (wet[c][i] - delta[c][i], dry[c][i], 1e-12) << c << " " << i;
    EXPECT_GT (peakOf (delta[0]), 0.01); // the engine did change something

    const auto silent =
        render (*makeEngine (deltaSettings), Channels { Signal (44100, 0.0), Signal (44100, 0.0) }, 512);
    EXPECT_EQ (peakOf (silent[0]), 0.0);
    EXPECT_EQ (peakOf (silent[1]), 0.0);
}

// A steady vocal-band tone 12 dB below the target is ridden to the target (range 18), stops Range dB up
// (range 9), or is left alone (range 0): measured by the engine's own output detector, and by the gain
// it reports.
TEST (LevelerEngine, SteadyToneSettlesWithinRange)
{
    struct Case
    {
        double range;
        double expectedLiftDb;
    };
    for (const auto& c : { Case { 18.0, 12.0 }, Case { 9.0, 9.0 }, Case { 0.0, 0.0 } })
    {
        EngineSettings s;
        s.range = c.range;

        // Input loudness as the engine's detector measures it, with nothing but the detector.
        const double amplitude = 0.1;
        const auto tone = test::signals::sine (fs, 1000.0, amplitude, 12.0);
        LoudnessDetector reference;
        reference.prepare (fs);
        for (const auto x : tone)
            reference.process (&x, 1);
        const double inputLufs = reference.step().shortLoudness;
        const double target = s.target - 12.0;
        auto scaled = tone;
        for (auto& x : scaled)
            x *= test::signals::dbToGain (target - inputLufs);

        auto engine = makeEngine (s);
        render (*engine, Channels { scaled }, 512);

        EXPECT_NEAR (engine->outputDetector().step().shortLoudness, target + c.expectedLiftDb, 0.5) << c.range;
        const auto meters = EngineMeters::loadFrom (engine->meters());
        EXPECT_NEAR (meters.gainDb, c.expectedLiftDb, 0.5) << c.range;
        EXPECT_NEAR (meters.outputLoudness, target + c.expectedLiftDb, 0.5) << c.range;
        EXPECT_NEAR (meters.inputLoudness, target, 0.1) << c.range;
        EXPECT_EQ (meters.referenceLevel, -18.0f);
        if (c.range == 0.0)
        {
            for (const auto& f : framesOf (*engine))
                ASSERT_EQ (f.gainDb, 0.0f);
        }
    }
}

// A fresh engine fed only a signal below Floor never lifts it, and takes it down by at most 10 dB.
TEST (LevelerEngine, BelowFloorIsNeverLifted)
{
    for (const double levelDb : { -56.0, -75.0 })
    {
        auto engine = makeEngine (EngineSettings {}); // Floor -50 dBFS
        const auto quiet = test::signals::sine (fs, 1000.0, test::signals::dbToGain (levelDb), 3.0);
        const auto out = render (*engine, Channels { quiet }, 512)[0];

        const auto frames = framesOf (*engine);
        ASSERT_GT (frames.size(), 2000u);
        for (const auto& f : frames)
        {
            ASSERT_LE (f.gainDb, 0.0f);
            ASSERT_GE (f.gainDb, -10.0f - 1e-4f);
            ASSERT_EQ (f.belowFloor, 1);
        }
        EXPECT_LE (peakOf (out), peakOf (quiet) * (1.0 + 1e-9));
        // Settled: ducked by as far as its level (as the detector reads it) lies below Floor, at most 10 dB.
        const double below = -50.0 - frames.back().inputLevelDb;
        EXPECT_GT (below, 0.0);
        EXPECT_NEAR (frames.back().gainDb, -std::min (below, 10.0), 0.05) << levelDb;
    }
}

// The output detector completes its steps latencySamples (modulo the step) after the input detector, in
// step with the delayed signal: one analysis frame per output step.
TEST (LevelerEngine, OneAnalysisFramePerAlignedOutputStep)
{
    for (const bool isLowLatency : { false, true })
    {
        EngineSettings s;
        s.latency = isLowLatency;
        auto engine = makeEngine (s);
        const int b = engine->inputDetector().blockSize();
        const int offset = ((-engine->latencySamples()) % b + b) % b;

        const int length = 227 * b + b - 1; // one sample short of a step: any offset adds a frame
        render (*engine, Channels { Signal ((size_t) length, 0.0) }, 333);
        EXPECT_EQ (engine->analysisRing().writeCount(), (std::uint64_t) ((length + offset) / b)) << isLowLatency;

        engine->analysisRing().setRecording (false);
        render (*engine, Channels { Signal ((size_t) length, 0.0) }, 333);
        EXPECT_EQ (engine->analysisRing().writeCount(), (std::uint64_t) ((length + offset) / b));
    }
}

// Switching the latency mode fades the output to silence within 5 ms (221 samples at 44.1 kHz), switches
// there, and fades back in: no sample-to-sample step larger than the signal's own plus the fade's.
// A lookahead change crossfades the delay instead.
TEST (LevelerEngine, ModeSwitchAndLookaheadChangeAreContinuous)
{
    const double f = 200.0, amplitude = 0.3;
    const auto tone = test::signals::sine (fs, f, amplitude, 2.0);
    const size_t switchAt = (size_t) fs; // a block boundary below

    struct Case
    {
        bool fromLowLatency;
        bool toLowLatency;
        double fromLookahead, toLookahead;
    };
    const Case cases[] = { { false, true, 15.0, 15.0 }, { true, false, 15.0, 15.0 }, { false, false, 10.0, 20.0 } };
    for (const auto& c : cases)
    {
        EngineSettings s;
        s.latency = c.fromLowLatency;
        s.lookahead = c.fromLookahead;
        auto engine = makeEngine (s);
        auto first = render (*engine, Channels { Signal (tone.begin(), tone.begin() + (long) switchAt) }, 441)[0];
        s.latency = c.toLowLatency;
        s.lookahead = c.toLookahead;
        engine->setSettings (s);
        auto second = render (*engine, Channels { Signal (tone.begin() + (long) switchAt, tone.end()) }, 441)[0];

        Signal out = first;
        out.insert (out.end(), second.begin(), second.end());

        const double peak = peakOf (out, switchAt - 4410);
        const double fadeStep = 1.0 / (0.005 * fs);
        const double bound = peak * (2.0 * std::numbers::pi * f / fs + fadeStep) * 1.05;
        for (size_t i = switchAt - 4410; i < out.size(); ++i)
            ASSERT_LE (std::abs (out[i] - out[i - 1]), bound) << i - switchAt;

        if (c.fromLowLatency != c.toLowLatency)
        {
            const size_t fadeSamples = (size_t) std::ceil (0.005 * fs);
            EXPECT_EQ (out[switchAt + fadeSamples], 0.0); // the silent point
            for (size_t k = 0; k < fadeSamples; ++k)      // fading out
                ASSERT_LE (std::abs (out[switchAt + k]), peak * (1.0 - k * fadeStep) + 1e-12) << k;
            EXPECT_GT (peakOf (Signal (out.begin() + (long) (switchAt + 2 * fadeSamples), out.end())), 0.5 * peak);
        }
    }
}

// Between control steps the gain moves linearly: its per-sample change is constant inside each step, so
// the only changes of slope fall on step boundaries (no zipper steps).
TEST (LevelerEngine, GainRampsLinearlyBetweenSteps)
{
    auto s = lowLatency(); // no delay: the gain is output / input sample by sample
    s.deEss = 0.0;
    auto engine = makeEngine (s);
    const int b = engine->inputDetector().blockSize();

    // A tone that jumps up 18 dB and down again makes the gain move.
    auto in = test::signals::sine (fs, 997.0, 0.02, 3.0);
    for (size_t i = in.size() / 3; i < 2 * in.size() / 3; ++i)
        in[i] *= test::signals::dbToGain (18.0);
    const auto out = render (*engine, Channels { in }, 512)[0];

    std::vector<int> kinksPerPhase ((size_t) b, 0);
    double previousGain = 0.0, previousSlope = 0.0;
    bool havePrevious = false, haveSlope = false;
    for (size_t i = 0; i < in.size(); ++i)
    {
        if (std::abs (in[i]) < 1.0e-3) // near zero crossings the ratio says nothing
        {
            havePrevious = haveSlope = false;
            continue;
        }
        const double gain = out[i] / in[i];
        if (havePrevious)
        {
            const double slope = gain - previousGain;
            if (haveSlope && std::abs (slope - previousSlope) > 1.0e-9)
                ++kinksPerPhase[(size_t) (i % (size_t) b)];
            previousSlope = slope;
            haveSlope = true;
        }
        previousGain = gain;
        havePrevious = true;
    }

    // All changes of slope fall on one phase of the control step (the step boundary, or the sample after).
    const auto most = std::max_element (kinksPerPhase.begin(), kinksPerPhase.end());
    int elsewhere = 0;
    for (size_t p = 0; p < kinksPerPhase.size(); ++p)
        if (p != (size_t) (most - kinksPerPhase.begin()) && p != (size_t) ((most - kinksPerPhase.begin() + 1) % b))
            elsewhere += kinksPerPhase[p];
    EXPECT_GT (*most, 100);
    EXPECT_EQ (elsewhere, 0);
}

// Low Latency: a lift may not push the followed peaks above min (reference + 15, -1) dBFS; the limiter
// gives back only lift (never below unity gain), and Studio mode has no limiter at all.
TEST (LevelerEngine, LowLatencyBoostLimiterCapsLiftedPeaks)
{
    // A buzz with a 19 dB crest factor at about -30 LUFS: the rider lifts it by up to 12 dB (range 18),
    // which would put its pulses near +1 dBFS.
    const auto voice = buzz (100.0, test::signals::dbToGain (-11.0), 6.0);
    const double ceiling = test::signals::dbToGain (std::min (-18.0 + 15.0, -1.0));

    auto s = lowLatency();
    s.range = 18.0;
    auto limited = makeEngine (s);
    const auto out = render (*limited, Channels { voice }, 512)[0];

    // Each pitch pulse finds the peak follower decayed by its 60 ms release since the last one, and the
    // 0.2 ms attack lets the pulse's first samples through: a fraction of a dB in steady state, up to the
    // knee's 2 dB at an onset.
    const size_t settled = (size_t) (3.0 * fs);
    EXPECT_LE (peakOf (out, settled), ceiling * test::signals::dbToGain (0.5));
    EXPECT_LE (peakOf (out), ceiling * test::signals::dbToGain (2.0));
    EXPECT_GT (peakOf (out, settled), ceiling * test::signals::dbToGain (-1.0)); // it limits, not merely lifts less
    for (const auto& f : framesOf (*limited))
        ASSERT_GE (f.gainDb, -1.0e-6f); // never below unity while taking back lift
    EXPECT_LT (EngineMeters::loadFrom (limited->meters()).gainDb, 12.0f - 1.0f);

    s.latency = false;
    auto studio = makeEngine (s);
    const auto studioOut = render (*studio, Channels { voice }, 512)[0];
    EXPECT_GT (peakOf (studioOut, settled), ceiling * test::signals::dbToGain (2.0)); // no limiter in Studio
}

// Peaks already above the ceiling before any lift: the limiter takes back the whole lift but never more,
// so the output keeps the input's peaks and the applied gain settles at exactly unity.
TEST (LevelerEngine, BoostLimiterNeverCutsBelowUnity)
{
    const auto voice = buzz (100.0, 1.0, 4.0);
    LoudnessDetector measure;
    measure.prepare (fs);
    for (const auto x : voice)
        measure.process (&x, 1);

    auto s = lowLatency();
    s.target = measure.step().shortLoudness + 3.0; // a 3 dB lift wanted; the ceiling lies 15 dB above
    s.range = 18.0;
    ASSERT_LT (test::signals::dbToGain (std::min (s.target + 15.0, -1.0)), 1.0); // the peaks exceed the ceiling
    auto engine = makeEngine (s);
    const auto out = render (*engine, Channels { voice }, 512)[0];

    const auto frames = framesOf (*engine);
    for (const auto& f : frames)
        ASSERT_GE (f.gainDb, -1.0e-9f); // unity up to the rounding of g x 10^(-20 log10 (g) / 20)
    EXPECT_NEAR (frames.back().gainDb, 0.0f, 0.05f);
    EXPECT_NEAR (peakOf (out, out.size() / 2), 1.0, test::signals::dbToGain (0.05) - 1.0);
}

// Where the host cuts its blocks must not change the sound: every counter, ramp and fade carries across.
TEST (LevelerEngine, OutputIsIndependentOfBlockSize)
{
    EngineSettings studio;
    studio.character = 0.6;
    studio.characterType = 1;
    studio.zone = true;
    studio.tight = 0.8;
    auto low = studio;
    low.latency = true;

    const Channels in { phrases (3.0), buzz (210.0, 0.25, 3.0) };
    for (const auto& s : { studio, low })
    {
        const auto reference = render (*makeEngine (s), in, 4096);
        for (const int blockSize : { 1, 37, 512 })
        {
            const auto out = render (*makeEngine (s), in, blockSize);
            for (size_t c = 0; c < in.size(); ++c)
                for (size_t i = 0; i < in[0].size(); ++i)
                    ASSERT_NEAR (out[c][i], reference[c][i], 1e-9) << "block " << blockSize << " sample " << i;
        }
    }
}

// process, setSettings (also changing the mode, the lookahead and the zone) and reset allocate nothing.
TEST (LevelerEngine, ProcessingAllocatesNothing)
{
    EngineSettings s;
    s.zone = true;
    s.character = 0.5;
    auto engine = makeEngine (s);
    auto audio = renderFloat (*engine, Channels { phrases (0.1), phrases (0.1) }, 512); // warm-up outside the count
    float* pointers[] = { audio[0].data(), audio[1].data() };
    const int n = (int) audio[0].size();

    test::ScopedAllocationCount count;
    engine->process (pointers, 2, n);
    s.latency = true;
    engine->setSettings (s);
    engine->process (pointers, 2, n);
    s.latency = false;
    s.lookahead = 25.0;
    s.zoneLow = 500.0;
    engine->setSettings (s);
    engine->setSettings (s);
    engine->process (pointers, 2, n);
    engine->processDouble (nullptr, 0, 0);
    engine->reset();
    engine->process (pointers, 1, n);
    EXPECT_EQ (count.allocations(), 0u);
}

// NaN and infinite samples count as silence; huge samples stay finite; bad settings take their defaults.
TEST (LevelerEngine, OutputStaysFiniteForHostileInput)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();

    for (const bool isLowLatency : { false, true })
    {
        auto s = EngineSettings {};
        s.latency = isLowLatency;
        s.character = 1.0;
        s.zone = true;
        auto engine = makeEngine (s);

        auto voice = phrases (2.0);
        for (size_t i = 0; i < voice.size(); i += 97)
            voice[i] = (i / 97) % 3 == 0 ? nan : ((i / 97) % 3 == 1 ? inf : -inf);
        for (size_t i = voice.size() / 2; i < voice.size(); ++i)
            voice[i] = i % 2 == 0 ? 1.0e6 : -1.0e6;

        const auto out = renderFloat (*engine, Channels { voice, voice }, 512);
        for (const auto& channel : out)
            for (const auto y : channel)
                ASSERT_TRUE (std::isfinite (y));
        const auto m = EngineMeters::loadFrom (engine->meters());
        for (const float v : { m.gainDb, m.phraseLoudness, m.shortLoudness, m.inputLoudness, m.outputLoudness,
                 m.deEssDb, m.characterDrive, m.zoneHoldBackDb })
            EXPECT_TRUE (std::isfinite (v));

        // Back to normal audio afterwards: the state was never poisoned. (The first milliseconds still carry
        // the delayed and decaying tail of the huge input.)
        const auto after = render (*engine, Channels { phrases (1.0) }, 512)[0];
        EXPECT_TRUE (std::all_of (after.begin(), after.end(), [] (double y) { return std::isfinite (y); }));
        EXPECT_LT (peakOf (after, (size_t) (0.1 * fs)), 2.0);
    }
}

// Double samples as large as a double holds (only processDouble can carry them) must not overflow to
// infinity under the input gain and leave NaN in a filter's state: the output stays finite throughout.
TEST (LevelerEngine, HugeDoubleSamplesDoNotPoisonTheState)
{
    EngineSettings s;
    s.input = 24.0;
    s.zone = true;
    auto engine = makeEngine (s);
    const double largest = std::numeric_limits<double>::max();
    Channels huge { Signal (4410, largest), Signal (4410, -largest) };
    for (size_t i = 0; i < huge[0].size(); i += 2)
        huge[0][i] = -huge[0][i];
    for (const auto& channel : render (*engine, huge, 512))
        for (const auto y : channel)
            ASSERT_TRUE (std::isfinite (y));

    const auto after = render (*engine, Channels { phrases (2.0), phrases (2.0) }, 512);
    for (const auto& channel : after)
        for (const auto y : channel)
            ASSERT_TRUE (std::isfinite (y));
}

TEST (LevelerEngine, NonFiniteSettingsTakeTheirDefaults)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();

    EngineSettings bad;
    bad.target = nan;
    bad.range = inf;
    bad.speed = -inf;
    bad.floor = nan;
    bad.lookahead = inf;
    bad.input = nan;
    bad.output = inf;
    bad.mix = nan;
    bad.zoneLow = nan;
    bad.zoneAmount = inf;
    bad.character = nan;
    bad.deEss = nan;
    bad.tight = nan;
    bad.compThreshold = nan;
    bad.compTargetGR = nan;
    bad.zoneHigh = -inf;

    auto poisoned = makeEngine (bad);
    EXPECT_TRUE (poisoned->settings() == EngineSettings {});
    EXPECT_EQ (poisoned->latencySamples(), expectedLatency (15.0, fs));

    const Channels in { phrases (1.5) };
    const auto expected = render (*makeEngine (EngineSettings {}), in, 512)[0];
    const auto out = render (*poisoned, in, 512)[0];
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], expected[i]) << i;

    // A bad value arriving later, while running, is replaced as well.
    EngineSettings later;
    later.range = nan;
    poisoned->setSettings (later);
    EXPECT_EQ (poisoned->settings().range, EngineSettings {}.range);
}

// No channels or no samples change nothing; channels beyond two are left alone and the first two are
// processed exactly as a stereo engine would.
TEST (LevelerEngine, ChannelCountEdgeCases)
{
    auto engine = makeEngine (EngineSettings {});
    render (*engine, Channels { phrases (0.5), phrases (0.5) }, 512);
    const auto before = EngineMeters::loadFrom (engine->meters());
    const auto framesBefore = engine->analysisRing().writeCount();

    double sample = 0.5;
    double* one[] = { &sample };
    engine->processDouble (one, 0, 1);
    engine->processDouble (one, 1, 0);
    engine->processDouble (one, 1, -5);
    EXPECT_EQ (sample, 0.5);
    EXPECT_EQ (engine->analysisRing().writeCount(), framesBefore);
    const auto after = EngineMeters::loadFrom (engine->meters());
    EXPECT_EQ (std::memcmp (&before, &after, sizeof (EngineMeters)), 0);

    const Channels stereo { phrases (1.0), buzz (300.0, 0.2, 1.0) };
    auto quad = stereo;
    quad.push_back (buzz (150.0, 0.5, 1.0));
    quad.push_back (Signal (quad[0].size(), 0.25));
    const auto stereoOut = render (*makeEngine (EngineSettings {}), stereo, 512);
    const auto quadOut = render (*makeEngine (EngineSettings {}), quad, 512);
    EXPECT_EQ (quadOut[0], stereoOut[0]);
    EXPECT_EQ (quadOut[1], stereoOut[1]);
    EXPECT_EQ (quadOut[2], quad[2]);
    EXPECT_EQ (quadOut[3], quad[3]);
}
} // namespace qln
