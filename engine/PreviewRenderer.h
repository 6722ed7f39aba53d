#pragma once

#include "engine/CaptureBuffer.h"
#include "engine/EngineSettings.h"
#include "engine/ScopeData.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace qln
{
/** Re-renders the captured input with other settings while the host is not playing, so the scope can
    show what those settings would do. One low-priority thread ("QLN preview") per processor: on request
    it copies the CaptureBuffer, runs a fresh LevelerEngine over it offline and publishes the newest 8 s
    (at most) as an immutable ScopeData, each input frame paired with the output frame one engine latency
    later.

    Threads: requestRender(), latestResult() and generation() are for the message thread; the render
    runs on the renderer's own thread; the capture buffer is shared with the audio thread through its
    lock. A request made while a render runs waits as the one pending request (a newer one replaces it).
    The thread looks for an exit request between its 512-sample blocks and then drops the unfinished
    render, so destruction never has to kill it. */
class PreviewRenderer : private juce::Thread
{
public:
    /** Starts the thread at once, at low priority. `captureToRender` must outlive the renderer. */
    explicit PreviewRenderer (CaptureBuffer& captureToRender);

    /** Stops the thread (see stop()), then frees the copy and the result. */
    ~PreviewRenderer() override;

    /** [message thread] Stops the thread: a render under way is dropped at its next block, and no request
        is taken afterwards. Waits at most 3000 ms. */
    void stop();

    /** [message thread] Asks for a render with `settings`, both detectors weighting the channels by
        `channelFactor` (2 for a mono input feeding a stereo output, else 1; negative counts as 0).
        Replaces a request the thread has not taken yet. Takes a short lock; never waits for a render. */
    void requestRender (const EngineSettings& settings, double channelFactor);

    /** [message thread] The newest published render; null before the first. Never changed after
        publication, so it may be kept and read freely. */
    std::shared_ptr<ScopeData> latestResult() const;

    /** [any thread] Counts publications: compare with the value seen last and call latestResult() only
        when it changed. Stays unchanged when a request finds under 0.5 s captured. */
    int generation() const noexcept { return published.load (std::memory_order_acquire); }

    /** [any thread] Engine blocks processed by all renders so far, finished or dropped: how far the
        renders got, whatever the machine's speed. */
    std::int64_t blocksRendered() const noexcept { return renderedBlocks.load (std::memory_order_acquire); }

    /** Samples the engine is given at a time. */
    static constexpr int renderBlockSize = 512;

private:
    void run() override;
    void render (const EngineSettings& settings, double channelFactor);
    void publish (std::shared_ptr<ScopeData> fresh);

    CaptureBuffer& capture;

    juce::CriticalSection requestLock; // guards the three pending fields
    EngineSettings pendingSettings;
    double pendingChannelFactor = 1.0;
    bool pending = false;

    juce::WaitableEvent wake;

    mutable juce::SpinLock resultLock; // guards result
    std::shared_ptr<ScopeData> result;

    std::atomic<int> published { 0 };
    std::atomic<std::int64_t> renderedBlocks { 0 };

    juce::AudioBuffer<float> copy; // this thread's copy of the capture, reused between renders

    JUCE_DECLARE_NON_COPYABLE (PreviewRenderer)
};
} // namespace qln
