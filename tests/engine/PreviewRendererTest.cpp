#include "engine/PreviewRenderer.h"

#include "engine/LevelerEngine.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace qln
{
namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: the renders run on a low-priority thread, ten times slower under a sanitizer.
constexpr auto renderTimeout = 120s;
constexpr float audibleDb = -40.0f; // far above silence (-120), far below the -20 dBFS test tone

/** Pushes `signal` (the same on every channel) into the capture in blocks of 512, as the audio thread does. */
void capture (CaptureBuffer& buffer, const std::vector<double>& signal, int numChannels)
{
    constexpr int blockSize = 512;
    for (std::size_t start = 0; start < signal.size(); start += blockSize)
    {
        const auto n = (int) std::min ((std::size_t) blockSize, signal.size() - start);
        std::vector<const double*> pointers ((std::size_t) numChannels, signal.data() + start);
        buffer.pushDouble (pointers.data(), numChannels, n);
    }
}

/** Waits until the renderer has published `count` results; false on timeout. */
bool waitForGeneration (const PreviewRenderer& renderer, int count)
{
    const auto deadline = Clock::now() + renderTimeout;
    while (renderer.generation() < count)
    {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (2ms);
    }
    return true;
}

/** What the preview's engine makes of `settings` at `sampleRate`: its control block and latency. */
struct EngineShape
{
    int blockSize, latencySamples;
};

EngineShape engineShape (const EngineSettings& settings, double sampleRate)
{
    auto engine = std::make_unique<LevelerEngine>();
    engine->setSettings (settings);
    engine->prepare (sampleRate);
    return { engine->inputDetector().blockSize(), engine->latencySamples() };
}

int firstEntryAbove (const std::vector<float>& trace, float threshold)
{
    for (std::size_t p = 0; p < trace.size(); ++p)
        if (trace[p] > threshold)
            return (int) p;
    return -1;
}

/** Five seconds of silence, then a -20 dBFS 1 kHz tone up to the end of a full ten-second capture. */
std::vector<double> silenceThenTone (double sampleRate, int totalSamples, int onsetSample)
{
    auto signal = test::signals::sine (sampleRate, 1000.0, 0.1, (double) totalSamples / sampleRate);
    signal.resize ((std::size_t) totalSamples);
    std::fill (signal.begin(), signal.begin() + onsetSample, 0.0);
    return signal;
}
} // namespace

TEST (PreviewRenderer, NeedsHalfASecondOfCapture)
{
    const double fs = 44100.0;
    CaptureBuffer buffer;
    buffer.prepare (fs, 2);
    PreviewRenderer renderer (buffer);

    const auto part = test::signals::sine (fs, 1000.0, 0.1, 0.3);
    capture (buffer, part, 2);
    renderer.requestRender (EngineSettings {}, 1.0);
    std::this_thread::sleep_for (300ms);
    EXPECT_EQ (renderer.generation(), 0);
    EXPECT_EQ (renderer.latestResult(), nullptr);

    capture (buffer, part, 2); // 0.6 s now
    renderer.requestRender (EngineSettings {}, 1.0);
    ASSERT_TRUE (waitForGeneration (renderer, 1));
    const auto result = renderer.latestResult();
    ASSERT_NE (result, nullptr);
    const auto shape = engineShape (EngineSettings {}, fs);
    EXPECT_EQ (result->numEntries(), 2 * (int) part.size() / shape.blockSize); // all of it: under 8 s
    EXPECT_EQ (result->processedLength, result->numEntries());
}

TEST (PreviewRenderer, TenSecondsShowTheLastEightAlignedInputToOutput)
{
    const double fs = 44100.0;
    CaptureBuffer buffer;
    buffer.prepare (fs, 2);
    const auto capacity = CaptureBuffer::ScopedRead (buffer).capacity();
    const int onset = 5 * (int) fs;
    capture (buffer, silenceThenTone (fs, capacity, onset), 2);

    EngineSettings settings;
    settings.target = -21.0;
    settings.range = 6.0;
    settings.lookahead = 20.0;
    PreviewRenderer renderer (buffer);
    renderer.requestRender (settings, 1.0);
    ASSERT_TRUE (waitForGeneration (renderer, 1));
    const auto result = renderer.latestResult();
    ASSERT_NE (result, nullptr);

    const auto shape = engineShape (settings, fs);
    const auto latencyFrames = shape.latencySamples / shape.blockSize;
    ASSERT_GT (latencyFrames, 1);
    const int frames = 8018; // min (lround (8 s / (44 / 44100 s)), 441001 / 44 = 10022)
    EXPECT_EQ (result->numEntries(), frames);
    EXPECT_EQ (result->inputPeakDb.size(), result->gainDb.size());
    EXPECT_EQ (result->belowFloor.size(), (std::size_t) frames);
    EXPECT_TRUE (result->isPreview);
    EXPECT_EQ (result->settings, settings);
    EXPECT_EQ (result->latencyFrames, latencyFrames);
    EXPECT_DOUBLE_EQ (result->secondsPerFrame, shape.blockSize / fs);

    // The silence after the capture carries its end through the engine: every entry has output, the
    // last one still the loud tone.
    EXPECT_EQ (result->processedLength, frames);
    EXPECT_GT (result->outputPeakDb.back(), audibleDb);
    EXPECT_GT (result->inputPeakDb.back(), audibleDb);

    // The entries are the last `frames` steps of the capture, so the onset lies (capture - onset) / B
    // steps before the end; and the output shows it in the same entry, one latency later in time.
    const auto expectedOnsetEntry = onset / shape.blockSize - (capacity / shape.blockSize - frames);
    const auto inputOnset = firstEntryAbove (result->inputPeakDb, audibleDb);
    EXPECT_NEAR (inputOnset, expectedOnsetEntry, 1);
    EXPECT_EQ (firstEntryAbove (result->outputPeakDb, audibleDb), inputOnset);
    EXPECT_EQ (firstEntryAbove (result->outputLevelDb, audibleDb), firstEntryAbove (result->inputLevelDb, audibleDb));
}

