#include "engine/CaptureBuffer.h"

#include "engine/GainMath.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace qln
{
namespace
{
/** Per channel c, sample i of the stream is value (i) x sign (c): the channels differ, and every sample
    tells where in the stream it came from (exact in float below 2^24). */
float streamValue (std::int64_t index, int channel) { return (float) (channel == 0 ? index : -index); }

/** Pushes stream samples [from, to) in blocks of `blockSize`, `numChannels` channels. */
void pushStream (CaptureBuffer& capture, std::int64_t from, std::int64_t to, int blockSize, int numChannels = 2)
{
    std::vector<std::vector<float>> channels ((std::size_t) numChannels);
    std::vector<const float*> pointers ((std::size_t) numChannels);
    for (auto start = from; start < to; start += blockSize)
    {
        const auto n = (int) std::min ((std::int64_t) blockSize, to - start);
        for (int c = 0; c < numChannels; ++c)
        {
            channels[(std::size_t) c].resize ((std::size_t) n);
            for (int i = 0; i < n; ++i)
                channels[(std::size_t) c][(std::size_t) i] = streamValue (start + i, c);
            pointers[(std::size_t) c] = channels[(std::size_t) c].data();
        }
        capture.push (pointers.data(), numChannels, n);
    }
}

juce::AudioBuffer<float> readAll (const CaptureBuffer& capture)
{
    juce::AudioBuffer<float> copy;
    const CaptureBuffer::ScopedRead read (capture);
    read.copyTo (copy);
    return copy;
}

/** True when `copy` holds stream samples [from, from + length) on every channel. */
::testing::AssertionResult holdsStream (const juce::AudioBuffer<float>& copy, std::int64_t from, int length)
{
    if (copy.getNumSamples() != length)
        return ::testing::AssertionFailure() << "length " << copy.getNumSamples() << ", expected " << length;
    for (int c = 0; c < copy.getNumChannels(); ++c)
        for (int i = 0; i < length; ++i)
            if (copy.getSample (c, i) != streamValue (from + i, c))
                return ::testing::AssertionFailure()
                       << "channel " << c << " sample " << i << " is " << copy.getSample (c, i) << ", expected "
                       << streamValue (from + i, c);
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (CaptureBuffer, CapacityIsTenSecondsPlusOneSample)
{
    struct Case
    {
        double rate;
        int channels;
        int capacity;
        int storedChannels;
        double storedRate;
    };
    const Case cases[] = {
        { 44100.0, 2, 441001, 2, 44100.0 },
        { 48000.0, 1, 480001, 1, 48000.0 },
        { 0.0, 2, 441001, 2, 44100.0 },     // no rate means 44100 Hz
        { 22050.0, 0, 220501, 1, 22050.0 }, // channels clamped to 1..2
        { 96000.0, 6, 960001, 2, 96000.0 },
        // A rate the engine does not run at is sized like no rate: never gigabytes for 1e9 Hz.
        { -48000.0, 2, 441001, 2, 44100.0 },
        { std::numeric_limits<double>::quiet_NaN(), 2, 441001, 2, 44100.0 },
        { std::numeric_limits<double>::infinity(), 2, 441001, 2, 44100.0 },
        { 1.0e9, 2, 441001, 2, 44100.0 },
        { std::nextafter (gainmath::maxSampleRate, 1.0e9), 2, 441001, 2, 44100.0 },
        { gainmath::maxSampleRate, 2, 1 + (int) (10 * gainmath::maxSampleRate), 2, gainmath::maxSampleRate },
    };

    CaptureBuffer capture; // reused: a second prepare must resize
    for (const auto& c : cases)
    {
        capture.prepare (c.rate, c.channels);
        const CaptureBuffer::ScopedRead read (capture);
        EXPECT_EQ (read.capacity(), c.capacity) << c.rate;
        EXPECT_EQ (read.capacity(), 1 + (int) std::trunc (10.0 * read.sampleRate())) << c.rate;
        EXPECT_EQ (read.channels(), c.storedChannels) << c.rate;
        EXPECT_EQ (read.sampleRate(), c.storedRate) << c.rate;
        EXPECT_EQ (read.filled(), 0) << c.rate;
    }
}

TEST (CaptureBuffer, ReadsTheNewestSamplesInTimeOrder)
{
    // Block sizes that wrap at different places, one sample at a time, and blocks longer than the
    // whole buffer (only their newest samples can survive).
    const int blockSizes[] = { 512, 1, 4093, 441001 + 7, 600000 };
    const std::int64_t total = 600000;

    for (const auto blockSize : blockSizes)
    {
        CaptureBuffer capture;
        capture.prepare (44100.0, 2);
        pushStream (capture, 0, total, blockSize);

        const auto capacity = CaptureBuffer::ScopedRead (capture).capacity();
        EXPECT_EQ (CaptureBuffer::ScopedRead (capture).filled(), capacity) << blockSize;
        EXPECT_TRUE (holdsStream (readAll (capture), total - capacity, capacity)) << blockSize;
    }
}

TEST (CaptureBuffer, PartlyFilledReadsFromTheFirstSample)
{
    CaptureBuffer capture;
    capture.prepare (44100.0, 2);
    pushStream (capture, 0, 1000, 300);

    EXPECT_EQ (CaptureBuffer::ScopedRead (capture).filled(), 1000);
    EXPECT_TRUE (holdsStream (readAll (capture), 0, 1000));
}

TEST (CaptureBuffer, PushWhileReadHeldLosesExactlyThatBlock)
{
    CaptureBuffer capture;
    capture.prepare (44100.0, 2);
    pushStream (capture, 0, 512, 512);
    {
        const CaptureBuffer::ScopedRead read (capture); // the preview thread copying
        pushStream (capture, 512, 1024, 512);
        EXPECT_EQ (read.filled(), 512);
    }
    pushStream (capture, 1024, 1536, 512);

    const auto copy = readAll (capture);
    ASSERT_EQ (copy.getNumSamples(), 1024);
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ (copy.getSample (0, i), streamValue (i, 0)) << i;
        ASSERT_EQ (copy.getSample (0, 512 + i), streamValue (1024 + i, 0)) << i;
        ASSERT_EQ (copy.getSample (1, 512 + i), streamValue (1024 + i, 1)) << i;
    }
}

TEST (CaptureBuffer, StoresAtMostTwoChannelsAndFollowsTheWriter)
{
    CaptureBuffer capture;
    capture.prepare (44100.0, 2);

    pushStream (capture, 0, 100, 100, 3);
    EXPECT_EQ (CaptureBuffer::ScopedRead (capture).channels(), 2);
    const auto stereo = readAll (capture);
    EXPECT_EQ (stereo.getNumChannels(), 2);
    EXPECT_TRUE (holdsStream (stereo, 0, 100));

    pushStream (capture, 100, 200, 100, 1);
    EXPECT_EQ (CaptureBuffer::ScopedRead (capture).channels(), 1);
    const auto mono = readAll (capture);
    EXPECT_EQ (mono.getNumChannels(), 1);
    EXPECT_TRUE (holdsStream (mono, 0, 200));
}

TEST (CaptureBuffer, DoubleSamplesAreStoredAsFloat)
{
    CaptureBuffer capture;
    capture.prepare (48000.0, 1);
    const std::vector<double> left { 0.25, -0.5, 1.0e-3 }, right { 1.0, 2.0, 3.0 };
    const double* channels[] = { left.data(), right.data() };
    capture.pushDouble (channels, 2, 3);

    const auto copy = readAll (capture);
    ASSERT_EQ (copy.getNumSamples(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (copy.getSample (0, i), (float) left[(std::size_t) i]);
        EXPECT_EQ (copy.getSample (1, i), (float) right[(std::size_t) i]);
    }
}

TEST (CaptureBuffer, NothingCapturedReadsAsOneSilentSample)
{
    CaptureBuffer unprepared;
    pushStream (unprepared, 0, 100, 100); // no storage yet: ignored
    EXPECT_EQ (CaptureBuffer::ScopedRead (unprepared).filled(), 0);

    CaptureBuffer capture;
    capture.prepare (44100.0, 2);
    pushStream (capture, 1, 1001, 1000);
    capture.prepare (44100.0, 2); // a new prepare forgets the old audio

    // Degenerate blocks capture nothing (a negative count must not shrink what is held).
    const float sample = 1.0f;
    const float* channels[] = { &sample, &sample };
    capture.push (channels, 2, 0);
    capture.push (channels, 2, -5);
    capture.push (channels, 0, 1);
    capture.push (nullptr, 2, 1);

    for (const auto* buffer : { &unprepared, &capture })
    {
        juce::AudioBuffer<float> copy (2, 64);
        copy.applyGain (0.0f);
        copy.setSample (0, 0, 1.0f); // stale content must not survive
        const CaptureBuffer::ScopedRead read (*buffer);
        EXPECT_EQ (read.filled(), 0);
        read.copyTo (copy);
        EXPECT_EQ (copy.getNumSamples(), 1);
        EXPECT_EQ (copy.getNumChannels(), 2);
        EXPECT_EQ (copy.getMagnitude (0, 1), 0.0f);
    }
}

TEST (CaptureBuffer, PushDoesNotAllocate)
{
    CaptureBuffer capture;
    capture.prepare (44100.0, 2);
    std::vector<float> left (512, 0.5f), right (512, -0.5f);
    const float* channels[] = { left.data(), right.data() };

    const test::ScopedAllocationCount count;
    for (int block = 0; block < 1000; ++block) // wraps several times
        capture.push (channels, 2, 512);
    EXPECT_EQ (count.allocations(), 0u);
}

TEST (CaptureBuffer, ConcurrentReadsSeeWholeBlocksInOrder)
{
    // The audio thread keeps pushing while another thread reads. Blocks pushed during a read are lost,
    // but a read must never see part of a block, nor blocks out of order: the lock covers both the
    // write of a block and the copy.
    constexpr int blockSize = 64;
    constexpr std::int64_t streamEnd = 1 << 24; // keeps the values exact in float
    constexpr int wantedReads = 200;
    CaptureBuffer capture;
    capture.prepare (8000.0, 2);
    std::atomic<bool> writerDone { false }, readerDone { false };

    std::jthread writer (
        [&] // joined however the test ends
        {
            for (std::int64_t next = 0; next < streamEnd && ! readerDone.load(); next += blockSize)
                pushStream (capture, next, next + blockSize, blockSize);
            writerDone = true;
        });

    juce::AudioBuffer<float> copy;
    int readsWithData = 0;
    while (readsWithData < wantedReads && ! writerDone.load())
    {
        std::this_thread::sleep_for (std::chrono::microseconds (50)); // let the writer in between reads
        const CaptureBuffer::ScopedRead read (capture);
        read.copyTo (copy);
        if (read.filled() == 0)
            continue;
        ++readsWithData;

        const auto length = copy.getNumSamples();
        ASSERT_EQ ((std::int64_t) copy.getSample (0, length - 1) % blockSize, blockSize - 1);
        for (int i = 1; i < length; ++i)
        {
            const auto previous = (std::int64_t) copy.getSample (0, i - 1);
            const auto current = (std::int64_t) copy.getSample (0, i);
            if (current == previous + 1)
                continue;
            ASSERT_GT (current, previous) << "at " << i;
            ASSERT_EQ (previous % blockSize, blockSize - 1) << "at " << i;
            ASSERT_EQ (current % blockSize, 0) << "at " << i;
        }
        ASSERT_EQ (copy.getSample (1, length - 1), -copy.getSample (0, length - 1));
    }
    readerDone = true;
    EXPECT_GT (readsWithData, 0);
}
} // namespace qln
