#include "editor/SpectrumAnalyser.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace qln
{
namespace
{
constexpr double rate = 44100.0;
constexpr double frameSeconds = 0.032; // two editor frames
constexpr int bands = SpectrumAnalyser::bandCount;

double powerDb (double p) { return 10.0 * std::log10 (std::max (1.0e-20, p)); }
double tiltDb (int band) { return 3.0 * std::log2 (SpectrumAnalyser::bandCentreHz (band) / 1000.0); }

struct Analyser : ::testing::Test
{
    Analyser() { analyser.prepare (rate); }

    int n() const { return analyser.fftSize; }

    void fillSine (double amplitude, double cyclesPerFrame)
    {
        for (int i = 0; i < n(); ++i)
            analyser.input[(std::size_t) i] =
                (float) (amplitude * std::sin (2.0 * std::numbers::pi * cyclesPerFrame * i / n()));
    }

    /** An impulse under the window's peak: every bin gets the same power, windowNorm. */
    void fillFlat (float height = 1.0f)
    {
        std::fill (analyser.input.begin(), analyser.input.end(), 0.0f);
        analyser.input[(std::size_t) n() / 2] = height;
    }

    void fillSilence() { std::fill (analyser.input.begin(), analyser.input.end(), 0.0f); }

    SpectrumAnalyser analyser;
};
} // namespace

TEST (SpectrumAnalyser, StartsUnpreparedAtItsRestValues)
{
    const SpectrumAnalyser analyser;
    EXPECT_EQ (analyser.sampleRate, 0.0);
    EXPECT_EQ (analyser.fftSize, 0);
    EXPECT_EQ (analyser.topDb, -20.0);
    EXPECT_EQ (analyser.windowNorm, 1.0);
    EXPECT_FALSE (analyser.hasAverage);
    EXPECT_FALSE (analyser.topValid);
    EXPECT_EQ (analyser.displayLevels[0], 0.0);
}

// A bin stays about 11 Hz wide whatever the rate; a rate that is no rate counts as 44.1 kHz.
TEST (SpectrumAnalyser, TransformSizeFollowsTheRate)
{
    struct Case
    {
        double rate, stored;
        int size;
    };
    const Case cases[] = { { 0.0, 44100.0, 4096 }, { -48000.0, 44100.0, 4096 }, { std::nan (""), 44100.0, 4096 },
        { 44100.0, 44100.0, 4096 }, { 64000.0, 64000.0, 4096 }, { 64000.5, 64000.5, 8192 }, { 96000.0, 96000.0, 8192 },
        { 128000.0, 128000.0, 8192 }, { 192000.0, 192000.0, 16384 } };

    for (const auto& c : cases)
    {
        SpectrumAnalyser analyser;
        analyser.prepare (c.rate);
        EXPECT_EQ (analyser.sampleRate, c.stored) << c.rate;
        EXPECT_EQ (analyser.fftSize, c.size) << c.rate;
        EXPECT_EQ (analyser.input.size(), (std::size_t) c.size);
        EXPECT_EQ (analyser.power.size(), (std::size_t) c.size / 2 + 1);
        EXPECT_EQ (analyser.displayLevels[7], SpectrumAnalyser::silentDb);
        EXPECT_EQ (analyser.topDb, -20.0);
    }
}

// The transform against a plain DFT of the windowed input, computed in double: every bin's power agrees
// to float precision (relative to the largest bin, as float rounding errors scale with the whole frame).
TEST_F (Analyser, PowerMatchesAPlainDft)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    for (auto& x : analyser.input)
        x = uniform (random);

    analyser.process (true, frameSeconds);

    const auto size = n();
    std::vector<double> reference ((std::size_t) size / 2 + 1);
    double windowSum = 0.0, largest = 0.0;
    for (int i = 0; i < size; ++i)
        windowSum += 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / size);

    for (int k = 0; k <= size / 2; ++k)
    {
        std::complex<double> sum;
        for (int i = 0; i < size; ++i)
        {
            const auto w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / size);
            sum += (double) analyser.input[(std::size_t) i] * w
                   * std::polar (1.0, -2.0 * std::numbers::pi * (double) ((std::int64_t) k * i % size) / size);
        }
        reference[(std::size_t) k] = std::norm (sum) * 4.0 / (windowSum * windowSum);
        largest = std::max (largest, reference[(std::size_t) k]);
    }

    for (int k = 0; k <= size / 2; ++k)
        ASSERT_NEAR (analyser.power[(std::size_t) k], reference[(std::size_t) k], 1.0e-4 * largest) << "bin " << k;
}

