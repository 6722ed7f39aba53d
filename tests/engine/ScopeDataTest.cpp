/*
 * Tests that ScopeData records start at rest values, that moveFrom carries every field, and that
 * makeScopeData fills a record from the newest frames of an AnalysisRing, pairing each input frame
 * with the output frame one latency later; it closes with the percentile and quantile order
 * statistics. Ring frames are numbered so that the value in any entry shows which frame and which
 * field it came from. entryHolds then checks an entry field by field against an expected input
 * frame and output frame.
 */
#include "engine/ScopeData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace qln
{
namespace
{
// Every field of frame k carries k plus its own offset, so a test can tell which frame and which field
// ended up in an entry. All values stay exact in float.
constexpr float fieldOffset = 100000.0f;

// Frame k's fields hold k plus a distinct multiple of fieldOffset, while belowFloor holds k's
// parity, so a swapped field or an off-by-one frame fails the comparison.
AnalysisFrame numberedFrame (std::uint64_t k)
{
    const auto base = (float) k;
    AnalysisFrame f;
    f.inputPeakDb = base;
    f.inputLevelDb = base + fieldOffset;
    f.inputShortLoudness = base + 2 * fieldOffset;
    f.inputBlockLoudness = base + 3 * fieldOffset;
    f.belowFloor = (std::int32_t) (k % 2);
    f.outputPeakDb = base + 5 * fieldOffset;
    f.outputLevelDb = base + 6 * fieldOffset;
    f.outputShortLoudness = base + 7 * fieldOffset;
    f.outputBlockLoudness = base + 8 * fieldOffset;
    f.gainDb = base + 9 * fieldOffset;
    return f;
}

// Frames are appended in order 0 .. count - 1, so a frame's absolute number equals its append
// index, which is what the firstFrame checks rely on.
void appendNumbered (AnalysisRing& ring, std::uint64_t count)
{
    for (std::uint64_t k = 0; k < count; ++k)
        ring.append (numberedFrame (k));
}

/** Checks entry p against the frames it should come from: input side from `inputFrame`, output side
    from `outputFrame`; a negative frame number means rest values. */
::testing::AssertionResult entryHolds (
    const ScopeData& d, std::size_t p, std::int64_t inputFrame, std::int64_t outputFrame)
{
    // A default AnalysisFrame gives the values an entry holds when it has no data.
    const AnalysisFrame rest;
    const auto in = inputFrame >= 0 ? numberedFrame ((std::uint64_t) inputFrame) : rest;
    const auto out = outputFrame >= 0 ? numberedFrame ((std::uint64_t) outputFrame) : rest;
    // Input fields and belowFloor come from the input frame; the output fields and gainDb come
    // from the output frame, because the gain belongs to the output side.
    const bool ok = d.inputPeakDb[p] == in.inputPeakDb && d.inputLevelDb[p] == in.inputLevelDb
                    && d.inputShortLoudness[p] == in.inputShortLoudness
                    && d.inputBlockLoudness[p] == in.inputBlockLoudness && d.belowFloor[p] == in.belowFloor
                    && d.outputPeakDb[p] == out.outputPeakDb && d.outputLevelDb[p] == out.outputLevelDb
                    && d.outputShortLoudness[p] == out.outputShortLoudness
                    && d.outputBlockLoudness[p] == out.outputBlockLoudness && d.gainDb[p] == out.gainDb;
    if (ok)
        return ::testing::AssertionSuccess();
    // The output peak is printed minus its field offset, so both sides read as frame numbers.
    return ::testing::AssertionFailure() << "entry " << p << " holds input " << d.inputPeakDb[p] << ", output "
                                         << d.outputPeakDb[p] - 5 * fieldOffset << "; expected frames " << inputFrame
                                         << " and " << outputFrame;
}
} // namespace

TEST (ScopeData, ResizedTracesHoldRestValues)
{
    ScopeData d;
    EXPECT_EQ (d.numEntries(), 0);
    EXPECT_EQ (d.secondsPerFrame, 0.001);

    // Set before the resize so the check below shows that resizeTraces resets processedLength to
    // 0.
    d.processedLength = 3;
    d.resizeTraces (5);
    EXPECT_EQ (d.processedLength, 0);
    EXPECT_EQ (d.numEntries(), 5);
    for (std::size_t p = 0; p < 5; ++p)
        EXPECT_TRUE (entryHolds (d, p, -1, -1));
    for (const auto* trace : { &d.inputLevelDb, &d.inputShortLoudness, &d.inputBlockLoudness, &d.outputPeakDb,
             &d.outputLevelDb, &d.outputShortLoudness, &d.outputBlockLoudness, &d.gainDb })
        EXPECT_EQ (trace->size(), 5u);
    EXPECT_EQ (d.belowFloor.size(), 5u);
}

TEST (ScopeData, MoveFromTakesEveryField)
{
    AnalysisRing ring;
    appendNumbered (ring, 50);
    ScopeData source;
    // Arguments: 40 entries, a latency of 3 frames, and 0.002 s per frame.
    makeScopeData (source, ring, 40, 3, 0.002);
    source.isPreview = true;
    source.settings.target = -23.0;
    source.visibleFrames = 30;
    const auto expected = source; // copy before the move empties it

    ScopeData moved;
    moved.moveFrom (source);
    EXPECT_EQ (moved.secondsPerFrame, 0.002);
    EXPECT_EQ (moved.latencyFrames, 3);
    EXPECT_TRUE (moved.isPreview);
    EXPECT_EQ (moved.settings, expected.settings);
    EXPECT_EQ (moved.processedLength, expected.processedLength);
    EXPECT_EQ (moved.firstFrame, expected.firstFrame);
    EXPECT_EQ (moved.visibleFrames, 30);
    EXPECT_EQ (moved.inputPeakDb, expected.inputPeakDb);
    EXPECT_EQ (moved.inputLevelDb, expected.inputLevelDb);
    EXPECT_EQ (moved.inputShortLoudness, expected.inputShortLoudness);
    EXPECT_EQ (moved.inputBlockLoudness, expected.inputBlockLoudness);
    EXPECT_EQ (moved.belowFloor, expected.belowFloor);
    EXPECT_EQ (moved.outputPeakDb, expected.outputPeakDb);
    EXPECT_EQ (moved.outputLevelDb, expected.outputLevelDb);
    EXPECT_EQ (moved.outputShortLoudness, expected.outputShortLoudness);
    EXPECT_EQ (moved.outputBlockLoudness, expected.outputBlockLoudness);
    EXPECT_EQ (moved.gainDb, expected.gainDb);
}

TEST (ScopeData, ShortRingPairsEachInputWithTheFrameOneLatencyLater)
{
    // 100 frames written, 8082 entries wanted, latency 16 frames.
    AnalysisRing ring;
    appendNumbered (ring, 100);

    ScopeData d;
    d.isPreview = true; // whatever the record held before is replaced
    d.visibleFrames = 7;
    makeScopeData (d, ring, 8082, 16, 0.001);

    // makeScopeData resets isPreview and visibleFrames, whatever they held before.
    EXPECT_FALSE (d.isPreview);
    EXPECT_EQ (d.visibleFrames, 0);
    EXPECT_EQ (d.latencyFrames, 16);
    EXPECT_EQ (d.secondsPerFrame, 0.001);
    ASSERT_EQ (d.numEntries(), 8082);
    // 100 frames are written but 8082 are wanted, so firstFrame is 100 - 8082 = -7982 and the
    // leading 7982 entries stay at rest.
    EXPECT_EQ (d.firstFrame, -7982);
    // An input frame k has output only while k + 16 <= 99, that is k < 84, so 7982 + 84 = 8066
    // entries are processed.
    EXPECT_EQ (d.processedLength, 8066);

    for (std::size_t p = 0; p < 7982; ++p)
        ASSERT_TRUE (entryHolds (d, p, -1, -1));
    for (std::int64_t k = 0; k < 100; ++k)
        ASSERT_TRUE (entryHolds (d, (std::size_t) (7982 + k), k, k < 84 ? k + 16 : -1));
}

TEST (ScopeData, TakesTheNewestFramesTheRingStillHolds)
{
    struct Case
    {
        std::uint64_t written;
        int entries, latency;
        std::int64_t expectedCount;
    };
    const Case cases[] = {
        { 20000, 8082, 16, 8082 },          // a wrapped ring with plenty of history
        { 20000, 16400, 16, 16367 },        // more wanted than the ring holds: 16383 - latency frames
        { 20000, 16400, 0, 16383 },         // never the slot the writer fills next
        { 500, 300, 0, 300 },               // no latency: every entry is processed
        { 500, 0, 16, 0 }, { 0, 10, 2, 0 }, // nothing written yet: all rest values
    };

    for (const auto& c : cases)
    {
        AnalysisRing ring;
        appendNumbered (ring, c.written);
        ScopeData d;
        makeScopeData (d, ring, c.entries, c.latency, 0.001);

        ASSERT_EQ (d.numEntries(), c.entries) << c.written << "/" << c.entries;
        // firstFrame is written - entries even when that frame is negative or older than the ring
        // holds; the entries before firstData then stay at rest.
        EXPECT_EQ (d.firstFrame, (std::int64_t) c.written - c.entries) << c.written << "/" << c.entries;
        // For example, 16400 entries with 16367 frames of data leave 33 leading rest entries.
        const auto firstData = c.entries - c.expectedCount;
        const auto lastInput = (std::int64_t) c.written - 1;
        std::int64_t expectedProcessed = 0;
        for (std::int64_t p = 0; p < c.entries; ++p)
        {
            const auto frame = d.firstFrame + p;
            const auto hasData = p >= firstData;
            // Output exists only when the frame one latency later has been written. With 20000
            // written, 8082 entries and a latency of 16, frames 19984 .. 19999 have no output, so
            // processedLength is 8066.
            const auto hasOutput = hasData && frame + c.latency <= lastInput;
            // processedLength is one past the last entry that has output.
            if (hasOutput)
                expectedProcessed = p + 1;
            ASSERT_TRUE (entryHolds (d, (std::size_t) p, hasData ? frame : -1, hasOutput ? frame + c.latency : -1))
                << c.written << "/" << c.entries;
        }
        EXPECT_EQ (d.processedLength, expectedProcessed) << c.written << "/" << c.entries;
    }
}

// percentile interpolates linearly at position q x (n - 1) in the sorted values, and quantile
// takes the sorted value at rank lround (q x (n - 1)). Both clamp q to 0..1 and give -120 for an
// empty set. For example, sorted 1, 2, 4, 5 at q 0.5 gives position 1.5, so percentile returns 2 +
// 0.5 x 2 = 3 and quantile returns the value at rank 2, which is 4.
TEST (OrderStatistics, PercentileAndQuantileTable)
{
    struct Case
    {
        std::vector<double> values;
        double q, percentile;
        float quantile;
    };
    const Case cases[] = {
        { { 3, 1, 2 }, 0.5, 2.0, 2.0f },
        { { 3, 1, 2 }, 0.75, 2.5, 3.0f },   // quantile: rank lround (1.5) = 2
        { { 5, 1, 4, 2 }, 0.5, 3.0, 4.0f }, // rank lround (1.5) = 2: the value 4
        { { 5, 1, 4, 2 }, 0.0, 1.0, 1.0f },
        { { 5, 1, 4, 2 }, 1.0, 5.0, 5.0f },
        { { 5, 1, 4, 2 }, 0.1, 1.3, 1.0f }, // 1 + (2 - 1) x 0.3
        { { 7 }, 0.5, 7.0, 7.0f },
        { { 7 }, 1.0, 7.0, 7.0f },
        { {}, 0.5, -120.0, -120.0f },
        { { 5, 1, 4, 2 }, 1.5, 5.0, 5.0f }, // beyond 1: the largest, never past the end
        { { 5, 1, 4, 2 }, -0.5, 1.0, 1.0f },
    };

    for (const auto& c : cases)
    {
        // quantile takes float values; the whole numbers here stay exact, so EXPECT_EQ can compare
        // them directly.
        const std::vector<float> floats (c.values.begin(), c.values.end());
        EXPECT_NEAR (percentile (c.values, c.q), c.percentile, 1e-12) << c.values.size() << " values at " << c.q;
        EXPECT_EQ (quantile (floats, c.q), c.quantile) << c.values.size() << " values at " << c.q;
    }
}
} // namespace qln
