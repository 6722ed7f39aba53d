#include "engine/LookaheadDelay.h"

#include <algorithm>
#include <cmath>

namespace qln
{
namespace
{
constexpr double msPerSecond = 1000.0;

int smallestPowerOfTwoAtLeast (int n) noexcept
{
    int length = 1;
    while (length < n)
        length *= 2;
    return length;
}
} // namespace

void LookaheadDelay::prepare (double sampleRate)
{
    // A rate that is no rate leaves room for no delay at all (the "at least 0" below covers negatives).
    const double rate = std::isfinite (sampleRate) ? sampleRate : 0.0;
    maxDelaySamples = std::max (0, (int) std::ceil (rate * maxDelayMs / msPerSecond) + 1);

    // Room for the largest delay plus the engine's priming reads behind it, so that even those never
    // reach a slot that is about to be overwritten.
    const int length = smallestPowerOfTwoAtLeast (maxDelaySamples + primingSamples + 1);
    for (auto& ring : rings)
        ring.assign ((size_t) length, 0.0);
    mask = length - 1;

    targetDelaySamples = std::min (targetDelaySamples, maxDelaySamples);
    currentDelaySamples = targetDelaySamples;
    writePos = 0;
    fadeLength = fadeCounter = 0;
}

void LookaheadDelay::reset() noexcept
{
    for (auto& ring : rings)
        std::fill (ring.begin(), ring.end(), 0.0);
    writePos = 0;
    fadeLength = fadeCounter = 0;
    currentDelaySamples = targetDelaySamples;
}

void LookaheadDelay::setDelay (int samples, int fadeSamples) noexcept
{
    const int d = std::clamp (samples, 0, maxDelaySamples);

    if (d == targetDelaySamples)
    {
        if (fadeSamples < 1)
        {
            currentDelaySamples = targetDelaySamples;
            fadeLength = fadeCounter = 0;
        }
        return;
    }

    // A new target during a crossfade starts from where the running one was heading.
    if (isCrossfading())
        currentDelaySamples = targetDelaySamples;

    targetDelaySamples = d;

    if (fadeSamples >= 1 && d != currentDelaySamples)
    {
        fadeLength = fadeSamples;
        fadeCounter = 0;
    }
    else
    {
        currentDelaySamples = d;
        fadeLength = fadeCounter = 0;
    }
}

void LookaheadDelay::jumpTo (int samples) noexcept
{
    targetDelaySamples = currentDelaySamples = std::clamp (samples, 0, maxDelaySamples);
    fadeLength = fadeCounter = 0;
}

void LookaheadDelay::processFrame (const double* in, double* out, int numChannels) noexcept
{
    const int n = std::clamp (numChannels, 0, maxChannels);

    if (rings[0].empty()) // not prepared: no room for a delay
    {
        for (int c = 0; c < n; ++c)
            out[c] = in[c];
        return;
    }

    for (int c = 0; c < n; ++c)
        rings[(size_t) c][(size_t) writePos] = in[c];

    const auto readCurrent = (size_t) ((writePos - currentDelaySamples) & mask);

    if (isCrossfading())
    {
        // Centred weights: neither end of the fade reads a pure old or pure new sample twice.
        const double b = (fadeCounter + 0.5) / fadeLength;
        const auto readTarget = (size_t) ((writePos - targetDelaySamples) & mask);
        for (int c = 0; c < n; ++c)
        {
            const auto& ring = rings[(size_t) c];
            out[c] = (1.0 - b) * ring[readCurrent] + b * ring[readTarget];
        }

        if (++fadeCounter >= fadeLength)
        {
            currentDelaySamples = targetDelaySamples;
            fadeLength = fadeCounter = 0;
        }
    }
    else
    {
        for (int c = 0; c < n; ++c)
            out[c] = rings[(size_t) c][readCurrent];
    }

    writePos = (writePos + 1) & mask;
}

double LookaheadDelay::sampleBehind (int channel, int positions) const noexcept
{
    const auto& ring = rings[(size_t) std::clamp (channel, 0, maxChannels - 1)];
    if (ring.empty())
        return 0.0;
    return ring[(size_t) ((writePos - positions) & mask)];
}
} // namespace qln