// The window's normalisation: a sine of amplitude 1 centred on bin k has power 1 in bin k (and the Hann
// window's quarter in each neighbour), at every transform size.
TEST (SpectrumAnalyser, UnitSineCentredOnABinHasPowerOne)
{
    for (const auto r : { 44100.0, 96000.0, 192000.0 })
    {
        SpectrumAnalyser analyser;
        analyser.prepare (r);
        const auto size = analyser.fftSize;

        for (const auto k : { 5, 100, size / 4 })
        {
            for (int i = 0; i < size; ++i)
                analyser.input[(std::size_t) i] = (float) std::sin (2.0 * std::numbers::pi * k * i / size);

            analyser.process (true, frameSeconds);
            EXPECT_NEAR (analyser.power[(std::size_t) k], 1.0, 1.0e-4) << r << " Hz, bin " << k;
            EXPECT_NEAR (analyser.power[(std::size_t) k + 1], 0.25, 1.0e-4) << r << " Hz, bin " << k;
            EXPECT_NEAR (analyser.power[(std::size_t) k + 3], 0.0, 1.0e-6) << r << " Hz, bin " << k;
        }
    }
}

// A flat spectrum (every bin the same power) reads as the tilt alone in every band: the narrow low bands
// (interpolated between bins) and the wide high ones (averaged over their bins, not summed) alike, and
// the smoothing across bands only blends the tilt's gentle slope.
TEST_F (Analyser, FlatSpectrumShowsTheTiltInEveryBand)
{
    fillFlat();
    analyser.process (true, frameSeconds);

    const auto flatDb = powerDb (analyser.windowNorm);
    for (int b = 0; b < bands; ++b)
    {
        double sum = 0.0, weights = 0.0;
        for (int j = std::max (b - 3, 0); j <= std::min (b + 3, bands - 1); ++j)
        {
            sum += (4 - std::abs (b - j)) * std::pow (10.0, (flatDb + tiltDb (j)) / 10.0);
            weights += 4 - std::abs (b - j);
        }
        ASSERT_NEAR (analyser.rawLevels[(std::size_t) b], powerDb (sum / weights), 1.0e-3) << "band " << b;
    }

    // 3 dB per octave, 0 at 1 kHz.
    const auto at1k = SpectrumAnalyser::levelAt (analyser.displayLevels, 1000.0);
    EXPECT_NEAR (at1k, flatDb, 0.05);
    EXPECT_NEAR (SpectrumAnalyser::levelAt (analyser.displayLevels, 4000.0) - at1k, 6.0, 0.05);
    EXPECT_NEAR (SpectrumAnalyser::levelAt (analyser.displayLevels, 250.0) - at1k, -6.0, 0.05);
}

// A sine shows where it is: its band is the loudest, and the smoothing spreads it over three bands
// either side with weights 4 : 3 : 2 : 1 (so its neighbours lie 10 log10 (4/3) dB lower at most).
TEST_F (Analyser, SineLightsItsBandAndTheSmoothingSpreadsIt)
{
    const auto binHz = rate / n();
    const auto k = 280; // 3015 Hz: a band several bins wide
    fillSine (1.0, k);
    analyser.process (true, frameSeconds);

    const auto loudest =
        std::max_element (analyser.rawLevels.begin(), analyser.rawLevels.end()) - analyser.rawLevels.begin();
    const auto hz = k * binHz;
    EXPECT_LE (SpectrumAnalyser::bandLowHz ((int) loudest) - binHz, hz);
    EXPECT_GE (SpectrumAnalyser::bandLowHz ((int) loudest + 1) + binHz, hz);
    EXPECT_LT (analyser.rawLevels[(std::size_t) loudest + 5], analyser.rawLevels[(std::size_t) loudest] - 20.0);
}

// Instant rise, then a fall towards -200 dB with a 0.35 s time constant when no samples come; the
// average and the top stay where they are.
TEST_F (Analyser, DisplayFallsWithoutNewDataWhileAverageAndTopStay)
{
    fillFlat();
    analyser.process (true, frameSeconds);
    const auto shown = analyser.displayLevels;
    const auto average = analyser.averageDb;
    const auto top = analyser.topDb;
    EXPECT_EQ (shown, analyser.rawLevels); // the rise is instant

    analyser.process (false, 0.35);
    for (int b = 0; b < bands; ++b)
    {
        const auto expected =
            shown[(std::size_t) b] + (SpectrumAnalyser::silentDb - shown[(std::size_t) b]) * (1.0 - std::exp (-1.0));
        ASSERT_NEAR (analyser.displayLevels[(std::size_t) b], expected, 1.0e-9) << "band " << b;
    }
    EXPECT_EQ (analyser.averageDb, average);
    EXPECT_EQ (analyser.topDb, top);

    // No time, no change; a negative time counts as none.
    const auto before = analyser.displayLevels;
    analyser.process (false, 0.0);
    analyser.process (false, -1.0);
    EXPECT_EQ (analyser.displayLevels, before);
}

