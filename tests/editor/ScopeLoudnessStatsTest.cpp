#include "editor/ScopeLoudnessStats.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qln::ui
{
namespace
{
/** `frames` frames of 1 ms, all processed and voiced, input and output at constant loudness. */
ScopeData constantData (int frames, float inputLufs, float outputLufs)
{
    ScopeData data;
    data.secondsPerFrame = 0.001;
    data.resizeTraces (frames);
    std::fill (data.inputBlockLoudness.begin(), data.inputBlockLoudness.end(), inputLufs);
    std::fill (data.outputBlockLoudness.begin(), data.outputBlockLoudness.end(), outputLufs);
    std::fill (data.belowFloor.begin(), data.belowFloor.end(), std::uint8_t { 0 });
    data.processedLength = frames;
    return data;
}

/** Windows of 400 frames every 200 frames over [start, end). */
int windowsBetween (int start, int end) { return end - start < 400 ? 0 : (end - start - 400) / 200 + 1; }
} // namespace

TEST (ScopeLoudnessStats, ConstantVoiceIsPerfectlyEven)
{
    const auto stats = makeScopeLoudnessStats (constantData (8000, -30.0f, -18.0f));
    EXPECT_EQ (stats.windowCount, windowsBetween (0, 8000));
    EXPECT_NEAR (stats.inputMedian, -30.0, 1e-9);
    EXPECT_NEAR (stats.outputMedian, -18.0, 1e-9);
    EXPECT_NEAR (stats.inputSpread, 0.0, 1e-9);
    EXPECT_NEAR (stats.outputSpread, 0.0, 1e-9);
    EXPECT_EQ (stats.inputNearMedian, stats.windowCount);
    EXPECT_EQ (stats.outputNearMedian, stats.windowCount);
}

// A window's loudness is that of its mean energy, not the mean of its dB values.
TEST (ScopeLoudnessStats, WindowLoudnessIsTheMeanEnergy)
{
    auto data = constantData (400, -20.0f, -20.0f);
    std::fill (data.inputBlockLoudness.begin(), data.inputBlockLoudness.begin() + 200, -120.0f);
    const auto stats = makeScopeLoudnessStats (data);
    ASSERT_EQ (stats.windowCount, 1);
    EXPECT_NEAR (stats.inputWindows[0], -20.0 + 10.0 * std::log10 (0.5), 1e-6);
    EXPECT_NEAR (stats.outputWindows[0], -20.0, 1e-9);
}

TEST (ScopeLoudnessStats, SpreadAndNearMedianFollowThePhrases)
{
    // Input phrases alternate every 800 ms between -32 and -20; the output holds -18.
    auto data = constantData (8000, -32.0f, -18.0f);
    for (int i = 0; i < 8000; ++i)
        if ((i / 800) % 2 == 1)
            data.inputBlockLoudness[(std::size_t) i] = -20.0f;

    const auto stats = makeScopeLoudnessStats (data);
    EXPECT_GT (stats.inputSpread, 10.0) << "windows spread over the two levels";
    EXPECT_LT (stats.inputNearMedian, stats.windowCount / 2 + 1) << "half the windows lie 12 dB from the others";
    EXPECT_NEAR (stats.outputSpread, 0.0, 1e-9);
    EXPECT_EQ (stats.outputNearMedian, stats.windowCount);
}

TEST (ScopeLoudnessStats, WindowsNeedSixtyPercentVoice)
{
    struct Case
    {
        const char* what;
        int voicedFrames; // of one 400-frame record
        int windows;
    };
    const Case cases[] = { { "all voiced", 400, 1 }, { "exactly 60 %", 240, 1 }, { "just under 60 %", 239, 0 },
        { "no voice", 0, 0 } };
    for (const auto& c : cases)
    {
        auto data = constantData (400, -25.0f, -18.0f);
        std::fill (data.belowFloor.begin() + c.voicedFrames, data.belowFloor.end(), std::uint8_t { 1 });
        const auto stats = makeScopeLoudnessStats (data);
        EXPECT_EQ (stats.windowCount, c.windows) << c.what;
        if (c.windows == 0)
        {
            EXPECT_EQ (stats.inputMedian, -120.0) << c.what;
            EXPECT_EQ (stats.outputMedian, -120.0) << c.what;
            EXPECT_EQ (stats.inputSpread, 0.0) << c.what;
            EXPECT_EQ (stats.inputNearMedian, 0) << c.what;
            EXPECT_TRUE (stats.outputWindows.empty()) << c.what;
        }
    }
}

// Windows lie within the processed entries and, for a live record, within the visible ones.
TEST (ScopeLoudnessStats, WindowsCoverTheVisibleProcessedFrames)
{
    struct Case
    {
        const char* what;
        int frames, processed, visible, windows;
    };
    const Case cases[] = {
        { "everything", 8000, 8000, 0, windowsBetween (0, 8000) },
        { "visible 0 starts at the first frame", 8064, 8064, 0, windowsBetween (0, 8064) },
        { "the visible frames only", 8064, 8064, 8000, windowsBetween (64, 8064) },
        { "up to the processed ones", 8064, 8048, 8000, windowsBetween (64, 8048) },
        { "nothing processed", 8064, 0, 8000, 0 },
        { "shorter than one window", 399, 399, 0, 0 },
        { "visible beyond the record", 1000, 1000, 5000, windowsBetween (0, 1000) },
    };
    for (const auto& c : cases)
    {
        auto data = constantData (c.frames, -25.0f, -18.0f);
        data.processedLength = c.processed;
        data.visibleFrames = c.visible;
        EXPECT_EQ (makeScopeLoudnessStats (data).windowCount, c.windows) << c.what;
    }
}

// Window and hop follow the frame length: 4 ms frames give windows of 100 frames every 50.
TEST (ScopeLoudnessStats, WindowsFollowTheFrameLength)
{
    auto data = constantData (2000, -25.0f, -18.0f);
    data.secondsPerFrame = 0.004;
    EXPECT_EQ (makeScopeLoudnessStats (data).windowCount, (2000 - 100) / 50 + 1);

    data.secondsPerFrame = 0.0; // a broken record still gives an answer, not undefined rounding
    EXPECT_GE (makeScopeLoudnessStats (data).windowCount, 0);
}
} // namespace qln::ui
