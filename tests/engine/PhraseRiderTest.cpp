#include "engine/PhraseRider.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qln
{
namespace
{
constexpr double rate = 1000.0;
constexpr double reference = -18.0;

double energyFor (double lufs) { return std::pow (10.0, (lufs + 0.691) / 10.0); }

/** Feeds steady full voice at `lufs` as the detector would report it: a phrase start on the first step,
    voiced time growing from 0. Calls `check` after every step. */
template <typename Check>
void speak (PhraseRider& rider, double lufs, double seconds, double range, double levelerDb, Check&& check)
{
    DetectorStep s;
    s.blockEnergy = energyFor (lufs);
    s.shortLoudness = s.recentLoudness = s.phraseLoudness = lufs;
    s.phraseValid = true;
    s.voiceActivity = 1.0;
    s.pauseSeconds = 0.0;
    for (int i = 0; i < (int) (seconds * rate); ++i)
    {
        s.phraseStart = i == 0;
        s.voicedSeconds = i / rate;
        check (rider.step (s, levelerDb, reference, range), s);
    }
}

void speak (PhraseRider& rider, double lufs, double seconds, double range, double levelerDb = 0.0)
{
    speak (rider, lufs, seconds, range, levelerDb, [] (double, const DetectorStep&) {});
}

/** Unvoiced steps with the pause time growing from its start. */
void pause (PhraseRider& rider, double seconds, double range)
{
    DetectorStep s;
    for (int i = 1; i <= (int) (seconds * rate); ++i)
    {
        s.pauseSeconds = i / rate;
        rider.step (s, 0.0, reference, range);
    }
}

PhraseRider makeRider()
{
    PhraseRider rider;
    rider.setControlRate (rate);
    rider.setTimeConstant (2.0 * std::pow (0.15, 0.5));
    rider.reset();
    return rider;
}
} // namespace

// A steady voice is ridden to the reference as far as Range allows.
TEST (PhraseRider, SteadyVoiceSettlesAtReferenceWithinRange)
{
    struct Case
    {
        double voiceLufs;
        double range;
    };
    const Case cases[] = { { -30.0, 9.0 }, { -30.0, 18.0 }, { -10.0, 9.0 }, { -10.0, 4.0 }, { -30.0, 0.0 } };

    for (const auto& c : cases)
    {
        auto rider = makeRider();
        speak (rider, c.voiceLufs, 20.0, c.range);
        // After 20 s the 1.5 s activity average has forgotten its rest value (0.85) to within 0.001 dB.
        EXPECT_NEAR (rider.gainDb, std::clamp (reference - c.voiceLufs, -c.range, c.range), 0.01)
            << c.voiceLufs << " range " << c.range;
    }
}

// For the first 0.1 s of voiced time of a new phrase the rider never lets the onset (after the leveler)
// come out above reference + 0.5 dB, even when it still holds a large lift from the phrase before.
TEST (PhraseRider, OnsetGuardHoldsTheFirstTenthOfASecond)
{
    for (const double levelerDb : { 0.0, 3.0 })
    {
        auto rider = makeRider();
        speak (rider, -30.0, 10.0, 9.0);
        ASSERT_NEAR (rider.gainDb, 9.0, 0.01);
        pause (rider, 0.5, 9.0); // shorter than 0.8 s: the lift is still there
        ASSERT_NEAR (rider.gainDb, 9.0, 0.01);

        const double onset = -12.0;
        int guardedSteps = 0;
        speak (rider, onset, 0.3, 9.0, levelerDb,
            [&] (double gain, const DetectorStep& s)
            {
                if (s.voicedSeconds < 0.1)
                {
                    EXPECT_LE (gain + levelerDb + onset, reference + 0.5 + 1e-12) << s.voicedSeconds;
                    ++guardedSteps;
                }
            });
        EXPECT_EQ (guardedSteps, 100);
    }
}

// In a pause longer than 0.8 s a lift fades with a 2 s time constant; a cut stays.
TEST (PhraseRider, LiftFadesInLongPausesCutStays)
{
    for (const double voice : { -30.0, -10.0 })
    {
        auto rider = makeRider();
        speak (rider, voice, 10.0, 9.0);
        const double held = rider.gainDb;
        pause (rider, 0.8, 9.0);
        EXPECT_EQ (rider.gainDb, held) << voice;
        pause (rider, 3.0, 9.0); // the pause time restarts, so only its last 2.2 s decay
        const double expected = held > 0.0 ? held * std::exp (-2200.0 / (2.0 * rate)) : held;
        EXPECT_NEAR (rider.gainDb, expected, 1e-9) << voice;
    }
}

// A phrase voiced only part of the time sounds quieter than its voiced steps read: the rider takes the
// 1.5 s voice activity into its phrase loudness (never counting it below 0.4, so by at most 4 dB) and lifts
// sparse speech more.
TEST (PhraseRider, SparseVoiceIsLiftedByItsActivity)
{
    auto rider = makeRider();
    DetectorStep voiced, gap;
    voiced.blockEnergy = energyFor (-24.0);
    voiced.shortLoudness = voiced.recentLoudness = voiced.phraseLoudness = -24.0;
    voiced.phraseValid = true;
    voiced.voiceActivity = 1.0;
    voiced.pauseSeconds = 0.0;
    voiced.voicedSeconds = 1.0;
    gap.pauseSeconds = 0.001;
    for (int i = 0; i < 20000; ++i)
        rider.step (i % 2 == 0 ? voiced : gap, 0.0, reference, 18.0);

    // The unvoiced steps do not enter the integrator, so it reads the voice itself; the activity sees
    // voice on every other step.
    EXPECT_NEAR (rider.integrator.loudness, -24.0, 1e-6);
    EXPECT_NEAR (rider.activity, 0.5, 0.01);
    EXPECT_NEAR (rider.gainDb, reference - (-24.0 + 10.0 * std::log10 (rider.activity)), 0.01);
}
} // namespace qln
