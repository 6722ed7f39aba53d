#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace qln
{
/** Delays up to two channels by a whole number of samples, at most the largest lookahead (30 ms).

    The gain is computed from the undelayed input, so delaying the signal it is applied to lets the
    gain arrive ahead of what it acts on. A change of delay crossfades linearly from the old read
    position to the new one instead of jumping, which would click.

    prepare() allocates the rings (message thread, or whichever thread prepares the engine);
    everything else runs on the thread that runs the engine and allocates nothing. Before prepare()
    the delay passes its input through. */
class LookaheadDelay
{
public:
    static constexpr int maxChannels = 2;
    static constexpr double maxDelayMs = 30.0;

    /** How far behind the delayed sample the engine reads when it primes its 31-sample paths after a
        switch of the latency mode; the rings keep this much history beyond the largest delay. */
    static constexpr int primingSamples = 31;

    /** Sizes both rings for the largest delay at this rate and zeroes them; keeps the target delay
        (limited to the new maximum) and jumps to it. Allocates. */
    void prepare (double sampleRate);

    /** Zeroes both rings and ends any crossfade at the target delay. Allocates nothing. */
    void reset() noexcept;

    /** Moves to a new delay in samples (clamped to 0..maxDelay), crossfading over fadeSamples when that
        is at least 1. A change during a crossfade starts the new one from the running crossfade's
        target. Asking for the current target ends a running crossfade at once when fadeSamples < 1,
        and changes nothing otherwise. Real-time safe. */
    void setDelay (int samples, int fadeSamples) noexcept;

    /** Jumps to a delay (clamped to 0..maxDelay) without a crossfade; for the silent point of the
        engine's latency-mode fade. Real-time safe. */
    void jumpTo (int samples) noexcept;

    /** One sample frame: writes in[c] and reads out[c] for numChannels channels (at most 2). A delay
        of 0 returns the sample just written. in and out may be the same array. Real-time safe. */
    void process (const double* in, double* out, int numChannels) noexcept
    {
        // The engine's usual case, a stereo frame at a steady delay, inline: a call per sample costs
        // more than the work.
        if (numChannels == maxChannels && mask != 0 && ! isCrossfading())
        {
            rings[0][(std::size_t) writePos] = in[0];
            rings[1][(std::size_t) writePos] = in[1];
            const auto read = (std::size_t) ((writePos - currentDelaySamples) & mask);
            out[0] = rings[0][read];
            out[1] = rings[1][read];
            writePos = (writePos + 1) & mask;
            return;
        }
        processFrame (in, out, numChannels);
    }

    /** The sample written `positions` frames before the next write position (1 = the newest), for
        the engine's priming reads; valid up to maxDelay() + primingSamples. 0 before prepare(). */
    double sampleBehind (int channel, int positions) const noexcept;

    int maxDelay() const noexcept { return maxDelaySamples; }
    int currentDelay() const noexcept { return currentDelaySamples; }
    int targetDelay() const noexcept { return targetDelaySamples; }
    int ringLength() const noexcept { return mask + 1; }
    bool isCrossfading() const noexcept { return fadeCounter < fadeLength; }

private:
    void processFrame (const double* in, double* out, int numChannels) noexcept;

    std::array<std::vector<double>, maxChannels> rings;
    int mask = 0;     // ring length - 1 (a power of two less one)
    int writePos = 0; // next write index
    int maxDelaySamples = 0;
    int currentDelaySamples = 0;         // the delay read now; the old delay during a crossfade
    int targetDelaySamples = 0;          // the delay being faded to
    int fadeLength = 0, fadeCounter = 0; // no crossfade while fadeCounter >= fadeLength
};
} // namespace qln
