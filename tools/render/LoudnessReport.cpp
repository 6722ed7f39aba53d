#include "tools/render/LoudnessReport.h"

#include <ebur128.h>

namespace qln::render
{
namespace
{
constexpr int sliceFrames = 65536; // interleaved in slices: the scratch stays small whatever is fed
}

struct LoudnessMeter::State
{
    ebur128_state* meter = nullptr;
    ~State() { ebur128_destroy (&meter); }
};

LoudnessMeter::LoudnessMeter (int numChannels, double sampleRate)
{
    if (numChannels < 1 || numChannels > 2 || sampleRate <= 0.0)
        return;
    auto* meter = ebur128_init ((unsigned) numChannels, (unsigned long) sampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA);
    if (meter == nullptr)
        return;
    state = std::make_unique<State>();
    state->meter = meter;
    channelCount = numChannels;
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add (const float* const* channels, int numFrames)
{
    if (state == nullptr)
        return;

    for (int start = 0; start < numFrames; start += sliceFrames)
    {
        const auto frames = std::min (sliceFrames, numFrames - start);
        interleaved.resize ((size_t) (frames * channelCount));
        for (int c = 0; c < channelCount; ++c)
        {
            const auto* source = channels[c] + start;
            for (int i = 0; i < frames; ++i)
                interleaved[(size_t) (i * channelCount + c)] = source[i];
        }
        ebur128_add_frames_float (state->meter, interleaved.data(), (size_t) frames);
    }
}

LoudnessFigures LoudnessMeter::figures() const
{
    LoudnessFigures figures;
    if (state == nullptr)
        return figures;
    ebur128_loudness_global (state->meter, &figures.integratedLufs);
    ebur128_loudness_range (state->meter, &figures.rangeLu);
    return figures;
}

LoudnessFigures measureLoudness (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    LoudnessMeter meter (audio.getNumChannels(), sampleRate);
    meter.add (audio.getArrayOfReadPointers(), audio.getNumSamples());
    return meter.figures();
}
} // namespace qln::render
