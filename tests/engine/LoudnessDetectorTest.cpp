#include "engine/LoudnessDetector.h"

#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace qln
{
namespace
{
constexpr double butterworthQ = std::numbers::sqrt2 / 2.0;

/** Feeds a mono signal and returns the step after the last completed control step. */
DetectorStep runMono (LoudnessDetector& detector, const std::vector<double>& signal)
{
    for (const auto x : signal)
        detector.process (&x, 1);
    return detector.step();
}

bool sameCoefficients (const Biquad& a, const Biquad& b)
{
    return std::abs (a.b0 - b.b0) < 1e-12 && std::abs (a.b1 - b.b1) < 1e-12 && std::abs (a.b2 - b.b2) < 1e-12
           && std::abs (a.a1 - b.a1) < 1e-12 && std::abs (a.a2 - b.a2) < 1e-12;
}
} // namespace

TEST (LoudnessDetector, PreparationTable)
{
    struct Case
    {
        double rate;
        int blockSize;
        double controlRate;
        int window, recentCount;
        double highBandHz, zoneHz;
    };
    const Case cases[] = {
        { 44100.0, 44, 44100.0 / 44.0, 30, 8, 5000.0, 283.0 }, { 22050.0, 22, 22050.0 / 22.0, 30, 8, 5000.0, 283.0 },
        { 8000.0, 8, 1000.0, 30, 8, 3200.0, 283.0 },       // high band at 0.4 fs
        { 500.0, 1, 500.0, 15, 4, 200.0, 225.0 },          // zone band at 0.45 fs; half a sample rounds up
        { 0.0, 44, 44100.0 / 44.0, 30, 8, 5000.0, 283.0 }, // no rate means 44100
    };

    for (const auto& c : cases)
    {
        auto detector = std::make_unique<LoudnessDetector>();
        detector->prepare (c.rate);
        const auto fs = detector->sampleRate();
        EXPECT_EQ (detector->blockSize(), c.blockSize) << c.rate;
        EXPECT_DOUBLE_EQ (detector->controlRate(), c.controlRate) << c.rate;
        EXPECT_EQ (detector->window(), c.window) << c.rate;
        EXPECT_EQ (detector->recentCount(), c.recentCount) << c.rate;
        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_TRUE (
                sameCoefficients (detector->section (channel, 7), designHighPass (c.highBandHz, butterworthQ, fs)))
                << c.rate;
            EXPECT_TRUE (
                sameCoefficients (detector->section (channel, 8), designHighPass (c.highBandHz, butterworthQ, fs)))
                << c.rate;
            EXPECT_TRUE (sameCoefficients (detector->section (channel, 9), designBandPass (c.zoneHz, 1.0, fs)))
                << c.rate;
            EXPECT_TRUE (sameCoefficients (detector->section (channel, 0), designKWeightingShelf (fs))) << c.rate;
        }
    }
}

TEST (LoudnessDetector, FullScale997HzSineReadsMinus3Lufs)
{
    const double fs = 44100.0;
    LoudnessDetector detector;
    detector.prepare (fs);
    detector.setFloor (-30.0);

    const auto step = runMono (detector, test::signals::sine (fs, 997.0, 1.0, 0.5));

    // BS.1770 defines a full-scale 997 Hz sine on one channel as -3.01 LUFS; the 150 Hz..6 kHz vocal
    // band costs under 0.01 dB there.
    EXPECT_NEAR (step.shortLoudness, -3.01, 0.03);
    EXPECT_NEAR (step.recentLoudness, -3.01, 0.03);
    EXPECT_NEAR (step.levelDb, -3.01 + 0.691, 0.03);
    EXPECT_EQ (step.voiceActivity, 1.0);
    EXPECT_TRUE (step.phraseValid);
    EXPECT_NEAR (step.phraseLoudness, -3.01, 0.05);
}

