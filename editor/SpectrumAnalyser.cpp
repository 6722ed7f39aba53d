/*
 * Turns a block of mono samples into log-spaced, tilted band levels and follows them over time.
 * prepare picks the transform size from the rate and builds the Hann window, the twiddle table and
 * the buffers; it must run before process. process measures the block's level against a gate,
 * windows the block, runs an in-place radix-2 transform, and converts the bins to normalised
 * power. measureBands then pools the bins into bands and smooths them across neighbours. The
 * display rises at once and falls exponentially; a gated average is kept in power; and the top of
 * scale follows the average, or the display until an average exists.
 */
#include "editor/SpectrumAnalyser.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qln
{
namespace
{
constexpr double defaultRate = 44100.0;
constexpr double powerFloor = 1.0e-20; // -200 dB: the display's "nothing"
// The gate is compared against the mean square of the unwindowed input block, in dB.
constexpr double gateDb = -55.0;       // mean square of the analysed samples; quieter frames are not averaged
constexpr double displayFallSeconds = 0.35;
constexpr double averageSeconds = 2.5;
constexpr double topRiseSeconds = 0.3, topFallSeconds = 3.0;
constexpr double topHeadroomDb = 16.0;
constexpr double tiltDbPerOctave = 3.0; // a voice falls off towards the top; this shows it about level
constexpr double tiltPivotHz = 1000.0;
constexpr int smoothingReach = 3; // bands on each side, weighted 4 - distance

// Clamping at powerFloor makes zero power come out as -200 dB, the same as silentDb.
double powerToDb (double p) noexcept { return 10.0 * std::log10 (std::max (powerFloor, p)); }
double dbToPower (double db) noexcept { return std::pow (10.0, db / 10.0); }

/** Share of a step of length dt covered by a one-pole follower with time constant `seconds`. */
double followShare (double dt, double seconds) noexcept { return 1.0 - std::exp (-dt / seconds); }

// Worked example: 48 kHz gives 4096 bins, 96 kHz gives 8192 and 192 kHz gives 16384; each bin is
// about 11.7 Hz wide.
int fftSizeFor (double rate) noexcept
{
    if (rate <= 64000.0)
        return 4096;
    if (rate <= 128000.0)
        return 8192;
    return 16384;
}
} // namespace

// Each band is a fixed ratio of about 1.0416 above the previous one. Band 0 starts at 60 Hz, band
// 120 at 8000 Hz, and band 60 at 60 times the square root of 133.33, about 693 Hz.
double SpectrumAnalyser::bandLowHz (int band) noexcept
{
    return lowestHz * std::pow (highestHz / lowestHz, (double) band / bandCount);
}

double SpectrumAnalyser::bandCentreHz (int band) noexcept
{
    return std::sqrt (bandLowHz (band) * bandLowHz (band + 1));
}

void SpectrumAnalyser::prepare (double rate)
{
    sampleRate = rate > 0.0 ? rate : defaultRate; // NaN fails the test too
    fftSize = fftSizeFor (sampleRate);
    const auto n = (std::size_t) fftSize;

    window.resize (n);
    double windowSum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        // Periodic Hann: its sum is exactly N / 2, and a bin-centred sine leaks only into its neighbours.
        window[i] = (float) (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (double) i / (double) n));
        windowSum += window[i];
    }
    // The window sums to N/2, so windowNorm is 16/N². A unit sine centred on a bin gives a
    // magnitude of N/4 there, and (N/4)² times 16/N² is 1.
    windowNorm = 4.0 / (windowSum * windowSum);

    input.assign (n, 0.0f);
    fftBuffer.assign (n, {});
    // Butterflies only ever index stride * j < N/2, so half a circle of twiddles is enough.
    twiddles.resize (n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
    {
        const auto angle = -2.0 * std::numbers::pi * (double) k / (double) n;
        twiddles[k] = { (float) std::cos (angle), (float) std::sin (angle) };
    }
    // Bins 0 through N/2 inclusive, the non-negative frequencies of a real input.
    power.assign (n / 2 + 1, 0.0);

    rawLevels.fill (silentDb);
    displayLevels.fill (silentDb);
    averageDb.fill (silentDb);
    averagePower.fill (0.0);
    topDb = -20.0;
    hasAverage = topValid = false;
}

void SpectrumAnalyser::transform() noexcept
{
    const auto n = (std::size_t) fftSize;

    // Bit-reversal reordering, then radix-2 butterflies of growing length.
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        // Advances j as a bit-reversed counter: it clears the high set bits, then sets the first
        // clear one.
        auto bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j |= bit;

        // Swapping only when i < j moves each pair once.
        if (i < j)
            std::swap (fftBuffer[i], fftBuffer[j]);
    }

    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const auto half = length / 2;
        // For a butterfly of length L, exp (-2πij/L) equals twiddles[j·N/L].
        const auto stride = n / length;

        for (std::size_t start = 0; start < n; start += length)
            for (std::size_t j = 0; j < half; ++j)
            {
                const auto a = fftBuffer[start + j];
                const auto b = fftBuffer[start + j + half] * twiddles[stride * j];
                fftBuffer[start + j] = a + b;
                fftBuffer[start + j + half] = a - b;
            }
    }
}

