#include "engine/Biquad.h"

#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qln
{
namespace
{
double magnitudeDb (const Biquad& s, double f, double fs)
{
    return 10.0 * std::log10 (biquadMagnitudeSquared (s, f, fs));
}

constexpr double halfPowerDb = -3.0102999566398121; // 10 log10 (0.5)
constexpr double butterworthQ = std::numbers::sqrt2 / 2.0;
} // namespace

// ITU-R BS.1770-4 publishes both K-weighting stages as coefficients at 48 kHz; designing from the
// analogue prototype must land on them (the published figures carry 14 digits).
TEST (KWeighting, MatchesTheStandardsPublishedCoefficientsAt48k)
{
    const auto shelf = designKWeightingShelf (48000.0);
    EXPECT_NEAR (shelf.b0, 1.53512485958697, 1e-9);
    EXPECT_NEAR (shelf.b1, -2.69169618940638, 1e-9);
    EXPECT_NEAR (shelf.b2, 1.19839281085285, 1e-9);
    EXPECT_NEAR (shelf.a1, -1.69065929318241, 1e-9);
    EXPECT_NEAR (shelf.a2, 0.73248077421585, 1e-9);

    const auto highPass = designKWeightingHighPass (48000.0);
    EXPECT_EQ (highPass.b0, 1.0);
    EXPECT_EQ (highPass.b1, -2.0);
    EXPECT_EQ (highPass.b2, 1.0);
    EXPECT_NEAR (highPass.a1, -1.99004745483398, 1e-9);
    EXPECT_NEAR (highPass.a2, 0.99007225036621, 1e-9);
}

TEST (KWeighting, CurveShapeAtSeveralRates)
{
    // The K curve: about +0.7 dB at 1 kHz (which the -0.691 offset cancels), the +4 dB shelf at the top,
    // and the RLB high-pass (second order, near 38 Hz, Q 0.5: about -13 dB at 20 Hz) taking away the
    // lows. Tolerances cover the bilinear warp between rates.
    struct Point
    {
        double hz, db, tolerance;
    };
    const Point curve[] = { { 1000.0, 0.691, 0.02 }, { 10000.0, 4.0, 0.1 }, { 20.0, -13.3, 0.5 } };
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
        for (const auto& p : curve)
        {
            const auto db = magnitudeDb (designKWeightingShelf (fs), p.hz, fs)
                            + magnitudeDb (designKWeightingHighPass (fs), p.hz, fs);
            EXPECT_NEAR (db, p.db, p.tolerance) << p.hz << " Hz at " << fs;
        }
}

TEST (CookbookDesigns, GainsAtTheirDefiningFrequencies)
{
    const double fs = 44100.0;
    EXPECT_NEAR (magnitudeDb (designLowPass (1000.0, butterworthQ, fs), 1000.0, fs), halfPowerDb, 1e-9);
    EXPECT_NEAR (magnitudeDb (designLowPass (1000.0, butterworthQ, fs), 1.0e-3, fs), 0.0, 1e-9);
    EXPECT_NEAR (magnitudeDb (designHighPass (150.0, butterworthQ, fs), 150.0, fs), halfPowerDb, 1e-9);
    EXPECT_NEAR (magnitudeDb (designHighPass (150.0, butterworthQ, fs), fs / 2.0 - 1.0e-3, fs), 0.0, 1e-6);
    EXPECT_NEAR (magnitudeDb (designBandPass (283.0, 1.0, fs), 283.0, fs), 0.0, 1e-9);
    EXPECT_NEAR (magnitudeDb (designPeak (1500.0, 0.9, 3.0, fs), 1500.0, fs), 3.0, 1e-9);
    EXPECT_NEAR (magnitudeDb (designPeak (1500.0, 0.9, -3.0, fs), 1500.0, fs), -3.0, 1e-9);

    // Shelves: full gain on their side, none on the other, half the gain (in dB) at the corner.
    EXPECT_NEAR (magnitudeDb (designShelf (180.0, 2.5, fs, false), 1.0e-3, fs), 2.5, 1e-6);
    EXPECT_NEAR (magnitudeDb (designShelf (180.0, 2.5, fs, false), 180.0, fs), 1.25, 1e-9);
    EXPECT_NEAR (magnitudeDb (designShelf (8000.0, -2.5, fs, true), fs / 2.0 - 1.0e-3, fs), -2.5, 1e-6);
    EXPECT_NEAR (magnitudeDb (designShelf (8000.0, -2.5, fs, true), 8000.0, fs), -1.25, 1e-9);
    EXPECT_NEAR (magnitudeDb (designShelf (8000.0, -2.5, fs, true), 1.0e-3, fs), 0.0, 1e-9);
}

TEST (CookbookDesigns, FrequenciesAreClampedBelowNyquist)
{
    const double fs = 8000.0;
    struct Case
    {
        Biquad clamped, expected;
        const char* what;
    };
    const Case cases[] = {
        { designLowPass (6000.0, butterworthQ, fs), designLowPass (3600.0, butterworthQ, fs),
            "low-pass above 0.45 fs" },
        { designHighPass (0.1, butterworthQ, fs), designHighPass (1.0, butterworthQ, fs), "high-pass below 1 Hz" },
        { designBandPass (5000.0, 1.0, fs), designBandPass (3600.0, 1.0, fs), "band-pass above 0.45 fs" },
        { designPeak (7000.0, 1.0, 3.0, fs), designPeak (3600.0, 1.0, 3.0, fs), "peak above 0.45 fs" },
        { designShelf (16000.0, 2.0, fs, true), designShelf (3600.0, 2.0, fs, true), "shelf above 0.45 fs" },
    };
    for (const auto& c : cases)
    {
        EXPECT_DOUBLE_EQ (c.clamped.b0, c.expected.b0) << c.what;
        EXPECT_DOUBLE_EQ (c.clamped.a1, c.expected.a1) << c.what;
        EXPECT_DOUBLE_EQ (c.clamped.a2, c.expected.a2) << c.what;
    }
}

// The running section must do what its magnitude function says: a sine's steady-state gain.
TEST (Biquad, FilteredSineGainMatchesMagnitude)
{
    const double fs = 48000.0;
    for (const double hz : { 100.0, 1000.0, 5000.0 })
    {
        auto section = designHighPass (1000.0, butterworthQ, fs);
        const auto input = test::signals::sine (fs, hz, 1.0, 1.0);
        double inEnergy = 0.0, outEnergy = 0.0;
        for (size_t i = 0; i < input.size(); ++i)
        {
            const auto y = section.processSample (input[i]);
            if (i >= input.size() / 2) // past the transient
            {
                inEnergy += input[i] * input[i];
                outEnergy += y * y;
            }
        }
        EXPECT_NEAR (10.0 * std::log10 (outEnergy / inEnergy), magnitudeDb (section, hz, fs), 0.01) << hz;
    }
}

TEST (Biquad, PassThroughAndResetKeepCoefficients)
{
    Biquad pass;
    EXPECT_EQ (pass.processSample (0.25), 0.25);

    auto section = designLowPass (500.0, 1.0, 44100.0);
    const auto b0 = section.b0;
    section.processSample (1.0);
    section.reset();
    EXPECT_EQ (section.z1, 0.0);
    EXPECT_EQ (section.z2, 0.0);
    EXPECT_EQ (section.b0, b0);

    Biquad bank[3] = { section, section, section };
    resetBiquads (bank, 2);
    EXPECT_EQ (bank[0].b0, 1.0);
    EXPECT_EQ (bank[1].a1, 0.0);
    EXPECT_EQ (bank[2].b0, b0); // outside the run
}
} // namespace qln
