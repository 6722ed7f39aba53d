#include "processor/PresetManager.h"

#include "LayoutProcessor.h"

#include <gtest/gtest.h>

namespace qln
{
namespace
{
constexpr double tick = 0.05; // the processor's timer interval

/** The undo capture on the real parameters, driven by the test's own clock as the processor's timer
    drives it. */
class UndoCaptureTest : public ::testing::Test
{
protected:
    test::LayoutProcessor processor;
    PresetManager manager { processor.parameters };
    double now = 100.0; // seconds

    PresetManager::UndoHistory history() const { return manager.getUndoHistory(); }

    void tickFor (double seconds)
    {
        for (const auto end = now + seconds; now < end - 1.0e-9;)
        {
            now += tick;
            manager.captureUndoStep (now);
        }
    }

    /** A knob move the user leaves alone long enough to become an undo step. */
    void settledChange (const char* identifier, float value)
    {
        processor.setPlainValue (identifier, value);
        tickFor (0.5);
    }

    /** The preset bar's undo (-1) and redo (+1): apply the neighbouring entry and point at it. */
    void step (int direction)
    {
        auto undo = history();
        undo.historyIndex += direction;
        manager.applyValues (undo.history[(std::size_t) undo.historyIndex]);
        undo.pendingValues = undo.history[(std::size_t) undo.historyIndex];
        undo.pendingTime = -1.0;
        manager.setUndoHistory (undo);
    }
};
} // namespace

TEST_F (UndoCaptureTest, FirstCaptureSeedsTheHistory)
{
    EXPECT_TRUE (history().history.empty());
    tickFor (tick);

    const auto undo = history();
    ASSERT_EQ (undo.history.size(), 1u);
    EXPECT_EQ (undo.historyIndex, 0);
    EXPECT_TRUE (PresetManager::valuesMatch (undo.history[0], manager.captureValues()));
    EXPECT_LT (undo.pendingTime, 0.0);
}

// A knob turned for 2 s and then left alone is one undo step, recorded 0.3 s after it came to rest.
TEST_F (UndoCaptureTest, AContinuousMoveBecomesOneStepOnceSettled)
{
    tickFor (tick);

    for (int i = 1; i <= 40; ++i)
    {
        processor.setPlainValue ("target", -18.0f + 0.1f * (float) i);
        now += tick;
        manager.captureUndoStep (now);
        ASSERT_EQ (history().history.size(), 1u) << "still moving at tick " << i;
    }

    const auto stoppedAt = now;
    while (history().history.size() == 1u && now < stoppedAt + 1.0)
    {
        now += tick;
        manager.captureUndoStep (now);
    }

    EXPECT_GE (now - stoppedAt, PresetManager::undoSettleSeconds - 1.0e-9);
    EXPECT_LE (now - stoppedAt, PresetManager::undoSettleSeconds + tick + 1.0e-9);

    tickFor (2.0);
    const auto undo = history();
    ASSERT_EQ (undo.history.size(), 2u);
    EXPECT_EQ (undo.historyIndex, 1);
    EXPECT_TRUE (PresetManager::valuesMatch (undo.history[1], manager.captureValues()));
}

TEST_F (UndoCaptureTest, AChangeTurnedBackInTimeLeavesNoStep)
{
    tickFor (tick);
    const auto before = processor.parameter ("range").getValue();

    processor.setPlainValue ("range", 12.0f);
    tickFor (0.2);
    processor.parameter ("range").setValueNotifyingHost (before);
    tickFor (2.0);

    EXPECT_EQ (history().history.size(), 1u);
    EXPECT_LT (history().pendingTime, 0.0);
}

TEST_F (UndoCaptureTest, HistoryKeepsTheNewest64Steps)
{
    tickFor (tick);
    std::vector<ValueList> stepValues;

    for (int i = 1; i <= 70; ++i)
    {
        settledChange ("target", -40.0f + 0.1f * (float) i);
        stepValues.push_back (manager.captureValues());
    }

    const auto undo = history();
    ASSERT_EQ ((int) undo.history.size(), PresetManager::maxHistoryEntries);
    EXPECT_EQ (undo.historyIndex, PresetManager::maxHistoryEntries - 1);
    // The seed and the first six changes are gone; the oldest kept is the seventh.
    EXPECT_TRUE (PresetManager::valuesMatch (undo.history.front(), stepValues[6]));
    EXPECT_TRUE (PresetManager::valuesMatch (undo.history.back(), stepValues.back()));
}

TEST_F (UndoCaptureTest, UndoRecordsNothingAndANewChangeDropsRedo)
{
    tickFor (tick);
    settledChange ("target", -20.0f);
    settledChange ("target", -22.0f);
    settledChange ("target", -24.0f);
    ASSERT_EQ (history().history.size(), 4u);

    step (-1);
    tickFor (1.0);
    step (-1);
    tickFor (1.0);
    EXPECT_EQ (history().history.size(), 4u) << "applying a stored step is not a new step";
    EXPECT_EQ (history().historyIndex, 1);
    EXPECT_FLOAT_EQ (processor.plainValue ("target"), -20.0f);

    settledChange ("range", 3.0f);
    const auto undo = history();
    ASSERT_EQ (undo.history.size(), 3u);
    EXPECT_EQ (undo.historyIndex, 2);
    EXPECT_TRUE (PresetManager::valuesMatch (undo.history[2], manager.captureValues()));
}

TEST_F (UndoCaptureTest, BypassDeltaAndTheReadOutAreNeverUndoSteps)
{
    tickFor (tick);
    settledChange ("bypass", 1.0f);
    settledChange ("delta", 1.0f);
    settledChange ("gainOut", -4.0f);
    EXPECT_EQ (history().history.size(), 1u);
}

// The preset bar may leave an index outside the history; the capture pulls it back in before using it.
TEST_F (UndoCaptureTest, AStrayIndexIsPulledBackIntoTheHistory)
{
    tickFor (tick);
    settledChange ("target", -20.0f);
    auto undo = history();
    undo.historyIndex = 9;
    manager.setUndoHistory (undo);

    settledChange ("target", -22.0f);
    EXPECT_EQ (history().history.size(), 3u);
    EXPECT_EQ (history().historyIndex, 2);
}
} // namespace qln
