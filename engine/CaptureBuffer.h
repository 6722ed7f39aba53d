#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace qln
{
/** The last 10 seconds of the processor's input, kept so that the preview can re-render them with other
    settings once playback stops. Stores at most two channels.

    Threads: the audio thread writes with push() / pushDouble(), which try the spin lock once and drop
    the block when it is busy, so the audio thread never waits. prepare() (the thread that prepares the
    processor) and readers (the preview thread, through ScopedRead) take the lock blocking; it is held
    only for the write or the copy of one block. Empty (no storage) until the first prepare(). */
class CaptureBuffer
{
public:
    static constexpr int maxChannels = 2;
    static constexpr double capacitySeconds = 10.0;

    CaptureBuffer() = default;

    /** [not the audio thread] Takes the lock blocking. A rate that is not gainmath::isUsableRate (not above
        0, NaN, or above gainmath::maxSampleRate) means 44100 Hz; `numChannels` is clamped to 1..2. Sizes
        the storage to 2 channels of 1 + trunc(10 x rate) samples (discarding the contents when the size
        changes), clears it unless it is already clear, and forgets what was captured. Allocates. */
    void prepare (double sampleRate, int numChannels);

    /** [audio thread] Appends a block of `numSamples` samples of the first (up to two) of `numChannels`
        channels, overwriting the oldest samples once full. One try of the lock: when a reader or
        prepare() holds it, the block is not captured. Nothing allocates or waits. A block without
        channels or samples captures nothing. */
    void push (const float* const* channelData, int numChannels, int numSamples) noexcept;

    /** [audio thread] push() for double samples, stored as float. */
    void pushDouble (const double* const* channelData, int numChannels, int numSamples) noexcept;

    /** Holds the capture's lock (taken blocking) for as long as it lives, so that what it reports and
        copies belongs to one consistent state. Any thread but the audio thread; while a ScopedRead
        lives, every push() is dropped, so keep it short. */
    class ScopedRead
    {
    public:
        explicit ScopedRead (const CaptureBuffer& captureToRead);
        ~ScopedRead();

        ScopedRead (const ScopedRead&) = delete;
        ScopedRead& operator= (const ScopedRead&) = delete;

        /** Samples the storage holds per channel: 1 + trunc(10 x sampleRate), 0 before prepare(). */
        int capacity() const noexcept { return capture.buffer.getNumSamples(); }
        /** How many samples per channel are valid, at most capacity(). */
        int filled() const noexcept { return capture.filled; }
        /** How many channels the last writer delivered (1 or 2). */
        int channels() const noexcept { return capture.channels; }
        double sampleRate() const noexcept { return capture.sampleRate; }

        /** Copies the newest filled() samples of each of the channels() channels into `destination` in
            time order (oldest first), resizing it to channels() x max(1, filled()) samples only when
            its shape differs (so a reused buffer does not reallocate). Storage that is still clear
            reads as silence. Allocates only when the shape changes. */
        void copyTo (juce::AudioBuffer<float>& destination) const;

    private:
        const CaptureBuffer& capture;
    };

private:
    template <typename Sample>
    void write (const Sample* const* channelData, int numChannels, int numSamples) noexcept;

    juce::AudioBuffer<float> buffer { maxChannels, 0 };
    int writeIndex = 0;         // where the next sample goes
    int filled = 0;             // valid samples per channel, at most the capacity
    int channels = maxChannels; // channels the last writer delivered, 1 or 2
    double sampleRate = 44100.0;
    mutable juce::SpinLock lock;
};
} // namespace qln
