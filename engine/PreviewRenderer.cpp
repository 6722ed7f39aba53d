#include "engine/PreviewRenderer.h"

#include "engine/LevelerEngine.h"

#include <algorithm>
#include <cmath>

namespace qln
{
namespace
{
constexpr int idleWaitMs = 200; // wake now and then even without a signal, to notice an exit
constexpr int stopTimeoutMs = 3000;
constexpr double minCapturedSeconds = 0.5; // less is too short to show anything useful
constexpr double previewSeconds = 8.0;     // what the scope spans
} // namespace

PreviewRenderer::PreviewRenderer (CaptureBuffer& captureToRender)
    : juce::Thread ("QLN preview")
    , capture (captureToRender)
{
    startThread (juce::Thread::Priority::low);
}

PreviewRenderer::~PreviewRenderer() { stop(); }

void PreviewRenderer::stop()
{
    signalThreadShouldExit();
    wake.signal();
    // The render loop checks for the exit request between blocks, so this returns within one block's
    // work; a forced kill could leave the capture lock or the allocator's locks held.
    stopThread (stopTimeoutMs);
}

void PreviewRenderer::requestRender (const EngineSettings& settings, double channelFactor)
{
    {
        const juce::ScopedLock hold (requestLock);
        pendingSettings = settings;
        pendingChannelFactor = channelFactor;
        pending = true;
    }
    wake.signal();
}

std::shared_ptr<ScopeData> PreviewRenderer::latestResult() const
{
    const juce::SpinLock::ScopedLockType hold (resultLock);
    return result;
}

void PreviewRenderer::run()
{
    while (! threadShouldExit())
    {
        wake.wait (idleWaitMs);
        if (threadShouldExit())
            break;

        EngineSettings settings;
        double channelFactor = 1.0;
        {
            const juce::ScopedLock hold (requestLock);
            if (! pending)
                continue;
            settings = pendingSettings;
            channelFactor = pendingChannelFactor;
            pending = false;
        }

        render (settings, channelFactor);
    }
}

void PreviewRenderer::render (const EngineSettings& settings, double channelFactor)
{
    int filled = 0;
    double sampleRate = 0.0;
    {
        const CaptureBuffer::ScopedRead read (capture);
        filled = read.filled();
        sampleRate = read.sampleRate();
        read.copyTo (copy);
    }

    if (filled < (int) (minCapturedSeconds * sampleRate))
        return; // the request is used up; the previous result stays

    auto engine = std::make_unique<LevelerEngine>();
    engine->setSettings (settings);
    engine->prepare (sampleRate);
    const auto channelWeight = std::max (0.0, channelFactor);
    engine->setChannelWeight (channelWeight);

    // The capture followed by one latency of silence, so that the delayed end of the capture also
    // leaves the engine and every input frame gets its output frame.
    const auto numChannels = std::clamp (copy.getNumChannels(), 1, LevelerEngine::maxChannels);
    const auto latencySamples = engine->latencySamples();
    const auto total = filled + latencySamples;
    juce::AudioBuffer<float> work (numChannels, total);
    for (int c = 0; c < numChannels; ++c)
    {
        work.copyFrom (c, 0, copy, c, 0, filled);
        work.clear (c, filled, latencySamples);
    }

    float* channels[LevelerEngine::maxChannels] = {};
    for (int start = 0; start < total; start += renderBlockSize)
    {
        if (threadShouldExit())
            return; // dropped: nobody is left to show it

        for (int c = 0; c < numChannels; ++c)
            channels[c] = work.getWritePointer (c, start);
        engine->process (channels, numChannels, std::min (renderBlockSize, total - start));
        renderedBlocks.fetch_add (1, std::memory_order_release);
    }

    const auto blockSize = engine->inputDetector().blockSize();
    const auto secondsPerFrame = engine->secondsPerControlStep();
    const auto frames = (int) std::min (std::lround (previewSeconds / secondsPerFrame), (long) (filled / blockSize));
    const auto latencyFrames = latencySamples / blockSize;

    // The newest latencyFrames entries would be the silent tail's input, whose output lies beyond the
    // end: they are taken and cut off again, so every kept entry pairs an input frame with its output.
    auto fresh = std::make_shared<ScopeData>();
    makeScopeData (*fresh, engine->analysisRing(), latencyFrames + frames, latencyFrames, secondsPerFrame);
    for (auto* trace : { &fresh->inputPeakDb, &fresh->inputLevelDb, &fresh->inputShortLoudness,
             &fresh->inputBlockLoudness, &fresh->outputPeakDb, &fresh->outputLevelDb, &fresh->outputShortLoudness,
             &fresh->outputBlockLoudness, &fresh->gainDb })
        trace->resize ((std::size_t) frames);
    fresh->belowFloor.resize ((std::size_t) frames);
    fresh->processedLength = std::min (fresh->processedLength, frames);
    fresh->isPreview = true;
    fresh->settings = settings;

    engine.reset();
    publish (std::move (fresh));
}

void PreviewRenderer::publish (std::shared_ptr<ScopeData> fresh)
{
    {
        const juce::SpinLock::ScopedLockType hold (resultLock);
        std::swap (result, fresh);
    }
    // `fresh` now holds the previous result: freed here, outside the lock, unless a reader still has it.
    published.fetch_add (1, std::memory_order_release);
}
} // namespace qln
