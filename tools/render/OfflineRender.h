#pragma once

#include "tools/render/LoudnessReport.h"
#include "tools/render/RenderOptions.h"

#include <functional>

namespace qln::render
{
struct RenderResult
{
    juce::String error;     // empty on success
    int latencySamples = 0; // the engine's reported latency, compensated in the output
    double sampleRate = 0.0;
    LoudnessFigures input, output;
};

/** Runs the engine over an audio buffer in blocks of `blockSize`, as a host would, and returns the output
    time-aligned with the input (the engine's latency compensated) and of the same length. */
juce::AudioBuffer<float> renderBuffer (const juce::AudioBuffer<float>& input, double sampleRate,
    const EngineSettings& settings, int blockSize, int& latencySamples);

/** Called now and then while a file renders: seconds of input done, and the input's length in seconds. */
using RenderProgress = std::function<void (double doneSeconds, double totalSeconds)>;

/** Reads options.input, renders it, and writes options.output as 24-bit WAV. The output file appears
    only when everything succeeded: it is written to a temporary file and moved into place at the end.

    Streams: the file is read, levelled and written in chunks, and the input's and the output's loudness
    are measured alongside, so memory stays the same whatever the file's length. The output is the one
    renderBuffer() gives for the whole file at once, bit for bit. */
RenderResult renderFile (const RenderOptions& options, const RenderProgress& progress = {});

/** The one-line summary qln-render prints. */
juce::String describe (const RenderResult& result);
} // namespace qln::render
