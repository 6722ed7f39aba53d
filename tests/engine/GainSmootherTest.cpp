#include "engine/GainSmoother.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qln
{
namespace
{
constexpr double rate = 1000.0;
constexpr double sampleRate = 48000.0;
constexpr double reference = -18.0;
constexpr double floorDb = -50.0;
constexpr int latencySamples = 720 + 31; // 15 ms of lookahead at 48 kHz plus the character stage's delay

DetectorStep voiced (double shortLufs = -30.0)
{
    DetectorStep s;
    s.voiceActivity = 1.0;
    s.shortLoudness = shortLufs;
    s.levelDb = shortLufs + 0.691;
    return s;
}

DetectorStep unvoiced (double levelDb)
{
    DetectorStep s;
    s.levelDb = levelDb;
    return s;
}

GainSmoother makeSmoother (bool lowLatency = false)
{
    GainSmoother smoother;
    smoother.setControlRate (rate);
    smoother.configure (floorDb, latencySamples, sampleRate, lowLatency);
    smoother.reset();
    return smoother;
}

int expectedHoldSteps() { return (int) std::ceil (((double) latencySamples / sampleRate + 0.003) * rate); }

double run (
    GainSmoother& smoother, const DetectorStep& s, int steps, double riderDb, double levelerDb, double range = 9.0)
{
    double g = 0.0;
    for (int i = 0; i < steps; ++i)
        g = smoother.step (riderDb, levelerDb, s, reference, range);
    return g;
}
} // namespace

TEST (GainSmoother, HoldCoversTheLatencyPlus3ms)
{
    EXPECT_EQ (makeSmoother().holdSteps, expectedHoldSteps());
    GainSmoother noLatency;
    noLatency.setControlRate (rate);
    noLatency.configure (floorDb, 0, sampleRate, true);
    EXPECT_EQ (noLatency.holdSteps, 3);
}

// Under the ceiling a voiced step's result settles at rider + leveler, clamped to the range.
TEST (GainSmoother, SettlesAtTheSumOfRiderAndLeveler)
{
    struct Case
    {
        double riderDb, levelerDb, range, expectedDb;
    };
    const Case cases[] = { { 4.0, 2.0, 9.0, 6.0 }, { -3.0, -2.0, 9.0, -5.0 }, { 8.0, 4.0, 9.0, 9.0 },
        { -8.0, -4.0, 9.0, -9.0 } };
    for (const auto& c : cases)
    {
        auto smoother = makeSmoother();
        EXPECT_NEAR (run (smoother, voiced(), 1000, c.riderDb, c.levelerDb, c.range), c.expectedDb, 1e-9) << c.riderDb;
    }
}

// Range 0: no lift, no cut, and no duck below Floor, whatever the rider and the leveler ask for.
TEST (GainSmoother, RangeZeroStaysAtUnity)
{
    auto smoother = makeSmoother();
    for (int i = 0; i < 3000; ++i)
    {
        const auto& s = (i / 500) % 2 == 0 ? voiced() : unvoiced (floorDb - 30.0);
        EXPECT_EQ (smoother.step (6.0, 3.0, s, reference, 0.0), 0.0) << i;
    }
}

// Below Floor nothing is lifted and the level is taken down by as much as it lies below Floor, at most
// 10 dB; the duck waits for the hold (the lookahead) to pass.
TEST (GainSmoother, FloorRuleDucksByAtMost10dB)
{
    struct Case
    {
        double belowFloorDb;
        double expectedDb;
    };
    for (const auto& c : { Case { 4.0, -4.0 }, Case { 25.0, -10.0 }, Case { 0.0, 0.0 } })
    {
        auto smoother = makeSmoother();
        const auto s = unvoiced (floorDb - c.belowFloorDb);
        for (int i = 1; i <= 2000; ++i)
        {
            const double g = smoother.step (5.0, 2.0, s, reference, 9.0);
            EXPECT_LE (g, 0.0);
            EXPECT_GE (g, -10.0);
            if (i <= expectedHoldSteps())
            {
                EXPECT_EQ (g, 0.0) << i;
            }
        }
        EXPECT_NEAR (smoother.gainDb, c.expectedDb, 1e-6) << c.belowFloorDb;
        EXPECT_GE (smoother.floorDuckDb, -10.0);
    }
}

// When the voice stops the gain is held through the lookahead; after that the lift fades with the
// smoothed voice activity (60 ms) and the floor duck takes over.
TEST (GainSmoother, SilenceAfterSpeechHoldsThenFades)
{
    auto smoother = makeSmoother();
    const double lift = run (smoother, voiced(), 1000, 5.0, 1.0);
    ASSERT_NEAR (lift, 6.0, 1e-9);

    const auto silence = unvoiced (floorDb - 3.0);
    EXPECT_NEAR (run (smoother, silence, expectedHoldSteps(), 5.0, 1.0), lift, 1e-9);

    // 60 ms later the activity has fallen to 1/e; the two 2.5 ms stages lag a little behind.
    const double after60ms = run (smoother, silence, 60, 5.0, 1.0);
    EXPECT_LT (after60ms, lift * 0.5);
    EXPECT_GT (after60ms, lift * std::exp (-1.0) - 3.0 - 0.5);
    EXPECT_NEAR (run (smoother, silence, 2000, 5.0, 1.0), -3.0, 1e-6);
}

// The ceiling keeps the short-term loudness after the gain at reference + 6 dB at most: a loud syllable
// under a large lift is cut at once, the cut is held through the lookahead, then released in 80 ms.
TEST (GainSmoother, CeilingLimitsLoudnessAndHoldsThroughTheLookahead)
{
    auto smoother = makeSmoother();
    run (smoother, voiced (-30.0), 1000, 8.0, 1.0);
    const double loud = -20.0; // 8 + 1 dB on top would read -11 LUFS, 1 dB above reference + 6
    const double settled = run (smoother, voiced (loud), 1000, 8.0, 1.0);
    EXPECT_NEAR (settled + loud, reference + 6.0, 1e-9);
    EXPECT_DOUBLE_EQ (smoother.ceilingDb, reference + 6.0 - loud - 9.0);

    // A louder syllable lowers the ceiling again and restarts its hold.
    run (smoother, voiced (loud + 1.0), 1, 8.0, 1.0);
    const double cut = smoother.ceilingDb;
    EXPECT_DOUBLE_EQ (cut, reference + 6.0 - (loud + 1.0) - 9.0);
    run (smoother, voiced (-30.0), expectedHoldSteps(), 8.0, 1.0);
    EXPECT_EQ (smoother.ceilingDb, cut); // held
    run (smoother, voiced (-30.0), 1, 8.0, 1.0);
    EXPECT_GT (smoother.ceilingDb, cut); // released
    run (smoother, voiced (-30.0), 2000, 8.0, 1.0);
    EXPECT_NEAR (smoother.ceilingDb, 0.0, 1e-6);
}

// Low Latency goes down with 0.8 ms stages instead of 2.5 ms; going up is the same in both modes.
TEST (GainSmoother, LowLatencyCutsFaster)
{
    auto studio = makeSmoother (false);
    auto lowLatency = makeSmoother (true);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (
            studio.step (6.0, 0.0, voiced(), reference, 9.0), lowLatency.step (6.0, 0.0, voiced(), reference, 9.0));

    run (studio, voiced(), 1000, 6.0, 0.0);
    run (lowLatency, voiced(), 1000, 6.0, 0.0);
    const double studioAfter = run (studio, voiced(), 3, -6.0, 0.0);
    const double lowLatencyAfter = run (lowLatency, voiced(), 3, -6.0, 0.0);
    EXPECT_LT (lowLatencyAfter, studioAfter - 3.0);
}
TEST (GainSmoother, ALongerHoldInsideAPauseDoesNotHoldItAgain)
{
    // Low Latency (hold 3 steps) during speech, then a pause below Floor; well into the pause the mode
    // switches to Studio (a hold of about 19 steps). The pause has long outlasted either hold, so the
    // floor duck and the fading lift keep moving on every step.
    auto smoother = makeSmoother (true);
    smoother.configure (floorDb, 0, sampleRate, true);
    run (smoother, voiced(), 300, 6.0, 0.0);
    run (smoother, unvoiced (-70.0), 40, 6.0, 0.0);
    smoother.configure (floorDb, latencySamples, sampleRate, false);
    ASSERT_GT (smoother.holdSteps, 3 + 1);
    ASSERT_LT (smoother.holdSteps, 40);

    for (int i = 0; i < 30; ++i)
    {
        const double duck = smoother.floorDuckDb, activity = smoother.activitySmoothed;
        smoother.step (6.0, 0.0, unvoiced (-70.0), reference, 9.0);
        EXPECT_LT (smoother.floorDuckDb, duck) << "step " << i;
        EXPECT_LT (smoother.activitySmoothed, activity) << "step " << i;
    }
}
} // namespace qln
