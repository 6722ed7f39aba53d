#pragma once

#include "processor/QlnProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The framework's platform message dispatch (declared in its Linux messaging code): the tests deliver
// posted messages with it, since the modal dispatch loop is compiled out.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace qln::test
{
/** A host transport the test moves by hand. */
class FakePlayHead final : public juce::AudioPlayHead
{
public:
    bool hasPosition = true;
    bool playing = false;
    std::optional<std::int64_t> timeInSamples = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        PositionInfo info;
        info.setIsPlaying (playing);
        if (timeInSamples)
            info.setTimeInSamples (*timeInSamples);
        return info;
    }
};

/** A processor as a host holds it: on the heap (the engine's analysis ring is large), with its own
    50 ms timer stopped so that the tests drive every tick with their own clock. */
inline std::unique_ptr<QlnProcessor> makeProcessor()
{
    auto processor = std::make_unique<QlnProcessor>();
    processor->stopTimer();
    return processor;
}

/** The fixture of the processor's tests: the framework's runtime, then a processor as makeProcessor
    makes it. */
class ProcessorTestFixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    std::unique_ptr<QlnProcessor> processor = makeProcessor();
};

inline juce::RangedAudioParameter& parameter (QlnProcessor& processor, const juce::String& identifier)
{
    auto* found = processor.parameters.getParameter (identifier);
    jassert (found != nullptr);
    return *found;
}

inline float plainValue (QlnProcessor& processor, const juce::String& identifier)
{
    auto& p = parameter (processor, identifier);
    return p.convertFrom0to1 (p.getValue());
}

inline void setPlainValue (QlnProcessor& processor, const juce::String& identifier, float value)
{
    auto& p = parameter (processor, identifier);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

/** `numChannels` channels of `numSamples` samples, every channel a copy of `signal` from `offset` on
    (silence past its end). */
template <typename Sample>
juce::AudioBuffer<Sample> bufferFrom (
    const std::vector<double>& signal, std::size_t offset, int numChannels, int numSamples)
{
    juce::AudioBuffer<Sample> buffer (numChannels, numSamples);
    buffer.clear();

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            if (offset + (std::size_t) i < signal.size())
                buffer.setSample (channel, i, (Sample) signal[offset + (std::size_t) i]);

    return buffer;
}

/** Runs `signal` through the processor in blocks of `blockSize` on `numChannels` channels, moving the
    play head on with it when there is one. Calls `afterBlock` (block index, buffer) after each block. */
template <typename AfterBlock>
void play (QlnProcessor& processor, const std::vector<double>& signal, int blockSize, int numChannels,
    FakePlayHead* playHead, AfterBlock&& afterBlock)
{
    juce::MidiBuffer midi;
    int index = 0;

    for (std::size_t offset = 0; offset < signal.size(); offset += (std::size_t) blockSize)
    {
        const auto n = (int) std::min ((std::size_t) blockSize, signal.size() - offset);
        auto buffer = bufferFrom<float> (signal, offset, numChannels, n);
        processor.processBlock (buffer, midi);

        if (playHead != nullptr && playHead->playing && playHead->timeInSamples)
            *playHead->timeInSamples += n;

        afterBlock (index++, buffer);
    }
}

inline void play (QlnProcessor& processor, const std::vector<double>& signal, int blockSize, int numChannels,
    FakePlayHead* playHead = nullptr)
{
    play (processor, signal, blockSize, numChannels, playHead, [] (int, const juce::AudioBuffer<float>&) {});
}

/** Delivers every message posted so far (the framework's async calls) on this, the message thread. */
inline void deliverPostedMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}
} // namespace qln::test
