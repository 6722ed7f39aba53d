#include "editor/SpectrumFeed.h"
#include "processor/ProcessorTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qln
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double frameSeconds = 0.032;

/** A signal whose every sample tells its number: a sample read from the wrong place shows. */
double tagged (std::size_t n) { return (double) (n % 1009) / 2048.0 - 0.2; }

std::vector<double> taggedSignal (std::size_t from, std::size_t count)
{
    std::vector<double> signal (count);
    for (std::size_t i = 0; i < count; ++i)
        signal[i] = tagged (from + i);
    return signal;
}

struct Feed : ::testing::Test
{
    Feed() { processor->prepareToPlay (sampleRate, blockSize); }

    void play (std::size_t samples)
    {
        test::play (*processor, taggedSignal (played, samples), blockSize, 2);
        played += samples;
    }

    std::unique_ptr<QlnProcessor> processor = test::makeProcessor();
    SpectrumAnalyser analyser;
    std::size_t played = 0;
};
} // namespace

// Before any audio: the first step prepares for the ring's rate, and the ring's unwritten samples read
// as silence; there is nothing new to analyse.
TEST_F (Feed, FirstStepPreparesAndReadsSilence)
{
    EXPECT_FALSE (feedSpectrumAnalyser (analyser, *processor, frameSeconds));
    EXPECT_EQ (analyser.sampleRate, sampleRate);
    EXPECT_EQ (analyser.fftSize, 4096);
    EXPECT_EQ (analyser.lastWriteCount, 0u);
    for (const auto x : analyser.input)
        ASSERT_EQ (x, 0.0f);
}

// Fewer samples than the transform: they sit at the end, newest last, after zeros.
TEST_F (Feed, FewSamplesSitAtTheEndAfterSilence)
{
    play (1000);
    EXPECT_TRUE (feedSpectrumAnalyser (analyser, *processor, frameSeconds));
    const auto n = (std::size_t) analyser.fftSize;
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto expected = i < n - 1000 ? 0.0f : (float) tagged (i - (n - 1000));
        ASSERT_EQ (analyser.input[i], expected) << i;
    }
    EXPECT_EQ (analyser.lastWriteCount, 1000u);
}

// Across the ring's wrap (32768 samples) the newest N samples come out in order; a step without new
// samples says so, and the display then falls.
TEST_F (Feed, ReadsTheNewestSamplesAcrossTheWrap)
{
    play ((std::size_t) QlnProcessor::spectrumRingSize + 1500); // the newest 4096 straddle the wrap
    ASSERT_EQ (processor->getSpectrumWriteCount(), played);

    EXPECT_TRUE (feedSpectrumAnalyser (analyser, *processor, frameSeconds));
    const auto n = (std::size_t) analyser.fftSize;
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_FLOAT_EQ (analyser.input[i], (float) tagged (played - n + i)) << i;

    const auto shown = analyser.displayLevels;
    EXPECT_FALSE (feedSpectrumAnalyser (analyser, *processor, frameSeconds));
    EXPECT_LT (analyser.displayLevels[60], shown[60]);

    play (blockSize);
    EXPECT_TRUE (feedSpectrumAnalyser (analyser, *processor, frameSeconds));
    EXPECT_FLOAT_EQ (analyser.input[n - 1], (float) tagged (played - 1));
}

// A new rate prepares again (a larger transform at 96 kHz) and drops the history.
TEST_F (Feed, NewRatePreparesAgain)
{
    play (8192);
    feedSpectrumAnalyser (analyser, *processor, frameSeconds);
    ASSERT_TRUE (analyser.hasAverage);

    processor->prepareToPlay (96000.0, blockSize);
    feedSpectrumAnalyser (analyser, *processor, frameSeconds);
    EXPECT_EQ (analyser.sampleRate, 96000.0);
    EXPECT_EQ (analyser.fftSize, 8192);
    EXPECT_FALSE (analyser.hasAverage); // no new samples since: nothing averaged after the prepare
}

// A sample that is not a number counts as silence: one bad sample from the host must not stick in the
// display's smoothing (a NaN never decays).
TEST_F (Feed, SamplesThatAreNotFiniteCountAsSilence)
{
    std::vector<double> signal (4096, 0.1);
    signal[100] = std::numeric_limits<double>::quiet_NaN();
    signal[200] = std::numeric_limits<double>::infinity();
    test::play (*processor, signal, blockSize, 1);

    feedSpectrumAnalyser (analyser, *processor, frameSeconds);
    for (const auto x : analyser.input)
        ASSERT_TRUE (std::isfinite (x));
    for (const auto level : analyser.displayLevels)
        ASSERT_TRUE (std::isfinite (level));
    EXPECT_TRUE (std::isfinite (analyser.topDb));
}
} // namespace qln
