#include "engine/ScopeData.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qln
{
namespace
{
constexpr float restDb = -120.0f; // "nothing measured"
constexpr double emptyOrderStatistic = -120.0;
} // namespace

void ScopeData::resizeTraces (int numEntries)
{
    const auto n = (std::size_t) std::max (0, numEntries);
    for (auto* trace : { &inputPeakDb, &inputLevelDb, &inputShortLoudness, &inputBlockLoudness, &outputPeakDb,
             &outputLevelDb, &outputShortLoudness, &outputBlockLoudness })
        trace->assign (n, restDb);
    gainDb.assign (n, 0.0f);
    belowFloor.assign (n, 1);
    processedLength = 0;
}

void ScopeData::moveFrom (ScopeData& other) noexcept
{
    secondsPerFrame = other.secondsPerFrame;
    latencyFrames = other.latencyFrames;
    isPreview = other.isPreview;
    settings = other.settings;
    inputPeakDb = std::move (other.inputPeakDb);
    inputLevelDb = std::move (other.inputLevelDb);
    inputShortLoudness = std::move (other.inputShortLoudness);
    inputBlockLoudness = std::move (other.inputBlockLoudness);
    belowFloor = std::move (other.belowFloor);
    outputPeakDb = std::move (other.outputPeakDb);
    outputLevelDb = std::move (other.outputLevelDb);
    outputShortLoudness = std::move (other.outputShortLoudness);
    outputBlockLoudness = std::move (other.outputBlockLoudness);
    gainDb = std::move (other.gainDb);
    processedLength = other.processedLength;
    firstFrame = other.firstFrame;
    visibleFrames = other.visibleFrames;
}

void makeScopeData (ScopeData& out, const AnalysisRing& ring, int numEntries, int latencyFrames, double secondsPerFrame)
{
    const auto n = (std::int64_t) std::max (0, numEntries);
    const auto latency = (std::int64_t) std::max (0, latencyFrames);

    out = ScopeData();
    out.secondsPerFrame = secondsPerFrame;
    out.latencyFrames = latencyFrames;
    out.resizeTraces ((int) n);

    // Read once: frames below it are complete. Taking fewer than a full ring keeps the oldest frame read
    // clear of the slot the writer fills next.
    const auto written = ring.writeCount();
    const auto maxFrames = (std::int64_t) AnalysisRing::capacity - 1 - latency;
    const auto count = std::max ((std::int64_t) 0, std::min ({ (std::int64_t) written, maxFrames, n }));
    const auto first = n - count; // the newest data sits at the end
    out.firstFrame = (std::int64_t) written - n;

    for (std::int64_t i = 0; i < count; ++i)
    {
        const auto frameNumber = written - (std::uint64_t) count + (std::uint64_t) i;
        const auto p = (std::size_t) (first + i);

        const auto in = ring.frame (frameNumber);
        out.inputPeakDb[p] = in.inputPeakDb;
        out.inputLevelDb[p] = in.inputLevelDb;
        out.inputShortLoudness[p] = in.inputShortLoudness;
        out.inputBlockLoudness[p] = in.inputBlockLoudness;
        out.belowFloor[p] = in.belowFloor != 0 ? 1 : 0;

        // The output that belongs to this input leaves the engine `latency` frames later.
        if (frameNumber + (std::uint64_t) latency < written)
        {
            const auto later = ring.frame (frameNumber + (std::uint64_t) latency);
            out.outputPeakDb[p] = later.outputPeakDb;
            out.outputLevelDb[p] = later.outputLevelDb;
            out.outputShortLoudness[p] = later.outputShortLoudness;
            out.outputBlockLoudness[p] = later.outputBlockLoudness;
            out.gainDb[p] = later.gainDb;
            out.processedLength = (int) p + 1;
        }
    }
}

double percentile (std::vector<double> values, double q)
{
    if (values.empty())
        return emptyOrderStatistic;

    std::sort (values.begin(), values.end());
    // Outside 0..1 (or NaN) the position would leave the vector.
    const auto fraction = q >= 0.0 ? std::min (q, 1.0) : 0.0;
    const auto x = (double) (values.size() - 1) * fraction;
    const auto b = (std::size_t) x;
    if (b + 1 < values.size())
        return values[b] + (values[b + 1] - values[b]) * (x - (double) b);
    return values[b];
}

float quantile (std::vector<float> values, double q)
{
    if (values.empty())
        return (float) emptyOrderStatistic;

    const auto last = (long) values.size() - 1;
    const auto k = std::clamp (std::lround ((double) last * q), 0L, last);
    std::nth_element (values.begin(), values.begin() + k, values.end());
    return values[(std::size_t) k];
}
} // namespace qln
