#include "processor/QlnProcessor.h"

#include "LayoutProcessor.h"
#include "ProcessorTesting.h"
#include "processor/FactoryPresets.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace qln
{
namespace
{
constexpr double sampleRate = 44100.0;
constexpr double tick = QlnProcessor::timerIntervalSeconds;

using test::FakePlayHead;
using test::makeProcessor;
using test::plainValue;
using test::setPlainValue;

class QlnProcessorTimerTest : public test::ProcessorTestFixture
{
protected:
    double now = 100.0; // the tests' clock, seconds

    PresetManager::UndoHistory history() const { return processor->presetManager.getUndoHistory(); }

    void tickFor (double seconds)
    {
        for (const auto end = now + seconds; now < end - 1.0e-9;)
        {
            now += tick;
            processor->timerTick (now);
        }
    }
};

/** Plays a vocal-like take with the transport running: 1.5 s phrases at about -20 dBFS between 0.5 s
    pauses of quiet room noise, ticking the timer every 50 ms of audio on the tests' clock. */
class LearnTest : public QlnProcessorTimerTest
{
protected:
    FakePlayHead playHead;
    std::unique_ptr<test::HostRecorder> host;

    void SetUp() override
    {
        playHead.playing = true;
        processor->setPlayHead (&playHead);
        processor->prepareToPlay (sampleRate, blockSize);
        host = std::make_unique<test::HostRecorder> (*processor);
    }

    /** A fresh processor, set up like the first. */
    void restart()
    {
        host.reset();
        processor = makeProcessor();
        SetUp();
    }

    bool glideMovedAnything()
    {
        for (const auto* id : learnedIds)
        {
            auto& p = test::parameter (*processor, id);
            if (plainValue (*processor, id) != p.convertFrom0to1 (p.getDefaultValue()))
                return true;
        }
        return false;
    }

    /** Where the glide puts a parameter at smoothstep fraction `s`, computed as the glide does. */
    float glideValue (const char* id, float from, float to, double s)
    {
        return test::parameter (*processor, id)
            .getNormalisableRange()
            .snapToLegalValue ((float) (from + (to - from) * s));
    }

    void playTake (double seconds)
    {
        const auto vocal = test::signals::gatedSine (sampleRate, 300.0, 0.1, 1.5, 0.5, seconds);
        const auto room = test::signals::noise (sampleRate, 3.0e-4, seconds);
        std::vector<double> take (vocal.size());
        for (std::size_t i = 0; i < take.size(); ++i)
            take[i] = vocal[i] + room[i];

        const auto blocksPerTick = (int) std::lround (tick * sampleRate / blockSize);
        test::play (*processor, take, blockSize, 2, &playHead,
            [&] (int index, const juce::AudioBuffer<float>&)
            {
                if ((index + 1) % blocksPerTick == 0)
                {
                    now += tick;
                    processor->timerTick (now);
                }
            });
    }

    /** LEARN over a take long enough to succeed, ended by the key; the glide then starts at `now`. */
    LearnResult learnAndStartGlide()
    {
        processor->learn.startLearn();
        playTake (12.0);
        processor->learn.finishLearn (now);
        return processor->learn.getLearnData().analyse();
    }

    static constexpr int blockSize = 441; // 10 ms, so the ticks fall on block ends
    static constexpr const char* learnedIds[] = { "target", "floor", "range" };
};
} // namespace

// The tick's undo capture is the preset manager's (tested there); the first tick seeds the history.
TEST_F (QlnProcessorTimerTest, FirstTickSeedsTheHistory)
{
    EXPECT_TRUE (history().history.empty());
    tickFor (tick);

    const auto undo = history();
    ASSERT_EQ (undo.history.size(), 1u);
    EXPECT_EQ (undo.historyIndex, 0);
    EXPECT_TRUE (PresetManager::valuesMatch (undo.history[0], processor->presetManager.captureValues()));
    EXPECT_LT (undo.pendingTime, 0.0);
}

// LEARN counts played audio only: with the transport stopped it hears nothing.
TEST_F (LearnTest, CollectsOnlyWhileLive)
{
    processor->learn.startLearn();
    EXPECT_EQ (processor->learn.getLearnState(), LearnSession::learnListening);

    playHead.playing = false;
    playTake (2.0);
    EXPECT_TRUE (processor->learn.getLearnData().levels.empty());
    EXPECT_EQ (processor->learn.getLearnData().elapsedSeconds, 0.0);

    playHead.playing = true;
    const auto framesBefore = processor->getEngine().analysisRing().writeCount();
    playTake (2.0);
    const auto collected = processor->getEngine().analysisRing().writeCount() - framesBefore;
    const auto secondsPerStep = processor->getEngine().inputDetector().blockSize() / sampleRate;

    const auto& data = processor->learn.getLearnData();
    EXPECT_EQ (data.levels.size(), collected);
    EXPECT_EQ (data.loudness.size(), collected);
    EXPECT_NEAR (data.elapsedSeconds, (double) collected * secondsPerStep, 1.0e-9);
    EXPECT_DOUBLE_EQ (data.secondsPerStep, secondsPerStep);
    // About three quarters of the take is voice, far above the room noise.
    EXPECT_NEAR (processor->learn.getLearnVoicedSeconds(), 0.75 * data.elapsedSeconds, 0.15 * data.elapsedSeconds);

    // Ending it this early fails; the message says why and nothing moves.
    const auto targetBefore = plainValue (*processor, "target");
    processor->learn.finishLearn (now);
    EXPECT_EQ (processor->learn.getLearnState(), LearnSession::learnIdle);
    EXPECT_EQ (processor->learn.getLearnMessage(), data.analyse().message);
    EXPECT_FALSE (data.analyse().ok);
    EXPECT_EQ (processor->learn.getLastLearnTime(), now);
    EXPECT_TRUE (processor->learn.getLearnGlide().empty());
    tickFor (2.0);
    EXPECT_EQ (plainValue (*processor, "target"), targetBefore);
}

TEST_F (LearnTest, EndsByItselfAfterThirtySecondsOfPlayedAudio)
{
    processor->learn.startLearn();
    playTake (29.5);
    EXPECT_EQ (processor->learn.getLearnState(), LearnSession::learnListening);

    playTake (1.0);
    EXPECT_NE (processor->learn.getLearnState(), LearnSession::learnListening);
    EXPECT_GE (processor->learn.getLearnData().elapsedSeconds, LearnSession::learnGoalSeconds);
    EXPECT_LT (processor->learn.getLearnData().elapsedSeconds, LearnSession::learnGoalSeconds + 2 * tick);
    EXPECT_FALSE (processor->learn.getLearnMessage().isEmpty());
}

// A timer held up for longer than the ring lasts collects only the frames still there, the newest.
TEST_F (LearnTest, ATimerHeldUpSkipsOverwrittenFrames)
{
    processor->learn.startLearn();
    const auto& ring = processor->getEngine().analysisRing();
    const auto start = ring.writeCount();

    test::play (*processor, test::signals::noise (sampleRate, 0.1, 20.0), blockSize, 2, &playHead);
    const auto end = ring.writeCount();
    ASSERT_GT (end - start, AnalysisRing::capacity);

    processor->timerTick (now += tick);
    const auto& data = processor->learn.getLearnData();
    ASSERT_EQ (data.levels.size(), AnalysisRing::capacity);
    EXPECT_EQ (data.levels.front(), ring.frame (end - AnalysisRing::capacity).inputLevelDb);
    EXPECT_EQ (data.levels.back(), ring.frame (end - 1).inputLevelDb);
}

// A successful LEARN moves Target, Floor and Range along a smoothstep over 1.2 s, each as one gesture,
// and lands on the learned values snapped to their steps.
TEST_F (LearnTest, GlidesToTheLearnedValues)
{
    const auto result = learnAndStartGlide();
    ASSERT_TRUE (result.ok) << result.message;
    ASSERT_EQ (processor->learn.getLearnState(), LearnSession::learnGliding);
    EXPECT_EQ (processor->learn.getLearnMessage(), result.message);

    const float learned[] = { result.target, result.floor, result.range };
    float from[3];
    for (int i = 0; i < 3; ++i)
        from[i] = plainValue (*processor, learnedIds[i]);

    const auto glideStart = now;
    host->clear();

    processor->timerTick (glideStart + 0.5 * LearnSession::glideSeconds); // t = 1/2: smoothstep 1/2
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (
            plainValue (*processor, learnedIds[i]), glideValue (learnedIds[i], from[i], learned[i], 0.5), 1.0e-4f)
            << learnedIds[i];

    processor->timerTick (glideStart + 0.25 * LearnSession::glideSeconds); // t = 1/4: (3 - 1/2) / 16
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (plainValue (*processor, learnedIds[i]),
            glideValue (learnedIds[i], from[i], learned[i], 2.5 / 16.0), 1.0e-4f)
            << learnedIds[i];
    EXPECT_EQ (processor->learn.getLearnState(), LearnSession::learnGliding);

    processor->timerTick (glideStart + LearnSession::glideSeconds);
    EXPECT_EQ (processor->learn.getLearnState(), LearnSession::learnIdle);
    EXPECT_TRUE (processor->learn.getLearnGlide().empty());

    for (int i = 0; i < 3; ++i)
    {
        auto& p = test::parameter (*processor, learnedIds[i]);
        EXPECT_NEAR (
            plainValue (*processor, learnedIds[i]), p.getNormalisableRange().snapToLegalValue (learned[i]), 1.0e-4f)
            << learnedIds[i];
        // Begun when LEARN finished (before the recorder was cleared), ended once now.
        EXPECT_EQ (host->gestureBegins[p.getParameterIndex()], 0) << learnedIds[i];
        EXPECT_EQ (host->gestureEnds[p.getParameterIndex()], 1) << learnedIds[i];
    }

    // The landed values become one undo step 0.3 s later.
    const auto stepsBefore = history().history.size();
    now = glideStart + LearnSession::glideSeconds;
    tickFor (1.0);
    EXPECT_EQ (history().history.size(), stepsBefore + 1);
}

// Whatever is applied during the glide (a preset, a slot or undo step, a state) stays: the glide stops
// where it is and ends its gestures.
TEST_F (LearnTest, ApplyingValuesCancelsTheGlide)
{
    struct Case
    {
        const char* what;
        std::function<void (QlnProcessor&)> apply;
    };

    const auto popLead = factoryPresets()[8];
    ASSERT_EQ (popLead.name, "Pop Lead");

    const Case cases[] = {
        { "preset", [&] (QlnProcessor& p) { p.presetManager.loadPreset (popLead); } },
        { "slot or undo step", [] (QlnProcessor& p) { p.presetManager.applyValues (p.presetManager.getSlot (1)); } },
        { "state on the message thread",
            [] (QlnProcessor& p)
            {
                juce::MemoryBlock state;
                p.getStateInformation (state);
                p.setStateInformation (state.getData(), (int) state.getSize());
            } },
    };

    for (const auto& c : cases)
    {
        restart();

        // Slot B keeps the defaults, which the glide is moving away from.
        ASSERT_TRUE (learnAndStartGlide().ok) << c.what;
        const auto glideStart = now;
        processor->timerTick (glideStart + 0.5 * LearnSession::glideSeconds);
        ASSERT_TRUE (glideMovedAnything()) << c.what;

        host->clear();
        c.apply (*processor);
        EXPECT_EQ (processor->learn.getLearnState(), LearnSession::learnIdle) << c.what;

        float applied[3];
        for (int i = 0; i < 3; ++i)
        {
            applied[i] = plainValue (*processor, learnedIds[i]);
            // The glide's own gesture ends once; whatever the applier wrote came with its own gestures.
            const auto index = test::parameter (*processor, learnedIds[i]).getParameterIndex();
            EXPECT_EQ (host->gestureEnds[index], host->gestureBegins[index] + 1) << c.what << " " << learnedIds[i];
        }

        processor->timerTick (glideStart + LearnSession::glideSeconds);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (plainValue (*processor, learnedIds[i]), applied[i]) << c.what << " " << learnedIds[i];
    }
}

// A host that loads a state on its own thread: the glide neither writes over the loaded values on its
// next tick nor keeps running once the posted cancel arrives.
TEST_F (LearnTest, AStateLoadedOnAnotherThreadStopsTheGlide)
{
    juce::MemoryBlock state;
    processor->getStateInformation (state); // the defaults

    for (const bool tickBeforeDelivery : { true, false })
    {
        ASSERT_TRUE (learnAndStartGlide().ok);
        const auto glideStart = now;
        processor->timerTick (glideStart + 0.5 * LearnSession::glideSeconds);
        ASSERT_TRUE (glideMovedAnything());

        std::thread hostThread ([&] { processor->setStateInformation (state.getData(), (int) state.getSize()); });
        hostThread.join();
        EXPECT_FALSE (glideMovedAnything());

        if (tickBeforeDelivery)
        {
            processor->timerTick (glideStart + 0.75 * LearnSession::glideSeconds);
            EXPECT_EQ (processor->learn.getLearnState(), LearnSession::learnIdle);
            test::deliverPostedMessages();
        }
        else
        {
            test::deliverPostedMessages();
            EXPECT_EQ (processor->learn.getLearnState(), LearnSession::learnIdle);
            processor->timerTick (glideStart + LearnSession::glideSeconds);
        }

        for (const auto* id : learnedIds)
        {
            auto& p = test::parameter (*processor, id);
            EXPECT_FLOAT_EQ (plainValue (*processor, id), p.convertFrom0to1 (p.getDefaultValue())) << id;
        }
    }
}

TEST_F (LearnTest, StartsOnlyWhenIdleAndFinishesOnlyWhenListening)
{
    processor->learn.finishLearn (now); // not listening: nothing to finish
    EXPECT_TRUE (processor->learn.getLearnMessage().isEmpty());
    EXPECT_EQ (processor->learn.getLastLearnTime(), -100.0);

    processor->learn.startLearn();
    playTake (1.0);
    const auto collected = processor->learn.getLearnData().levels.size();
    ASSERT_GT (collected, 0u);

    processor->learn.startLearn(); // already listening: keeps what it has
    EXPECT_EQ (processor->learn.getLearnData().levels.size(), collected);
    EXPECT_GE (processor->learn.getLearnData().levels.capacity(), (std::size_t) LearnSession::learnReserveEntries);
}
} // namespace qln