// Frames below the gate (-55 dB mean square) update the display but form no average and set no top.
TEST_F (Analyser, QuietFramesFormNoAverage)
{
    const auto quiet = std::sqrt (2.0) * std::pow (10.0, -56.0 / 20.0); // a sine of -56 dB mean square
    fillSine (quiet, 300);
    analyser.process (true, frameSeconds);
    EXPECT_GT (SpectrumAnalyser::levelAt (analyser.displayLevels, 300 * rate / n()), -80.0);
    EXPECT_FALSE (analyser.hasAverage);
    EXPECT_FALSE (analyser.topValid);
    EXPECT_EQ (analyser.topDb, -20.0);
    EXPECT_EQ (*std::max_element (analyser.averagePower.begin(), analyser.averagePower.end()), 0.0);

    fillSilence();
    analyser.process (true, frameSeconds);
    EXPECT_FALSE (analyser.hasAverage);
    EXPECT_EQ (analyser.topDb, -20.0);

    const auto loud = std::sqrt (2.0) * std::pow (10.0, -54.0 / 20.0);
    fillSine (loud, 300);
    analyser.process (true, frameSeconds);
    EXPECT_TRUE (analyser.hasAverage);
}

// The first frame above the gate sets the average outright; later ones move it in power with a 2.5 s
// time constant. The top starts 16 dB above the average's peak and then follows it, rising with 0.3 s
// and falling with 3 s.
TEST_F (Analyser, AverageAndTopFollowTheLoudFrames)
{
    fillFlat();
    analyser.process (true, frameSeconds);
    ASSERT_TRUE (analyser.hasAverage);
    EXPECT_EQ (analyser.averageDb, analyser.rawLevels);
    const auto firstPeak = *std::max_element (analyser.averageDb.begin(), analyser.averageDb.end());
    EXPECT_DOUBLE_EQ (analyser.topDb, firstPeak + 16.0);

    const auto firstPower = analyser.averagePower;
    fillFlat (10.0f); // 20 dB louder everywhere
    analyser.process (true, 2.5);
    const auto share = 1.0 - std::exp (-1.0);
    for (int b = 0; b < bands; ++b)
    {
        const auto target = std::pow (10.0, analyser.rawLevels[(std::size_t) b] / 10.0);
        const auto expected = firstPower[(std::size_t) b] + (target - firstPower[(std::size_t) b]) * share;
        ASSERT_NEAR (analyser.averagePower[(std::size_t) b] / expected, 1.0, 1.0e-9) << "band " << b;
        ASSERT_NEAR (analyser.averageDb[(std::size_t) b], powerDb (expected), 1.0e-6);
    }

    // Rising: 0.3 s covers 1 - 1/e of the way to the new target.
    const auto topBefore = analyser.topDb;
    analyser.process (true, 0.3);
    const auto peak = *std::max_element (analyser.averageDb.begin(), analyser.averageDb.end());
    EXPECT_NEAR (analyser.topDb, topBefore + (peak + 16.0 - topBefore) * share, 1.0e-9);

    // Falling, with no new data: 3 s for 1 - 1/e of the way down. A 20 dB drop of the average leaves the
    // top above its target, and the average stands still while no data comes.
    SpectrumAnalyser falling;
    falling.prepare (rate);
    std::fill (falling.input.begin(), falling.input.end(), 0.0f);
    falling.input[(std::size_t) falling.fftSize / 2] = 10.0f;
    falling.process (true, frameSeconds);
    falling.input[(std::size_t) falling.fftSize / 2] = 1.0f;
    falling.process (true, 2.5);
    const auto fallingPeak = *std::max_element (falling.averageDb.begin(), falling.averageDb.end());
    const auto fallingTop = falling.topDb;
    ASSERT_GT (fallingTop, fallingPeak + 16.0);
    falling.process (false, 3.0);
    EXPECT_NEAR (falling.topDb, fallingTop + (fallingPeak + 16.0 - fallingTop) * share, 1.0e-9);
}

// levelAt reads between band centres and holds the end bands beyond the axis (no extrapolation).
TEST (SpectrumAnalyser, LevelAtInterpolatesAndClampsAtTheEnds)
{
    SpectrumAnalyser::Bands ramp;
    for (int b = 0; b < bands; ++b)
        ramp[(std::size_t) b] = 2.0 * b - 50.0;

    struct Case
    {
        double hz, level;
    };
    const Case cases[] = { { 10.0, ramp[0] }, { 0.0, ramp[0] }, { -5.0, ramp[0] }, { 60.0, ramp[0] },
        { 20000.0, ramp[119] }, { 8000.0, ramp[119] }, { SpectrumAnalyser::bandCentreHz (40), ramp[40] },
        { std::sqrt (SpectrumAnalyser::bandCentreHz (40) * SpectrumAnalyser::bandCentreHz (41)), ramp[40] + 1.0 },
        { SpectrumAnalyser::bandCentreHz (118), ramp[118] } };

    for (const auto& c : cases)
        EXPECT_NEAR (SpectrumAnalyser::levelAt (ramp, c.hz), c.level, 1.0e-9) << c.hz << " Hz";
}

// Processing allocates nothing, with or without new data: every buffer was sized by prepare.
TEST_F (Analyser, ProcessAllocatesNothing)
{
    fillFlat();
    const test::ScopedAllocationCount count;
    analyser.process (true, frameSeconds);
    analyser.process (false, frameSeconds);
    EXPECT_EQ (count.allocations(), 0u);
}
} // namespace qln
