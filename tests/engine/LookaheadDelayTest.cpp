#include "engine/LookaheadDelay.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qln
{
namespace
{
constexpr double sampleRate = 44100.0;

/** A delay fed a ramp (sample n has the value n), so every output names the sample it came from,
    and a crossfade's output names the blend of two of them. */
struct RampFixture : ::testing::Test
{
    LookaheadDelay delay;
    double next = 0.0; // value of the next input sample

    void SetUp() override { delay.prepare (sampleRate); }

    /** Feeds the next ramp sample to both channels; returns the output of channel 0 after checking
        that channel 1 agrees. */
    double step()
    {
        const double in[2] = { next, next };
        double out[2] = {};
        delay.process (in, out, 2);
        next += 1.0;
        EXPECT_EQ (out[0], out[1]);
        return out[0];
    }

    /** Feeds `count` samples and ignores the outputs. */
    void run (int count)
    {
        for (int i = 0; i < count; ++i)
            step();
    }

    /** Feeds the next ramp sample and returns how many samples old its output is; during a crossfade,
        the blend of the two delays with the crossfade's weights. */
    double stepDelay()
    {
        const double written = next;
        return written - step();
    }

    /** Settles at a delay of 441, then starts a crossfade to 662 over 441 samples and feeds `samples`
        of it. */
    void crossfadeFrom441To662 (int samples)
    {
        delay.setDelay (441, 0);
        run (2000);
        delay.setDelay (662, 441);
        run (samples);
    }

    /** The next `length` outputs are a crossfade from a delay of `from` to one of `to`, each weight taken
        at the centre of its sample. */
    void expectCrossfade (double from, double to, int length)
    {
        for (int k = 0; k < length; ++k)
        {
            const double b = (k + 0.5) / length;
            ASSERT_NEAR (stepDelay(), (1.0 - b) * from + b * to, 1e-9) << "k = " << k;
        }
    }
};
} // namespace

TEST (LookaheadDelay, RingsHoldTheLargestDelayAndThePrimingReadsBehindIt)
{
    struct Case
    {
        double rate;
        int maxDelay, ringLength;
    };
    const Case cases[] = { { 44100.0, 1324, 2048 }, { 48000.0, 1441, 2048 }, { 96000.0, 2881, 4096 } };

    for (const auto& c : cases)
    {
        LookaheadDelay delay;
        delay.prepare (c.rate);
        EXPECT_EQ (delay.maxDelay(), c.maxDelay) << c.rate;
        EXPECT_EQ (delay.ringLength(), c.ringLength) << c.rate;

        // The deepest priming read (the largest delay plus 31 samples further back) must still find
        // the sample that was written there, not one that has already replaced it.
        const int deepest = delay.maxDelay() + LookaheadDelay::primingSamples;
        for (int n = 0; n < 3 * delay.ringLength(); ++n)
        {
            const double in[2] = { (double) n, -(double) n };
            double out[2];
            delay.process (in, out, 2);
        }
        const double newest = 3.0 * delay.ringLength() - 1.0;
        EXPECT_EQ (delay.sampleBehind (0, 1), newest) << c.rate;
        EXPECT_EQ (delay.sampleBehind (0, deepest), newest + 1.0 - deepest) << c.rate;
        EXPECT_EQ (delay.sampleBehind (1, deepest), -(newest + 1.0 - deepest)) << c.rate;
    }
}

TEST (LookaheadDelay, ARateWithRoomForLessKeepsTheTargetWithinIt)
{
    LookaheadDelay delay;
    delay.prepare (96000.0);
    delay.setDelay (2000, 0);
    delay.prepare (sampleRate);
    EXPECT_EQ (delay.targetDelay(), 1324);
    EXPECT_EQ (delay.currentDelay(), 1324);
}

TEST_F (RampFixture, DelayZeroReturnsTheSampleJustWritten)
{
    delay.setDelay (0, 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (stepDelay(), 0.0);
}

TEST_F (RampFixture, DelaysOutsideTheRangeAreClamped)
{
    delay.setDelay (100000, 0);
    EXPECT_EQ (delay.targetDelay(), delay.maxDelay());
    run (3000);
    EXPECT_EQ (stepDelay(), delay.maxDelay());

    delay.setDelay (-5, 0);
    EXPECT_EQ (delay.targetDelay(), 0);
    EXPECT_EQ (stepDelay(), 0.0);

    delay.jumpTo (-1);
    EXPECT_EQ (delay.currentDelay(), 0);
    delay.jumpTo (100000);
    EXPECT_EQ (delay.currentDelay(), delay.maxDelay());
    EXPECT_FALSE (delay.isCrossfading());
}

TEST_F (RampFixture, CrossfadeWeightsAreCentredOnEachSample)
{
    crossfadeFrom441To662 (0);
    ASSERT_NO_FATAL_FAILURE (expectCrossfade (441.0, 662.0, 441));
    EXPECT_FALSE (delay.isCrossfading());
    EXPECT_EQ (delay.currentDelay(), 662);
    EXPECT_EQ (stepDelay(), 662.0);
}

TEST_F (RampFixture, ANewTargetMidFadeStartsFromTheOldTarget)
{
    crossfadeFrom441To662 (200);

    delay.setDelay (662, 441); // the same target again: the running crossfade carries on
    EXPECT_TRUE (delay.isCrossfading());
    EXPECT_EQ (delay.currentDelay(), 441);

    delay.setDelay (882, 100);
    EXPECT_EQ (delay.currentDelay(), 662);
    ASSERT_NO_FATAL_FAILURE (expectCrossfade (662.0, 882.0, 100));
    EXPECT_EQ (stepDelay(), 882.0);
}

TEST_F (RampFixture, TheCurrentTargetWithoutAFadeCancelsTheCrossfade)
{
    crossfadeFrom441To662 (100);

    delay.setDelay (662, 0);
    EXPECT_FALSE (delay.isCrossfading());
    EXPECT_EQ (stepDelay(), 662.0);
}

TEST_F (RampFixture, ResetClearsTheHistoryAndEndsTheCrossfadeAtItsTarget)
{
    crossfadeFrom441To662 (10);

    delay.reset();
    EXPECT_FALSE (delay.isCrossfading());
    EXPECT_EQ (delay.currentDelay(), 662);
    for (int i = 0; i < 662; ++i)
        ASSERT_EQ (step(), 0.0) << i;
    EXPECT_EQ (stepDelay(), 662.0);
}

TEST (LookaheadDelay, UnpreparedPassesThrough)
{
    LookaheadDelay delay;
    const double in[2] = { 0.25, -0.5 };
    double out[2] = {};
    delay.process (in, out, 2);
    EXPECT_EQ (out[0], 0.25);
    EXPECT_EQ (out[1], -0.5);
    EXPECT_EQ (delay.sampleBehind (0, 1), 0.0);
}

TEST_F (RampFixture, ProcessingAndRetargetingAllocateNothing)
{
    test::ScopedAllocationCount count;
    delay.setDelay (441, 0);
    run (1000);
    delay.setDelay (662, 441);
    run (100);
    delay.setDelay (900, 441);
    run (1000);
    delay.jumpTo (0);
    delay.reset();
    run (10);
    EXPECT_EQ (count.allocations(), 0u);
}
} // namespace qln
