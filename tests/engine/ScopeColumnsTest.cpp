#include "engine/ScopeColumns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <set>

namespace qln
{
namespace
{
constexpr float restDb = -120.0f;

/** A record of `numEntries` voiced entries at 1 ms, all processed, the first at frame `firstFrame`;
    `fill` then sets entry p's fields. */
ScopeData makeData (
    int numEntries, std::int64_t firstFrame, const std::function<void (ScopeData&, std::size_t)>& fill = {})
{
    ScopeData d;
    d.resizeTraces (numEntries);
    d.firstFrame = firstFrame;
    d.processedLength = numEntries;
    for (std::size_t p = 0; p < (std::size_t) numEntries; ++p)
    {
        d.belowFloor[p] = 0;
        if (fill)
            fill (d, p);
    }
    return d;
}

/** Entry p carries its absolute frame number twice: as is (column maximum = newest frame of the
    column) and mirrored (column maximum = oldest frame). */
constexpr float mirror = 1.0e6f;
void numberFrames (ScopeData& d, std::size_t p)
{
    const auto frame = (float) (d.firstFrame + (std::int64_t) p);
    d.inputPeakDb[p] = frame;
    d.inputLevelDb[p] = mirror - frame;
}

std::int64_t newestFrameOf (const ScopeColumns& c, std::size_t k) { return (std::int64_t) c.inputPeakDb[k]; }
std::int64_t oldestFrameOf (const ScopeColumns& c, std::size_t k)
{
    return (std::int64_t) (mirror - c.inputLevelDb[k]);
}

/** Absolute frame numbers at which the columns start (non-empty columns only). */
std::set<std::int64_t> columnStarts (const ScopeColumns& c)
{
    std::set<std::int64_t> starts;
    for (std::size_t k = 0; k < c.inputPeakDb.size(); ++k)
        if (c.inputPeakDb[k] > restDb)
            starts.insert (oldestFrameOf (c, k));
    return starts;
}
} // namespace

TEST (ScopeColumns, ColumnsSplitTheVisibleFramesEvenlyAndEndAtTheNewest)
{
    // A live record: 8 s visible (8018 frames) of 8082 entries, drawn 800 columns wide.
    const int n = 8082, visible = 8018, width = 800;
    const std::int64_t firstFrame = 20000 - n;
    auto d = makeData (n, firstFrame, numberFrames);
    d.visibleFrames = visible;

    ScopeColumns c;
    makeScopeColumns (c, d, width);
    ASSERT_EQ (c.inputPeakDb.size(), (std::size_t) width);

    const auto framesPerColumn = (double) visible / width; // 10.0225
    EXPECT_EQ (newestFrameOf (c, width - 1), firstFrame + n - 1);
    for (std::size_t k = 0; k < (std::size_t) width; ++k)
    {
        // Column D covers frames ceil (D x A) .. ceil ((D + 1) x A) - 1: floor (A) or ceil (A) of them.
        const auto d0 = c.firstColumn + (std::int64_t) k;
        EXPECT_EQ (oldestFrameOf (c, k), (std::int64_t) std::ceil ((double) d0 * framesPerColumn)) << k;
        // The last column is the one still filling with new frames.
        const auto length = newestFrameOf (c, k) - oldestFrameOf (c, k) + 1;
        const auto isLast = k + 1 == (std::size_t) width;
        EXPECT_TRUE (length == 10 || length == 11 || (isLast && length >= 1 && length < 10)) << k << ": " << length;
        if (k > 0)
        {
            EXPECT_EQ (oldestFrameOf (c, k), newestFrameOf (c, k - 1) + 1) << k; // no gap, no overlap
        }
    }
    EXPECT_NEAR ((double) (newestFrameOf (c, width - 1) - oldestFrameOf (c, 0) + 1), visible, framesPerColumn);
}

TEST (ScopeColumns, ColumnsAreFixedSlotsOfAbsoluteTime)
{
    // Three new frames later the columns still start at the same absolute frames: the picture moves in
    // whole columns instead of resampling every frame.
    const int n = 8082, width = 800;
    auto before = makeData (n, 11918, numberFrames);
    auto after = makeData (n, 11921, numberFrames);
    before.visibleFrames = after.visibleFrames = 8018;

    ScopeColumns a, b;
    makeScopeColumns (a, before, width);
    makeScopeColumns (b, after, width);

    const auto startsBefore = columnStarts (a), startsAfter = columnStarts (b);
    std::size_t shared = 0;
    for (const auto s : startsAfter)
        shared += startsBefore.count (s);
    EXPECT_GE (shared, (std::size_t) width - 2); // at most the edge columns differ
}

TEST (ScopeColumns, WithoutVisibleFramesAllEntriesAreSpread)
{
    // Fewer entries than columns: some columns are empty, every entry lands in exactly one column.
    const int n = 10, width = 40;
    const auto d = makeData (n, 100, numberFrames);

    ScopeColumns c;
    makeScopeColumns (c, d, width);
    int nonEmpty = 0;
    for (std::size_t k = 0; k < (std::size_t) width; ++k)
    {
        EXPECT_EQ (c.hasOutput[k], 1) << k; // empty columns count as processed once anything is
        if (c.inputPeakDb[k] > restDb)
        {
            ++nonEmpty;
            EXPECT_EQ (newestFrameOf (c, k), oldestFrameOf (c, k)) << k;
        }
        else
        {
            EXPECT_EQ (c.belowFloor[k], 1) << k;
            EXPECT_EQ (c.inputAverageLoudness[k], restDb) << k;
        }
    }
    EXPECT_EQ (nonEmpty, n);
    EXPECT_EQ (newestFrameOf (c, width - 1), 100 + n - 1);
}

TEST (ScopeColumns, OutputOnlyFromProcessedEntries)
{
    // 1000 entries, one per column; the last 200 are not processed yet and carry values that must not
    // show on the output side.
    const int n = 1000, processed = 800;
    auto d = makeData (n, 0,
        [] (ScopeData& data, std::size_t p)
        {
            data.outputPeakDb[p] = (float) p * 0.01f - 20.0f;
            data.gainDb[p] = (float) p * 0.001f;
        });
    d.processedLength = processed;
    for (std::size_t p = processed; p < (std::size_t) n; ++p)
    {
        d.outputPeakDb[p] = 6.0f;
        d.gainDb[p] = 12.0f;
    }

    for (const auto width : { n, n / 8 })
    {
        ScopeColumns c;
        makeScopeColumns (c, d, width);
        const auto perColumn = (std::size_t) (n / width);
        for (std::size_t k = 0; k < (std::size_t) width; ++k)
        {
            const auto lo = k * perColumn, hi = lo + perColumn; // A is whole here
            const auto hasOutput = lo < (std::size_t) processed;
            EXPECT_EQ (c.hasOutput[k], hasOutput ? 1 : 0) << width << "/" << k;
            const auto lastProcessed = std::min (hi, (std::size_t) processed) - 1;
            EXPECT_EQ (c.outputPeakDb[k], hasOutput ? d.outputPeakDb[lastProcessed] : restDb) << width << "/" << k;
            EXPECT_EQ (c.gainDb[k], hasOutput ? d.gainDb[lastProcessed] : 0.0f) << width << "/" << k;
            EXPECT_EQ (c.outputShortLoudness[k], restDb) << width << "/" << k; // rest values stay at rest
        }
    }
}

TEST (ScopeColumns, AveragesNeedVoice)
{
    // 0..1999 voiced at -20 LUFS in, -23 out; 2000..2999 every other entry voiced at -20, the rest
    // silent; 3000..3999 below Floor except entry 3500; 4000..5999 below Floor at -60.
    const int n = 6000;
    const auto d = makeData (n, 0,
        [] (ScopeData& data, std::size_t p)
        {
            const auto voiced = p < 2000 || (p < 3000 && p % 2 == 0) || p == 3500;
            data.belowFloor[p] = voiced ? 0 : 1;
            data.inputBlockLoudness[p] = voiced ? -20.0f : (p < 3000 ? restDb : -60.0f);
            data.outputBlockLoudness[p] = voiced ? -23.0f : data.inputBlockLoudness[p];
        });

    ScopeColumns c;
    makeScopeColumns (c, d, n / 100); // 100 entries per column; the averages span 0.2 s = 200 entries each side
    const auto columnAt = [] (int entry) { return (std::size_t) (entry / 100); };

    EXPECT_NEAR (c.inputAverageLoudness[columnAt (1000)], -20.0f, 1e-4);
    EXPECT_NEAR (c.outputAverageLoudness[columnAt (1000)], -23.0f, 1e-4);

    // Half voiced: the mean runs over every entry, the silent ones included.
    const auto halfVoiced = 10.0 * std::log10 (0.5 * std::pow (10.0, -2.0) + 0.5 * std::pow (10.0, -12.0));
    EXPECT_NEAR (c.inputAverageLoudness[columnAt (2500)], halfVoiced, 1e-3);

    // One voiced entry is not below Floor, but far under a third of its span is voiced.
    EXPECT_EQ (c.belowFloor[columnAt (3500)], 0);
    EXPECT_EQ (c.inputAverageLoudness[columnAt (3500)], restDb);
    EXPECT_EQ (c.outputAverageLoudness[columnAt (3500)], restDb);

    // Entirely below Floor: no average, even right next to voice.
    for (const auto entry : { 4000, 5000, 5900 })
    {
        EXPECT_EQ (c.belowFloor[columnAt (entry)], 1) << entry;
        EXPECT_EQ (c.inputAverageLoudness[columnAt (entry)], restDb) << entry;
        EXPECT_EQ (c.outputAverageLoudness[columnAt (entry)], restDb) << entry;
    }
    EXPECT_EQ (c.belowFloor[columnAt (1000)], 0);
}

TEST (ScopeColumns, EmptyDataGivesRestColumns)
{
    ScopeColumns c;
    c.firstColumn = 42;
    makeScopeColumns (c, ScopeData(), 5);
    EXPECT_EQ (c.firstColumn, 0);
    ASSERT_EQ (c.inputPeakDb.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k)
    {
        EXPECT_EQ (c.inputPeakDb[k], restDb);
        EXPECT_EQ (c.outputAverageLoudness[k], restDb);
        EXPECT_EQ (c.gainDb[k], 0.0f);
        EXPECT_EQ (c.belowFloor[k], 1);
        EXPECT_EQ (c.hasOutput[k], 0);
    }

    makeScopeColumns (c, ScopeData(), 0); // at least one column
    EXPECT_EQ (c.gainDb.size(), 1u);
    EXPECT_EQ (c.hasOutput.size(), 1u);
}
} // namespace qln
