#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace qln
{
/** One frame of analysis per control step (about 1 ms): ten 32-bit values. dB fields rest at -120. */
struct AnalysisFrame
{
    float inputPeakDb = -120.0f;        // input peak (after the input gain) since the previous step, dBFS
    float inputLevelDb = -120.0f;       // input detector levelDb
    float inputShortLoudness = -120.0f; // input detector shortLoudness, LUFS
    float inputBlockLoudness = -120.0f; // loudness of the step's own block, LUFS
    std::int32_t belowFloor = 1;        // 1 while the input's voice activity is 0
    float outputPeakDb = -120.0f;
    float outputLevelDb = -120.0f;
    float outputShortLoudness = -120.0f;
    float outputBlockLoudness = -120.0f;
    float gainDb = 0.0f; // gain at the end of the step, dB (0 while fully bypassed)
};

static_assert (sizeof (AnalysisFrame) == 10 * 4, "ten 32-bit words");

/** The engine's history of analysis frames: frame number k lives at index k mod capacity.

    One writer (the thread running the engine) and readers on other threads without a lock. A reader loads
    writeCount() first (acquire) and takes frames strictly below it; frames older than
    writeCount() - capacity have been overwritten. Every field is read and written as an atomic 32-bit
    word, so a reader racing the writer on an old slot sees a mix of frames, never a torn value. */
class AnalysisRing
{
public:
    static constexpr std::uint64_t capacity = 16384; // 16 s at 1 ms steps; readers take at most about 8 s
    static constexpr std::uint64_t indexMask = capacity - 1;

    AnalysisRing() = default;

    /** [writer] Stores the frame at writeCount() AND indexMask, then publishes the new count (release). */
    void append (const AnalysisFrame& frame) noexcept;

    /** [any thread] Number of frames ever appended (acquire: the frames below it are visible). */
    std::uint64_t writeCount() const noexcept { return count.load (std::memory_order_acquire); }

    /** [any thread] The frame stored for frame number k (that is, at index k AND indexMask). */
    AnalysisFrame frame (std::uint64_t k) const noexcept;

    /** Whether frames are appended; the processor sets it every block from its live test. */
    bool isRecording() const noexcept { return recording.load (std::memory_order_relaxed); }
    void setRecording (bool shouldRecord) noexcept { recording.store (shouldRecord, std::memory_order_relaxed); }

    /** [writer, not concurrently with readers] Back to construction state: rest frames, count 0. */
    void clear() noexcept;

private:
    std::atomic<bool> recording { true };
    std::array<AnalysisFrame, capacity> frames {};
    std::atomic<std::uint64_t> count { 0 };
};
} // namespace qln