TEST (LoudnessDetector, MonoChannelWeightTwoReadsAsTheStereoPair)
{
    const double fs = 48000.0;
    const auto signal = test::signals::sine (fs, 1000.0, 0.5, 0.3);

    LoudnessDetector mono, weighted, stereo;
    for (auto* d : { &mono, &weighted, &stereo })
        d->prepare (fs);
    weighted.setChannelWeight (2.0);

    for (const auto x : signal)
    {
        const double pair[2] = { x, x };
        mono.process (&x, 1);
        weighted.process (&x, 1);
        stereo.process (pair, 2);
    }

    EXPECT_NEAR (weighted.step().shortLoudness - mono.step().shortLoudness, 10.0 * std::log10 (2.0), 1e-9);
    EXPECT_NEAR (weighted.step().shortLoudness, stereo.step().shortLoudness, 1e-9);
    EXPECT_NEAR (stereo.step().levelDb, mono.step().levelDb, 1e-9); // level is per channel
}

// An independent implementation of BS.1770 must read the same loudness for a steady 1 kHz tone.
TEST (LoudnessDetector, AgreesWithLibebur128On1kHzAtMinus23dBFS)
{
    const double fs = 48000.0;
    const auto signal = test::signals::sine (fs, 1000.0, test::signals::dbToGain (-23.0), 3.0);

    LoudnessDetector detector;
    detector.prepare (fs);
    const auto step = runMono (detector, signal);

    auto* state = ebur128_init (1, (unsigned long) fs, EBUR128_MODE_I);
    ASSERT_NE (state, nullptr);
    ebur128_add_frames_double (state, signal.data(), signal.size());
    double reference = 0.0;
    ASSERT_EQ (ebur128_loudness_global (state, &reference), EBUR128_SUCCESS);
    ebur128_destroy (&state);

    EXPECT_NEAR (step.shortLoudness, reference, 0.02); // the vocal band's 0.005 dB at 1 kHz, plus rounding
}

TEST (LoudnessDetector, SilenceRestsAtTheEnergyFloor)
{
    LoudnessDetector detector;
    detector.prepare (44100.0);

    const double zero = 0.0;
    detector.setPauseSeconds (0.0);
    int steps = 0;
    for (int i = 0; i < 44 * 100; ++i)
        if (detector.process (&zero, 1))
        {
            EXPECT_NEAR (detector.step().pauseSeconds, ++steps / detector.controlRate(), 1e-12);
        }

    const auto& s = detector.step();
    EXPECT_DOUBLE_EQ (s.levelDb, -240.0);
    EXPECT_DOUBLE_EQ (s.shortLoudness, -240.691);
    EXPECT_EQ (s.voiceActivity, 0.0);
    EXPECT_EQ (s.sibilanceShare, 0.0);
    EXPECT_EQ (s.highShare, 0.0);
    EXPECT_EQ (s.zoneShare, 0.0);

    detector.setPauseSeconds (1.0e9); // at the cap it stays there
    for (int i = 0; i < 44; ++i)
        detector.process (&zero, 1);
    EXPECT_EQ (detector.step().pauseSeconds, 1.0e9);
}

// Voice after a pause: longer than 0.3 s starts a phrase; 0.12..0.3 s keeps the phrase but restarts the
// voiced time; shorter pauses keep counting. The detector's 30 ms window lengthens each tone by about
// 30 ms, so the gaps below sit well clear of the boundaries.
TEST (LoudnessDetector, PauseAndPhraseStartTable)
{
    struct Case
    {
        double gapSeconds;
        bool phraseStart;
        bool voicedTimeRestarts;
    };
    const Case cases[] = { { 0.6, true, true }, { 0.25, false, true }, { 0.05, false, false } };

    const double fs = 44100.0;
    for (const auto& c : cases)
    {
        LoudnessDetector detector;
        detector.prepare (fs);
        detector.setFloor (-50.0);

        runMono (detector, test::signals::sine (fs, 1000.0, 0.1, 0.4));
        const auto voicedBefore = detector.step().voicedSeconds;
        EXPECT_GT (voicedBefore, 0.3);
        runMono (detector, std::vector<double> ((size_t) (fs * c.gapSeconds), 0.0));

        // Find the first voiced step of the second tone.
        const auto tone = test::signals::sine (fs, 1000.0, 0.1, 0.1);
        bool found = false;
        for (const auto x : tone)
            if (detector.process (&x, 1) && detector.step().voiceActivity > 0.0)
            {
                const auto& s = detector.step();
                EXPECT_EQ (s.phraseStart, c.phraseStart) << c.gapSeconds;
                if (c.voicedTimeRestarts)
                    EXPECT_EQ (s.voicedSeconds, 0.0) << c.gapSeconds;
                else
                    EXPECT_GT (s.voicedSeconds, voicedBefore) << c.gapSeconds;
                EXPECT_EQ (s.pauseSeconds, 0.0);
                found = true;
                break;
            }
        EXPECT_TRUE (found) << c.gapSeconds;
    }
}

