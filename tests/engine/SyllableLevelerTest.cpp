#include "engine/SyllableLeveler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qln
{
namespace
{
constexpr double rate = 1000.0;

double energyFor (double lufs) { return std::pow (10.0, (lufs + 0.691) / 10.0); }

/** A fully voiced step: the phrase integrator hears `phraseLufs`, the syllable measures `syllableLufs`. */
DetectorStep voicedStep (double phraseLufs, double syllableLufs, double sibilanceShare = 0.0)
{
    DetectorStep s;
    s.blockEnergy = energyFor (phraseLufs);
    s.shortLoudness = s.recentLoudness = syllableLufs;
    s.voiceActivity = 1.0;
    s.sibilanceShare = sibilanceShare;
    s.pauseSeconds = 0.0;
    s.voicedSeconds = 1.0;
    return s;
}

SyllableLeveler makeLeveler (double tight, double deEss = 0.5, bool lowLatency = false)
{
    SyllableLeveler leveler;
    leveler.setControlRate (rate);
    leveler.configure (tight, deEss, lowLatency);
    leveler.reset();
    return leveler;
}

double settle (SyllableLeveler& leveler, const DetectorStep& s, double seconds = 3.0)
{
    for (int i = 0; i < (int) (seconds * rate); ++i)
        leveler.step (s);
    return leveler.gainDb;
}

double smoothstep (double o) { return (3.0 - 2.0 * o) * o * o; }
} // namespace

// The leveler settles at strength x the syllable's distance from the phrase, less for deep dips (which fade
// out of the lift between 9 + 6t and 18 + 6t dB) and for sibilants, and never beyond +-maxDb.
TEST (SyllableLeveler, SettlesAtTheWantedGain)
{
    struct Case
    {
        double tight;
        double diffDb;
        double sibilance;
        double deEss;
        bool lowLatency;
        double expectedDb;
    };
    const Case cases[] = {
        { 0.4, 5.0, 0.0, 0.5, false, 0.4 * 5.0 }, { 0.4, -5.0, 0.0, 0.5, false, 0.4 * -5.0 },
        { 0.0, 5.0, 0.0, 0.5, false, 0.0 },  // Natural: no levelling
        { 1.0, 12.0, 0.0, 0.5, false, 9.0 }, // capped at 9 dB in Studio
        { 1.0, 12.0, 0.0, 0.5, true, 4.5 },  // and 4.5 dB in Low Latency
        { 1.0, -12.0, 0.0, 0.5, true, -4.5 },
        { 0.5, 16.5, 0.0, 0.5, false, 0.5 * 16.5 * (1.0 - smoothstep (0.5)) }, // halfway into the fade
        { 0.5, 25.0, 0.0, 0.5, false, 0.0 },                                   // a breath-deep dip is not lifted
        { 0.5, 6.0, 0.5, 1.0, false, 0.5 * 6.0 * (1.0 - 0.5 * 1.0) },          // sibilant: lifted less
        { 0.5, -6.0, 0.5, 1.0, false, 0.5 * -6.0 },                            // ...but cut in full
    };

    for (const auto& c : cases)
    {
        auto leveler = makeLeveler (c.tight, c.deEss, c.lowLatency);
        // The syllable level follows the 8 ms loudness with Tight; here both read the same.
        const double phrase = -20.0;
        EXPECT_NEAR (settle (leveler, voicedStep (phrase, phrase - c.diffDb, c.sibilance)), c.expectedDb, 1e-6)
            << "tight " << c.tight << " diff " << c.diffDb << " sibilance " << c.sibilance;
    }
}

// With a confident integrator and full voice the gain is a one-pole toward the wanted gain with time
// constant 0.15 x (1/30)^t going up, and 0.6 times that going down.
TEST (SyllableLeveler, MovesWithItsAttackTime)
{
    struct Case
    {
        double tight;
        double diffDb;
        double timeSeconds;
    };
    const Case cases[] = {
        { 0.4, 4.0, 0.15 * std::pow (1.0 / 30.0, 0.4) },
        { 0.4, -4.0, 0.6 * 0.15 * std::pow (1.0 / 30.0, 0.4) },
        { 1.0, 4.0, 0.15 / 30.0 },
    };

    for (const auto& c : cases)
    {
        auto leveler = makeLeveler (c.tight);
        settle (leveler, voicedStep (-20.0, -20.0)); // integrator confident, gain at 0
        ASSERT_NEAR (leveler.gainDb, 0.0, 1e-12);

        const int steps = (int) std::lround (c.timeSeconds * rate);
        for (int i = 0; i < steps; ++i)
            leveler.step (voicedStep (-20.0, -20.0 - c.diffDb));

        const double want = c.tight * c.diffDb;
        EXPECT_NEAR (leveler.gainDb / want, 1.0 - std::exp (-steps / (c.timeSeconds * rate)), 1e-9) << c.diffDb;
    }
}

// In a pause longer than 0.8 s a lift fades with a 2 s time constant; a cut stays.
TEST (SyllableLeveler, LiftFadesInLongPausesCutStays)
{
    for (const double diff : { 5.0, -5.0 })
    {
        auto leveler = makeLeveler (0.4);
        const double held = settle (leveler, voicedStep (-20.0, -20.0 - diff));

        DetectorStep pause;
        pause.shortLoudness = pause.recentLoudness = -80.0;
        int longSteps = 0;
        for (int i = 1; i <= 2000; ++i)
        {
            pause.pauseSeconds = i / rate;
            leveler.step (pause);
            if (pause.pauseSeconds <= 0.8)
                EXPECT_EQ (leveler.gainDb, held) << i;
            else
                ++longSteps;
        }

        const double expected = diff > 0.0 ? held * std::exp (-longSteps / (2.0 * rate)) : held;
        EXPECT_NEAR (leveler.gainDb, expected, 1e-9) << diff;
    }
}

// Switching to Low Latency lowers the cap; a gain above it is clamped at the next step.
TEST (SyllableLeveler, LowLatencyCapAppliesAtOnce)
{
    auto leveler = makeLeveler (1.0);
    settle (leveler, voicedStep (-20.0, -32.0));
    ASSERT_NEAR (leveler.gainDb, 9.0, 1e-6);

    leveler.configure (1.0, 0.5, true);
    DetectorStep pause;
    pause.pauseSeconds = 0.0; // a short pause: nothing fades, only the clamp acts
    leveler.step (pause);
    EXPECT_EQ (leveler.gainDb, 4.5);
}
} // namespace qln
