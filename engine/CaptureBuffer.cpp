#include "engine/CaptureBuffer.h"

#include "engine/GainMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qln
{
namespace
{
constexpr double defaultSampleRate = 44100.0;

int capacityFor (double sampleRate) noexcept
{
    // One sample more than 10 s, so that a full capture spans 10 s from its first sample to its last.
    return 1 + (int) std::trunc (CaptureBuffer::capacitySeconds * sampleRate);
}
} // namespace

void CaptureBuffer::prepare (double newSampleRate, int numChannels)
{
    const juce::SpinLock::ScopedLockType hold (lock);

    sampleRate = gainmath::usableRate (newSampleRate, defaultSampleRate);
    channels = std::clamp (numChannels, 1, maxChannels);

    const auto capacity = capacityFor (sampleRate);
    if (buffer.getNumSamples() != capacity || buffer.getNumChannels() != maxChannels)
        buffer.setSize (maxChannels, capacity);

    if (! buffer.hasBeenCleared())
        buffer.clear();

    writeIndex = 0;
    filled = 0;
}

void CaptureBuffer::push (const float* const* channelData, int numChannels, int numSamples) noexcept
{
    write (channelData, numChannels, numSamples);
}

void CaptureBuffer::pushDouble (const double* const* channelData, int numChannels, int numSamples) noexcept
{
    write (channelData, numChannels, numSamples);
}

template <typename Sample>
void CaptureBuffer::write (const Sample* const* channelData, int numChannels, int numSamples) noexcept
{
    // Without channels or samples there is nothing to read, and a negative count would shrink `filled`.
    if (channelData == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    const juce::SpinLock::ScopedTryLockType tryHold (lock);
    if (! tryHold.isLocked())
        return; // the reader or prepare() has it: dropping this block beats making the audio thread wait

    const auto capacity = buffer.getNumSamples();
    if (capacity == 0)
        return;

    channels = std::min (numChannels, maxChannels);

    // Samples older than the newest `capacity` would only be overwritten within this same block.
    const auto skipped = std::max (0, numSamples - capacity);
    writeIndex = (int) (((std::int64_t) writeIndex + skipped) % capacity);

    for (int done = skipped; done < numSamples;)
    {
        const auto run = std::min (numSamples - done, capacity - writeIndex); // up to the wrap
        for (int c = 0; c < channels; ++c)
        {
            const auto* source = channelData[c] + done;
            auto* destination = buffer.getWritePointer (c, writeIndex); // also marks the storage not clear
            for (int i = 0; i < run; ++i)
                destination[i] = (float) source[i];
        }
        done += run;
        writeIndex += run;
        if (writeIndex == capacity)
            writeIndex = 0;
    }

    filled = (int) std::min ((std::int64_t) filled + numSamples, (std::int64_t) capacity);
}

CaptureBuffer::ScopedRead::ScopedRead (const CaptureBuffer& captureToRead)
    : capture (captureToRead)
{
    capture.lock.enter();
}

CaptureBuffer::ScopedRead::~ScopedRead() { capture.lock.exit(); }

void CaptureBuffer::ScopedRead::copyTo (juce::AudioBuffer<float>& destination) const
{
    const auto numChannels = capture.channels;
    const auto length = std::max (1, capture.filled);
    if (destination.getNumChannels() != numChannels || destination.getNumSamples() != length)
        destination.setSize (numChannels, length, false, false, true);

    const auto& source = capture.buffer;
    if (source.hasBeenCleared() || capture.filled == 0)
    {
        destination.clear();
        return;
    }

    const auto capacity = source.getNumSamples();
    const auto start = (capture.writeIndex - capture.filled + capacity) % capacity;
    const auto firstRun = std::min (capture.filled, capacity - start);
    for (int c = 0; c < numChannels; ++c)
    {
        destination.copyFrom (c, 0, source, c, start, firstRun);
        if (firstRun < capture.filled)
            destination.copyFrom (c, firstRun, source, c, 0, capture.filled - firstRun);
    }
}
} // namespace qln
