#include "engine/ScopeColumns.h"

#include <algorithm>
#include <cmath>

namespace qln
{
namespace
{
constexpr float restDb = -120.0f;                 // "nothing measured"
constexpr double averageHalfSeconds = 0.2;        // the sliding average spans this much either side
constexpr double averageEnergyFloor = 1.0e-20;    // -200 dB: keeps the logarithm finite
constexpr std::int64_t minVoicedShareDivisor = 3; // an average needs a third of its entries voiced

double energyOf (float loudness) noexcept { return std::pow (10.0, (double) loudness / 10.0); }

/** Running sums with one leading zero, so that the sum over [s, e) is at (e) - at (s). */
template <typename Value>
struct PrefixSum
{
    std::vector<Value> sums;
    Value over (std::int64_t s, std::int64_t e) const noexcept { return sums[(std::size_t) e] - sums[(std::size_t) s]; }
};

/** The loudness of the mean energy over [s, e), or -120 when that span is empty or fewer than a third
    of its entries are voiced: a mostly silent span has no loudness worth drawing. */
float averageLoudness (
    const PrefixSum<double>& energy, const PrefixSum<std::int64_t>& voiced, std::int64_t s, std::int64_t e) noexcept
{
    if (s >= e || voiced.over (s, e) < (e - s) / minVoicedShareDivisor)
        return restDb;
    const auto mean = energy.over (s, e) / (double) (e - s);
    return (float) (10.0 * std::log10 (std::max (mean, averageEnergyFloor)));
}

int halfAverageEntries (double secondsPerFrame, std::int64_t numEntries) noexcept
{
    // Beyond the trace length a wider span changes nothing; bounding it keeps the rounding defined
    // even for a frame length of 0 or NaN.
    const auto entries = std::round (averageHalfSeconds / secondsPerFrame);
    if (! (entries >= 1.0))
        return 1;
    return (int) std::min (entries, (double) std::max (numEntries, (std::int64_t) 1));
}
} // namespace

void ScopeColumns::clear() noexcept
{
    for (auto* column : { &inputPeakDb, &inputLevelDb, &inputShortLoudness, &outputPeakDb, &outputLevelDb,
             &outputShortLoudness, &gainDb, &inputAverageLoudness, &outputAverageLoudness })
        column->clear();
    belowFloor.clear();
    hasOutput.clear();
    firstColumn = 0;
}

void makeScopeColumns (ScopeColumns& out, const ScopeData& data, int width)
{
    out.clear();
    const auto w = std::max (1, width);
    const auto columns = (std::size_t) w;
    for (auto* column : { &out.inputPeakDb, &out.inputLevelDb, &out.inputShortLoudness, &out.outputPeakDb,
             &out.outputLevelDb, &out.outputShortLoudness, &out.inputAverageLoudness, &out.outputAverageLoudness })
        column->assign (columns, restDb);
    out.gainDb.assign (columns, 0.0f);
    out.belowFloor.assign (columns, 1);
    out.hasOutput.assign (columns, 0);

    const auto n = (std::int64_t) data.numEntries();
    if (n == 0)
        return;
    const auto processed = std::clamp ((std::int64_t) data.processedLength, (std::int64_t) 0, n);

    PrefixSum<double> inputEnergy { std::vector<double> ((std::size_t) n + 1) };
    PrefixSum<double> outputEnergy { std::vector<double> ((std::size_t) n + 1) };
    PrefixSum<std::int64_t> voiced { std::vector<std::int64_t> ((std::size_t) n + 1) };
    PrefixSum<std::int64_t> voicedProcessed { std::vector<std::int64_t> ((std::size_t) n + 1) };
    for (std::int64_t i = 0; i < n; ++i)
    {
        const auto j = (std::size_t) i;
        const auto isVoiced = data.belowFloor[j] == 0;
        const auto isProcessed = i < processed;
        inputEnergy.sums[j + 1] = inputEnergy.sums[j] + energyOf (data.inputBlockLoudness[j]);
        outputEnergy.sums[j + 1] = outputEnergy.sums[j] + (isProcessed ? energyOf (data.outputBlockLoudness[j]) : 0.0);
        voiced.sums[j + 1] = voiced.sums[j] + (isVoiced ? 1 : 0);
        voicedProcessed.sums[j + 1] = voicedProcessed.sums[j] + (isVoiced && isProcessed ? 1 : 0);
    }

    const auto half = (std::int64_t) halfAverageEntries (data.secondsPerFrame, n);

    const auto spanned = data.visibleFrames >= 1 && data.visibleFrames <= n ? (std::int64_t) data.visibleFrames : n;
    const auto framesPerColumn = (double) spanned / (double) w;
    const auto firstFrame = data.firstFrame;
    out.firstColumn = (std::int64_t) std::floor ((double) (firstFrame + n - 1) / framesPerColumn) - (w - 1);

    const auto entryOf = [&] (std::int64_t columnNumber)
    {
        const auto frame = std::ceil ((double) columnNumber * framesPerColumn) - (double) firstFrame;
        return (std::int64_t) std::clamp (frame, 0.0, (double) n);
    };

    for (std::size_t k = 0; k < columns; ++k)
    {
        const auto d = out.firstColumn + (std::int64_t) k;
        const auto lo = entryOf (d);
        const auto hi = entryOf (d + 1);

        if (lo >= hi)
        {
            // An empty slot between entries: it still counts as processed once anything is.
            out.hasOutput[k] = processed > 0 ? 1 : 0;
            continue;
        }

        auto allBelowFloor = true;
        for (auto i = (std::size_t) lo; i < (std::size_t) hi; ++i)
        {
            out.inputPeakDb[k] = std::max (out.inputPeakDb[k], data.inputPeakDb[i]);
            out.inputLevelDb[k] = std::max (out.inputLevelDb[k], data.inputLevelDb[i]);
            out.inputShortLoudness[k] = std::max (out.inputShortLoudness[k], data.inputShortLoudness[i]);
            allBelowFloor = allBelowFloor && data.belowFloor[i] != 0;
            if ((std::int64_t) i < processed)
            {
                out.outputPeakDb[k] = std::max (out.outputPeakDb[k], data.outputPeakDb[i]);
                out.outputLevelDb[k] = std::max (out.outputLevelDb[k], data.outputLevelDb[i]);
                out.outputShortLoudness[k] = std::max (out.outputShortLoudness[k], data.outputShortLoudness[i]);
            }
        }

        const auto columnHasOutput = lo < processed;
        out.hasOutput[k] = columnHasOutput ? 1 : 0;
        out.belowFloor[k] = allBelowFloor ? 1 : 0;
        if (columnHasOutput)
            out.gainDb[k] = data.gainDb[(std::size_t) (std::min (processed, hi) - 1)];

        if (allBelowFloor)
            continue;

        const auto centre = (lo + hi) / 2;
        const auto s = std::max ((std::int64_t) 0, centre - half);
        out.inputAverageLoudness[k] = averageLoudness (inputEnergy, voiced, s, std::min (centre + half, n));
        if (columnHasOutput)
            out.outputAverageLoudness[k] =
                averageLoudness (outputEnergy, voicedProcessed, s, std::min (centre + half, processed));
    }
}
} // namespace qln
