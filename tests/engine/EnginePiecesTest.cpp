// The engine's smaller signal-path pieces: boost limiter, de-esser, no-lift zone hold-back and the
// latency-mode fade, each heard on its own.
#include "engine/BoostLimiter.h"
#include "engine/DeEsser.h"
#include "engine/ModeFade.h"
#include "engine/ZoneHoldBack.h"

#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace qln
{
namespace
{
constexpr double sampleRate = 44100.0;
constexpr double controlRate = sampleRate / 44.0;
constexpr int samplesPerStep = 44;

double toDb (double gain) { return 20.0 * std::log10 (gain); }

double rms (const std::vector<double>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += x[i] * x[i];
    return std::sqrt (sum / (double) (x.size() - from));
}

// ---- Boost limiter ----------------------------------------------------------------------------------

BoostLimiter makeLimiter (bool enabled, double ceilingDb)
{
    BoostLimiter limiter;
    limiter.prepare (sampleRate);
    limiter.setEnabled (enabled);
    limiter.setCeiling (std::pow (10.0, ceilingDb / 20.0));
    return limiter;
}

TEST (BoostLimiter, LiftedPeaksSettleAtTheCeilingAndUnliftedOnesPass)
{
    struct Case
    {
        double gain, peak;
        double expectedPeakDb; // of gain x peak after 20 ms
    };
    const Case cases[] = {
        { 4.0, 0.5, -1.0 },             // 12 dB lift would reach +0.02 dBFS: held at the ceiling
        { 1.2, 0.1, toDb (1.2 * 0.1) }, // far below the ceiling: untouched
        { 1.5, 2.0, toDb (2.0) },       // over the ceiling unlifted: the lift goes, no cut below unity
        { 0.5, 2.0, toDb (1.0) },       // a cut is never touched
    };
    for (const auto& c : cases)
    {
        auto limiter = makeLimiter (true, -1.0);
        double g = c.gain;
        for (int i = 0; i < (int) (0.02 * sampleRate); ++i)
            g = limiter.process (c.gain, c.peak);
        EXPECT_NEAR (toDb (g * c.peak), c.expectedPeakDb, 0.05) << "gain " << c.gain << ", peak " << c.peak;
        EXPECT_GE (g, std::min (c.gain, 1.0) - 1.0e-12);
        EXPECT_NEAR (limiter.appliedDb(), toDb (c.gain / g), 1.0e-9);
    }
}

TEST (BoostLimiter, StudioModeNeverActsAndAReductionReleasesIn50ms)
{
    auto off = makeLimiter (false, -1.0);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ (off.process (4.0, 0.9), 4.0);

    auto limiter = makeLimiter (true, -1.0);
    for (int i = 0; i < 2000; ++i)
        limiter.process (4.0, 0.5);
    const double held = limiter.reductionDb();
    EXPECT_GT (held, 6.0);

    // Quiet again: the reduction falls with a 50 ms time constant.
    for (int i = 0; i < (int) (0.05 * sampleRate); ++i)
        limiter.process (4.0, 0.01);
    EXPECT_NEAR (limiter.reductionDb(), held / std::numbers::e, 0.05 * held);
    for (int i = 0; i < (int) (2.0 * sampleRate); ++i)
        limiter.process (4.0, 0.01);
    EXPECT_EQ (limiter.reductionDb(), 0.0);
    EXPECT_EQ (limiter.process (4.0, 0.01), 4.0);
}

// ---- De-esser ---------------------------------------------------------------------------------------

/** A sine through the de-esser (stereo frames, the right channel at half level) with every control step
    voiced and the given high-band share; returns the left channel's level change in dB once settled. */
double deEssedDb (DeEsser& deEsser, double frequencyHz, double voiceActivity, double highShare)
{
    const auto x = test::signals::sine (sampleRate, frequencyHz, 0.5, 0.5);
    std::vector<double> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        if (i % samplesPerStep == 0)
            deEsser.controlStep (voiceActivity, highShare);
        const auto out = deEsser.process (lanes::V2 { x[i], 0.5 * x[i] });
        y[i] = out[0];
    }
    const size_t settled = x.size() / 2;
    return toDb (rms (y, settled) / rms (x, settled));
}

TEST (DeEsser, TurnsDownOnlyTheBandAboveFiveKilohertz)
{
    struct Case
    {
        double amount, frequencyHz, voiceActivity, highShare, expectedDb, tolerance;
    };
    const Case cases[] = {
        { 1.0, 500.0, 1.0, 0.9, 0.0, 0.1 }, // below the band: untouched at full reduction
        // Full share, full amount: 10 dB off the band above the low-pass; the low-pass's own phase-shifted
        // remainder at 12 kHz takes off a little more.
        { 1.0, 12000.0, 1.0, 0.9, -11.0, 1.0 },
        { 0.5, 12000.0, 1.0, 0.3, -2.8, 0.5 }, // half the share range, half the amount: 2.5 dB and a bit
        { 1.0, 12000.0, 1.0, 0.1, 0.0, 0.05 }, // below 15 % high-band share nothing happens
        { 1.0, 12000.0, 0.0, 0.9, 0.0, 0.05 }, // unvoiced: nothing happens
        { 0.0, 12000.0, 1.0, 0.9, 0.0, 0.05 }, // amount 0
    };
    for (const auto& c : cases)
    {
        DeEsser deEsser;
        deEsser.prepare (sampleRate, controlRate);
        deEsser.setAmount (c.amount);
        EXPECT_NEAR (deEssedDb (deEsser, c.frequencyHz, c.voiceActivity, c.highShare), c.expectedDb, c.tolerance)
            << c.amount << " at " << c.frequencyHz << " Hz, share " << c.highShare;
    }
}

TEST (DeEsser, LowPassIsTheButterworthDesignAtFiveKilohertz)
{
    // The written-out design (alpha = sin w / 1.4142) and designLowPass with Q 0.7071 agree bit for bit.
    for (const double rate : { 44100.0, 48000.0, 8000.0 })
    {
        DeEsser deEsser;
        deEsser.prepare (rate, 1000.0);
        const double f = std::clamp (std::min (0.4 * rate, 5000.0), 1.0, 0.45 * rate);
        const double w = 2.0 * std::numbers::pi * f / rate;
        const double cosW = std::cos (w), alpha = std::sin (w) / 1.4142;
        const auto design = deEsser.lowPass();
        EXPECT_EQ (design.b0, (1.0 - cosW) * 0.5 / (1.0 + alpha)) << rate;
        EXPECT_EQ (design.b2, design.b0);
        EXPECT_EQ (design.b1, (1.0 - cosW) / (1.0 + alpha));
        EXPECT_EQ (design.a1, -2.0 * cosW / (1.0 + alpha));
        EXPECT_EQ (design.a2, (1.0 - alpha) / (1.0 + alpha));
    }
}

TEST (DeEsser, ReleasesWhenTheVoiceStops)
{
    DeEsser deEsser;
    deEsser.prepare (sampleRate, controlRate);
    deEsser.setAmount (1.0);
    for (int step = 0; step < 200; ++step)
        deEsser.controlStep (1.0, 0.9);
    EXPECT_NEAR (deEsser.reductionDb(), 10.0, 0.01);

    // 40 ms release at the control rate.
    for (int step = 0; step < (int) std::lround (0.04 * controlRate); ++step)
        deEsser.controlStep (0.0, 0.9);
    EXPECT_NEAR (deEsser.reductionDb(), 10.0 / std::numbers::e, 0.2);
}

// ---- No-lift zone hold-back -------------------------------------------------------------------------

ZoneHoldBack makeZone (double amount)
{
    ZoneHoldBack zone;
    zone.prepare (sampleRate, controlRate);
    zone.setBand (200.0, 400.0);
    zone.setAmount (amount);
    zone.reset(); // amount at its target
    zone.setFilterCoefficients (designBandPass (zone.current().centre, zone.current().q, sampleRate));
    return zone;
}

/** The level change in dB of a sine lifted by gain g through the hold-back (mono). */
double liftedDb (ZoneHoldBack& zone, double frequencyHz, double g)
{
    const auto x = test::signals::sine (sampleRate, frequencyHz, 0.1, 0.5);
    std::vector<double> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = zone.process (x[i], g);
    const size_t settled = x.size() / 2;
    return toDb (rms (y, settled) / rms (x, settled));
}

TEST (ZoneHoldBack, TheZoneIsLiftedLessThanTheRest)
{
    const double g = std::pow (10.0, 12.0 / 20.0); // a 12 dB lift
    const double centre = std::sqrt (200.0 * 400.0);
    struct Case
    {
        double amount, frequencyHz, gain, expectedDb, tolerance;
    };
    const Case cases[] = {
        { 1.0, centre, g, 0.0, 0.3 },             // the zone's centre is not lifted at all
        { 0.5, centre, g, 6.0, 0.3 },             // half the amount: lifted by g^0.5
        { 1.0, 4000.0, g, 12.0, 0.3 },            // far from the zone: the full lift
        { 0.0, centre, g, 12.0, 1.0e-9 },         // zone off
        { 1.0, centre, 0.5, toDb (0.5), 1.0e-9 }, // a cut is never held back
    };
    for (const auto& c : cases)
    {
        auto zone = makeZone (c.amount);
        EXPECT_NEAR (liftedDb (zone, c.frequencyHz, c.gain), c.expectedDb, c.tolerance)
            << "amount " << c.amount << " at " << c.frequencyHz << " Hz";
        zone.updateHoldBack();
        EXPECT_NEAR (zone.holdBackDb(), c.gain > 1.0 ? toDb (c.gain) * c.amount : 0.0, 1.0e-9);
    }
}

TEST (ZoneHoldBack, TheRestIsLiftedAtMostThreeDecibelsMore)
{
    // The larger the zone's share of the voice, the more the rest is lifted to make up for it.
    double previous = 0.0;
    for (const double share : { 0.0, 0.1, 0.3, 0.5, 0.9 })
    {
        auto zone = makeZone (1.0);
        double g = 0.0;
        for (int step = 0; step < 3000; ++step)
            g = zone.controlStep (1.0, share, 6.0);
        EXPECT_GE (g, previous) << share;
        EXPECT_GE (g, 6.0) << share;
        EXPECT_LE (g, 9.0) << share;
        previous = g;
        if (share == 0.0)
        {
            EXPECT_EQ (g, 6.0);
        }
        if (share == 0.9)
        {
            EXPECT_EQ (g, 9.0); // at the limit
        }
        EXPECT_EQ (zone.controlStep (1.0, share, -3.0), -3.0) << "cuts are left alone";
    }
    EXPECT_EQ (makeZone (0.0).controlStep (1.0, 0.5, 6.0), 6.0);
}

TEST (ZoneHoldBack, NewEdgesGlideInTheLogDomain)
{
    auto zone = makeZone (1.0);
    zone.setBand (400.0, 800.0);
    ASSERT_TRUE (zone.glide());
    // One control step of a 20 ms glide moves each edge by 1 - exp (-1 / 20.05) of the octave, in log.
    const double k = 1.0 - std::exp (-1.0 / (controlRate * 0.02));
    EXPECT_NEAR (std::log2 (zone.current().low / 200.0), k, 1.0e-9);
    EXPECT_NEAR (std::log2 (zone.current().high / 400.0), k, 1.0e-9);

    int steps = 1;
    while (zone.glide() && steps < 10000)
        ++steps;
    EXPECT_EQ (zone.current().low, zone.target().low);
    EXPECT_EQ (zone.current().high, zone.target().high);
    EXPECT_GT (steps, 100);
    EXPECT_LT (steps, 400); // the last 1e-5 of the log gap snaps
}

// ---- Latency-mode fade ------------------------------------------------------------------------------

TEST (ModeFade, FiveMillisecondsDownASwitchAtSilenceFiveUp)
{
    ModeFade fade;
    fade.prepare (sampleRate);
    EXPECT_FALSE (fade.isActive());
    EXPECT_FALSE (fade.process());
    EXPECT_EQ (fade.gain(), 1.0);

    fade.start();
    const double step = 1.0 / (0.005 * sampleRate);
    int samples = 0, switchAt = -1;
    double previous = fade.gain(), largestStep = 0.0;
    while (fade.isActive() && samples < 10000)
    {
        if (fade.process())
        {
            EXPECT_EQ (switchAt, -1) << "one switch only";
            switchAt = samples;
            EXPECT_EQ (fade.gain(), 0.0);
        }
        largestStep = std::max (largestStep, std::abs (fade.gain() - previous));
        previous = fade.gain();
        ++samples;
    }
    EXPECT_EQ (switchAt, (int) std::ceil (0.005 * sampleRate) - 1);
    EXPECT_EQ (samples, 2 * (int) std::ceil (0.005 * sampleRate));
    EXPECT_LE (largestStep, step * (1.0 + 1.0e-9)); // linear, no jump
    EXPECT_EQ (fade.gain(), 1.0);
}
} // namespace
} // namespace qln