void SpectrumAnalyser::measureBands() noexcept
{
    const auto halfSize = fftSize / 2;
    const auto binHz = sampleRate / fftSize;

    for (int band = 0; band < bandCount; ++band)
    {
        const auto lo = bandLowHz (band), hi = bandLowHz (band + 1);
        const auto centre = bandCentreHz (band);
        // s and e are the whole bins inside the band. Example at 48 kHz: band 119 spans 7680 to
        // 8000 Hz, which gives bins 656 to 682, 27 in all. Band 0, which is 2.5 Hz wide, takes the
        // narrow branch instead.
        const auto s = (int) std::ceil (lo / binHz);
        const auto e = std::min ((int) std::floor (hi / binHz), halfSize);
        double p = 0.0;

        if (hi - lo >= binHz && e >= s)
        {
            for (int k = s; k <= e; ++k)
                p += power[(std::size_t) k];
            // The mean, not the sum, so wide bands do not read louder than narrow ones.
            p /= e - s + 1;
        }
        else
        {
            // Narrower than a bin: read the spectrum at the band's centre.
            const auto x = std::min ((double) halfSize, centre / binHz);
            const auto i = std::min ((int) x, halfSize - 1);
            const auto frac = x - i;
            p = (1.0 - frac) * power[(std::size_t) i] + frac * power[(std::size_t) i + 1];
        }

        // Worked example: a centre of 2000 Hz adds 3 dB, 500 Hz subtracts 3 dB, and 125 Hz
        // subtracts 9 dB.
        rawLevels[(std::size_t) band] = powerToDb (p) + tiltDbPerOctave * std::log2 (centre / tiltPivotHz);
    }

    // Smooth across neighbouring bands in power, so single bins do not make a comb of the display.
    Bands linear;
    for (int band = 0; band < bandCount; ++band)
        linear[(std::size_t) band] = dbToPower (rawLevels[(std::size_t) band]);

    // The weights are 4, 3, 2 and 1 by distance. Edge bands have fewer neighbours and are divided
    // by their own weight sum; band 0's is 4 + 3 + 2 + 1 = 10.
    for (int band = 0; band < bandCount; ++band)
    {
        double sum = 0.0, weights = 0.0;
        for (int j = std::max (band - smoothingReach, 0); j <= std::min (band + smoothingReach, bandCount - 1); ++j)
        {
            const auto w = (double) (smoothingReach + 1 - std::abs (band - j));
            sum += w * linear[(std::size_t) j];
            weights += w;
        }
        rawLevels[(std::size_t) band] = powerToDb (sum / weights);
    }
}

void SpectrumAnalyser::process (bool newData, double dt) noexcept
{
    jassert (fftSize > 0); // prepare() first
    if (fftSize <= 0)
        return;

    if (! (dt > 0.0)) // negative or NaN
        dt = 0.0;

    const auto n = (std::size_t) fftSize;
    bool active = false;

    if (newData)
    {
        double sumOfSquares = 0.0;
        for (const auto x : input)
            sumOfSquares += (double) x * x;
        active = powerToDb (sumOfSquares / (double) n) > gateDb;

        for (std::size_t i = 0; i < n; ++i)
            fftBuffer[i] = { input[i] * window[i], 0.0f };

        transform();

        for (std::size_t k = 0; k <= n / 2; ++k)
        {
            const auto bin = fftBuffer[k];
            power[k] = ((double) bin.real() * bin.real() + (double) bin.imag() * bin.imag()) * windowNorm;
        }

        measureBands();
    }
    else
    {
        // Without new data the raw levels are silent, so the display only falls.
        rawLevels.fill (silentDb);
    }

    const auto fall = followShare (dt, displayFallSeconds);
    for (int band = 0; band < bandCount; ++band)
    {
        auto& shown = displayLevels[(std::size_t) band];
        const auto raw = rawLevels[(std::size_t) band];
        // Worked example: with dt 1/30, fall is about 0.091. A shown level of -40 against a raw
        // level of -60 becomes about -41.8.
        shown = shown <= raw ? raw : shown + (raw - shown) * fall;
    }

    if (active)
    {
        // The first frame above the gate copies its power in full.
        const auto share = hasAverage ? followShare (dt, averageSeconds) : 1.0; // the first frame sets it
        for (int band = 0; band < bandCount; ++band)
        {
            auto& p = averagePower[(std::size_t) band];
            // The average is kept in power and converted to dB after each update.
            p += (dbToPower (rawLevels[(std::size_t) band]) - p) * share;
            averageDb[(std::size_t) band] = powerToDb (p);
        }
        hasAverage = true;
    }

    // The top follows the average once one exists, otherwise the display while the input is above
    // the gate; otherwise it is left unchanged.
    if (hasAverage || active)
    {
        const auto& source = hasAverage ? averageDb : displayLevels;
        const auto peak = std::max (silentDb, *std::max_element (source.begin(), source.end()));
        const auto target = peak + topHeadroomDb;

        // It rises towards the target over 0.3 s and falls over 3 s.
        if (topValid)
            topDb += (target - topDb) * followShare (dt, topDb < target ? topRiseSeconds : topFallSeconds);
        else
            topDb = target;

        topValid = true;
    }
}

// Band positions are shifted by 0.5 so that band centres land on whole numbers. For example, 1000
// Hz sits at about 68.5, halfway between bands 68 and 69.
double SpectrumAnalyser::levelAt (const Bands& values, double frequencyHz) noexcept
{
    const auto position =
        std::log (std::max (1.0, frequencyHz) / lowestHz) / std::log (highestHz / lowestHz) * bandCount - 0.5;
    const auto x = std::clamp (position, 0.0, (double) (bandCount - 1)); // NaN is ruled out by the max above
    // i is capped at bandCount - 2 so i + 1 stays valid; x = 119 gives i 118 with frac 1.
    const auto i = std::min ((int) x, bandCount - 2);
    const auto frac = x - i;
    return (1.0 - frac) * values[(std::size_t) i] + frac * values[(std::size_t) i + 1];
}
} // namespace qln
