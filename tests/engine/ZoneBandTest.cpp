#include "engine/ZoneBand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qln
{
TEST (ZoneBand, RestBandIsOneOctaveFrom200To400Hz)
{
    const ZoneBand band;
    EXPECT_EQ (band.low, 200.0);
    EXPECT_EQ (band.high, 400.0);
    EXPECT_DOUBLE_EQ (band.centre, std::sqrt (200.0 * 400.0));
}

TEST (ZoneBand, EdgeSettingsBecomeASaneBandAroundTheirGeometricCentre)
{
    // Expected edges are the centre of the clamped settings, half the clamped width either side.
    struct Case
    {
        double lowSetting, highSetting, centre, widthOctaves;
    };
    const Case cases[] = {
        { 200.0, 400.0, std::sqrt (200.0 * 400.0), 1.0 },
        { 300.0, 310.0, std::sqrt (300.0 * 310.0), 1.0 / 3.0 }, // widened to a third of an octave
        { 400.0, 200.0, std::sqrt (200.0 * 400.0), 1.0 },       // either order
        { 50.0, 5000.0, std::sqrt (100.0 * 1500.0), 2.0 },      // edges clamped, then narrowed to two octaves
        { 2000.0, 3000.0, std::sqrt (1000.0 * 1500.0), std::log2 (1.5) },
    };

    for (const auto& c : cases)
    {
        const auto band = makeZoneBand (c.lowSetting, c.highSetting);
        const auto tag = ::testing::Message() << c.lowSetting << ".." << c.highSetting;
        EXPECT_NEAR (band.centre, c.centre, 1e-9) << tag;
        EXPECT_NEAR (band.low, c.centre * std::exp2 (-c.widthOctaves / 2.0), 1e-9) << tag;
        EXPECT_NEAR (band.high, c.centre * std::exp2 (c.widthOctaves / 2.0), 1e-9) << tag;
    }

    // The widest case clamps both edges: 100..1500 Hz is more than two octaves, so two octaves remain
    // around sqrt (100 x 1500).
    const auto wide = makeZoneBand (50.0, 5000.0);
    EXPECT_NEAR (wide.centre, 387.3, 0.05);
    EXPECT_NEAR (wide.low, 193.6, 0.05);
    EXPECT_NEAR (wide.high, 774.6, 0.05);
}

TEST (ZoneBand, ANaNEdgeFallsBackToTheRestEdgeInsteadOfPoisoningTheFilters)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto band = makeZoneBand (nan, nan);
    EXPECT_NEAR (band.low, 200.0, 1e-9);
    EXPECT_NEAR (band.high, 400.0, 1e-9);
    EXPECT_TRUE (std::isfinite (makeZoneBand (nan, 1000.0).q));
    EXPECT_TRUE (std::isfinite (makeZoneBand (std::numeric_limits<double>::infinity(), 300.0).q));
}

TEST (ZoneBand, ResponseHoldsTheCentreBackByTheAmountAndFadesAway)
{
    for (const auto& band : { makeZoneBand (200.0, 400.0), makeZoneBand (300.0, 310.0), makeZoneBand (50.0, 5000.0) })
    {
        const auto tag = ::testing::Message() << band.low << ".." << band.high;
        for (const double amountDb : { 1.0, 6.0, 20.0 })
        {
            EXPECT_NEAR (band.responseDb (amountDb, band.centre), -amountDb, 1e-9) << tag;

            // Symmetric on a log-frequency axis and weaker the further away.
            EXPECT_NEAR (
                band.responseDb (amountDb, band.centre * 1.7), band.responseDb (amountDb, band.centre / 1.7), 1e-9)
                << tag;
            EXPECT_GT (band.responseDb (amountDb, band.centre * 2.0), band.responseDb (amountDb, band.centre * 1.2))
                << tag;
        }

        // At the edges, two thirds of the held-back power share 1 - p: 1 / (1 + 10^-0.3).
        const double p = std::pow (10.0, -6.0 / 10.0);
        const double atEdges = 10.0 * std::log10 (1.0 - (1.0 - p) / (1.0 + std::pow (10.0, -0.3)));
        EXPECT_NEAR (band.responseDb (6.0, band.low), atEdges, 1e-9) << tag;
        EXPECT_NEAR (band.responseDb (6.0, band.high), atEdges, 1e-9) << tag;
    }

    // Ten times the centre of the one-octave band lies far outside it: the band-pass is down about
    // 40 dB there, so the change is a few hundredths of a dB.
    const auto octave = makeZoneBand (200.0, 400.0);
    EXPECT_NEAR (octave.responseDb (6.0, 10.0 * octave.centre), 0.0, 0.05);
    EXPECT_NEAR (octave.responseDb (6.0, octave.centre / 10.0), 0.0, 0.05);
}

TEST (ZoneBand, ResponseIsFlatWithoutAmountOrFrequency)
{
    const auto band = makeZoneBand (200.0, 400.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (band.responseDb (0.0, band.centre), 0.0);
    EXPECT_EQ (band.responseDb (-3.0, band.centre), 0.0);
    EXPECT_EQ (band.responseDb (6.0, 0.0), 0.0);
    EXPECT_EQ (band.responseDb (6.0, -100.0), 0.0);
    EXPECT_EQ (band.responseDb (nan, band.centre), 0.0);
    EXPECT_EQ (band.responseDb (6.0, nan), 0.0);
}
} // namespace qln
