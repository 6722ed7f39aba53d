#include "editor/SpectrumFeed.h"

#include "engine/GainMath.h"
#include "processor/QlnProcessor.h"

#include <cmath>

namespace qln
{
bool feedSpectrumAnalyser (SpectrumAnalyser& analyser, const QlnProcessor& processor, double elapsedSeconds)
{
    const auto rate = processor.getSpectrumSampleRate();

    if (rate != analyser.sampleRate || std::isnan (rate) || analyser.fftSize <= 0)
        analyser.prepare (rate);

    // The count first (acquire): every sample below it has been written.
    const auto count = processor.getSpectrumWriteCount();
    const auto n = (std::uint64_t) analyser.fftSize;

    for (std::uint64_t i = 0; i < n; ++i)
    {
        // Sample number count - N + i; the ring's first samples before anything was written are silence.
        const auto sample = count < n - i ? 0.0f : processor.getSpectrumSample (count + i - n);
        analyser.input[(std::size_t) i] = (float) gainmath::sanitisedSample (sample);
    }

    const auto newData = count != analyser.lastWriteCount;
    analyser.lastWriteCount = count;
    analyser.process (newData, elapsedSeconds);
    return newData;
}
} // namespace qln