TEST (PreviewRenderer, ChannelFactorWeighsBothDetectors)
{
    // A mono capture shown as stereo: factor 2 adds 10 log10 (2) dB to what both detectors read. Bypassed,
    // the output is the input one latency later, so aligned entries read alike on both sides.
    const double fs = 48000.0;
    CaptureBuffer buffer;
    buffer.prepare (fs, 1);
    capture (buffer, test::signals::sine (fs, 1000.0, 0.1, 2.0), 1);

    EngineSettings settings;
    settings.bypass = true;
    PreviewRenderer renderer (buffer);
    renderer.requestRender (settings, 1.0);
    ASSERT_TRUE (waitForGeneration (renderer, 1));
    const auto single = renderer.latestResult();
    renderer.requestRender (settings, 2.0);
    ASSERT_TRUE (waitForGeneration (renderer, 2));
    const auto doubled = renderer.latestResult();
    ASSERT_NE (single, nullptr);
    ASSERT_NE (doubled, nullptr);
    ASSERT_EQ (single->numEntries(), doubled->numEntries());

    const auto factorDb = 10.0 * std::log10 (2.0);
    for (const auto p : { single->numEntries() / 2, single->numEntries() - 1 })
    {
        const auto i = (std::size_t) p;
        EXPECT_NEAR (doubled->inputShortLoudness[i] - single->inputShortLoudness[i], factorDb, 0.01) << p;
        EXPECT_NEAR (doubled->outputShortLoudness[i] - single->outputShortLoudness[i], factorDb, 0.01) << p;
        EXPECT_NEAR (doubled->outputShortLoudness[i], doubled->inputShortLoudness[i], 0.01) << p;
    }
}

TEST (PreviewRenderer, NewerRequestReplacesOneNotYetTaken)
{
    const double fs = 44100.0;
    CaptureBuffer buffer;
    buffer.prepare (fs, 2);
    capture (buffer, test::signals::sine (fs, 1000.0, 0.1, 10.0), 2);

    EngineSettings first, second, third;
    first.target = -20.0;
    second.target = -21.0;
    third.target = -22.0;

    PreviewRenderer renderer (buffer);
    renderer.requestRender (first, 1.0);
    std::this_thread::sleep_for (20ms); // the first render is under way
    renderer.requestRender (second, 1.0);
    renderer.requestRender (third, 1.0);

    const auto deadline = Clock::now() + renderTimeout;
    std::shared_ptr<ScopeData> latest;
    while (latest == nullptr || ! (latest->settings == third))
    {
        ASSERT_LT (Clock::now(), deadline) << "no render with the newest settings";
        std::this_thread::sleep_for (2ms);
        latest = renderer.latestResult();
    }

    std::this_thread::sleep_for (300ms); // nothing further is rendered
    EXPECT_LE (renderer.generation(), 2) << "the second request must have been replaced, not queued";
    EXPECT_EQ (renderer.latestResult(), latest);
}

TEST (PreviewRenderer, StoppingDuringARenderDropsItAtTheNextBlock)
{
    // Ten seconds at 192 kHz in stereo: thousands of engine blocks per render. A stop that arrives while
    // a render is under way must end it at the render's next check, not after the rest of the capture.
    // Shown by the work done, whatever the machine's speed: the render ends short of its last block and
    // publishes nothing. Should this thread be held up for a whole render between seeing the render
    // start and asking it to stop, the stop lands too late to tell; then the trial is repeated.
    const double fs = 192000.0;
    CaptureBuffer buffer;
    buffer.prepare (fs, 2);
    capture (buffer, test::signals::sine (fs, 1000.0, 0.1, 10.0), 2);

    const auto filled = CaptureBuffer::ScopedRead (buffer).filled();
    const auto blocksPerRender =
        (filled + engineShape (EngineSettings {}, fs).latencySamples + PreviewRenderer::renderBlockSize - 1)
        / PreviewRenderer::renderBlockSize;
    ASSERT_GT (blocksPerRender, 1000);

    bool stoppedShort = false;
    for (int trial = 1; trial <= 5 && ! stoppedShort; ++trial)
    {
        PreviewRenderer renderer (buffer);
        renderer.requestRender (EngineSettings {}, 1.0);

        const auto deadline = Clock::now() + renderTimeout;
        while (renderer.blocksRendered() == 0 && Clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_GT (renderer.blocksRendered(), 0) << "the render never started";

        renderer.stop();
        const auto blocks = renderer.blocksRendered();

        if (renderer.generation() != 0)
        {
            // Finished and published: either the stop came after the last block, or it was ignored.
            EXPECT_EQ (blocks, blocksPerRender) << "published a render that was not finished";
            continue;
        }

        EXPECT_LT (blocks, blocksPerRender);
        stoppedShort = true;

        // Stopped for good: a later request is never taken.
        renderer.requestRender (EngineSettings {}, 1.0);
        EXPECT_EQ (renderer.blocksRendered(), blocks);
    }
    EXPECT_TRUE (stoppedShort) << "no render ended at a stop request in five trials";

    // The capture is still usable: nothing was left holding its lock.
    const float sample = 0.5f;
    const float* channels[] = { &sample, &sample };
    buffer.push (channels, 2, 1);
    const CaptureBuffer::ScopedRead read (buffer);
    EXPECT_EQ (read.filled(), read.capacity());
}
} // namespace qln
