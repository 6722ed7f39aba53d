#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace qln::render
{
/** Loudness of a whole signal as an independent meter (libebur128, EBU R128) reads it. */
struct LoudnessFigures
{
    double integratedLufs = -HUGE_VAL; // gated integrated loudness; -inf for silence
    double rangeLu = 0.0;              // loudness range
};

/** Measures a signal fed in pieces of any length, so a long file never needs to be in memory at once.
    libebur128 keeps about 100 bytes per second of audio for the gating, so an hour costs a few hundred
    kilobytes. Not thread-safe: one feeding thread at a time. */
class LoudnessMeter
{
public:
    /** One or two channels at `sampleRate`; otherwise (or when libebur128 refuses) it measures nothing
        and figures() returns the rest values. */
    LoudnessMeter (int numChannels, double sampleRate);
    ~LoudnessMeter();
    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    /** Adds `numFrames` frames of the meter's channels. */
    void add (const float* const* channels, int numFrames);

    LoudnessFigures figures() const;

private:
    struct State; // libebur128's state, owned
    std::unique_ptr<State> state;
    int channelCount = 0;
    std::vector<float> interleaved; // libebur128 takes interleaved frames
};

/** Measures one or two channels at `sampleRate`. */
LoudnessFigures measureLoudness (const juce::AudioBuffer<float>& audio, double sampleRate);
} // namespace qln::render