// The de-ess discount subtracts the normalised sibilance energy from the block energy, linearly, and
// never below zero.
TEST (LoudnessDetector, DeEssDiscountSubtractsSibilanceLinearly)
{
    const double fs = 44100.0;
    auto voiceWithEss = test::signals::sine (fs, 1000.0, 0.3, 0.3);
    const auto ess = test::signals::sine (fs, 7071.0, 0.1, 0.3);
    for (size_t i = 0; i < voiceWithEss.size(); ++i)
        voiceWithEss[i] += ess[i];

    auto blockEnergyFor = [&] (const std::vector<double>& signal, double discount)
    {
        LoudnessDetector detector;
        detector.prepare (fs);
        detector.setDeEssDiscount (discount);
        return runMono (detector, signal).blockEnergy;
    };

    const auto none = blockEnergyFor (voiceWithEss, 0.0);
    const auto half = blockEnergyFor (voiceWithEss, 0.5);
    const auto full = blockEnergyFor (voiceWithEss, 1.0);
    EXPECT_LT (full, none);
    EXPECT_NEAR (half, (none + full) / 2.0, 1e-12 * none);

    EXPECT_GT (blockEnergyFor (ess, 0.0), 0.0);
    EXPECT_EQ (blockEnergyFor (ess, 1.0), 0.0); // pure sibilance: clamped at zero, never negative
}

TEST (LoudnessDetector, NonFiniteInputNeverPoisonsTheState)
{
    const double fs = 44100.0;
    LoudnessDetector poisoned, clean;
    poisoned.prepare (fs);
    clean.prepare (fs);

    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), 1.0e300 };
    for (int i = 0; i < 4000; ++i)
    {
        const double zero = 0.0;
        poisoned.process (&bad[i % 4], 1);
        clean.process (&zero, 1);
    }
    const auto tone = test::signals::sine (fs, 1000.0, 0.5, 0.5);
    runMono (poisoned, tone);
    runMono (clean, tone);

    const auto& s = poisoned.step();
    for (const auto value : { s.blockEnergy, s.shortLoudness, s.levelDb, s.phraseLoudness, s.recentLoudness })
        EXPECT_TRUE (std::isfinite (value));
    EXPECT_NEAR (s.shortLoudness, clean.step().shortLoudness, 1e-6);

    // Settings that are not finite are ignored.
    poisoned.setFloor (std::numeric_limits<double>::quiet_NaN());
    poisoned.setDeEssDiscount (std::numeric_limits<double>::infinity());
    poisoned.setChannelWeight (std::numeric_limits<double>::quiet_NaN());
    runMono (poisoned, tone);
    EXPECT_TRUE (std::isfinite (poisoned.step().voiceActivity));
    EXPECT_TRUE (std::isfinite (poisoned.step().shortLoudness));
}

TEST (LoudnessDetector, ProcessingAllocatesNothing)
{
    LoudnessDetector detector;
    detector.prepare (48000.0);
    const auto signal = test::signals::noise (48000.0, 0.5, 1.0);

    test::ScopedAllocationCount count;
    for (size_t i = 0; i + 1 < signal.size(); i += 2)
        detector.process (&signal[i], 2);
    EXPECT_EQ (count.allocations(), 0u);
}
} // namespace qln
