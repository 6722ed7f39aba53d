#include "tools/render/OfflineRender.h"

#include "engine/LevelerEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace qln::render
{
namespace
{
constexpr int outputBitDepth = 24;
constexpr int maxChannels = 2;
constexpr int chunkFrames = 1 << 16; // per read, engine pass and write: about 1.5 s at 44.1 kHz

juce::String formatLufs (double lufs)
{
    return std::isfinite (lufs) ? juce::String (lufs, 2) + " LUFS" : juce::String ("-inf LUFS");
}
} // namespace

juce::AudioBuffer<float> renderBuffer (const juce::AudioBuffer<float>& input, double sampleRate,
    const EngineSettings& settings, int blockSize, int& latencySamples)
{
    const auto channels = input.getNumChannels();
    const auto length = input.getNumSamples();

    // On the heap: the engine carries its 16 s analysis ring.
    auto engine = std::make_unique<LevelerEngine>();
    engine->setSettings (settings);
    engine->prepare (sampleRate);
    latencySamples = engine->latencySamples();

    // Feed the input and then `latency` samples of silence; drop the first `latency` output samples.
    juce::AudioBuffer<float> work (channels, length + latencySamples);
    work.clear();
    for (int c = 0; c < channels; ++c)
        work.copyFrom (c, 0, input, c, 0, length);

    std::vector<float*> pointers ((size_t) channels);
    for (int start = 0; start < work.getNumSamples(); start += blockSize)
    {
        const auto n = std::min (blockSize, work.getNumSamples() - start);
        for (int c = 0; c < channels; ++c)
            pointers[(size_t) c] = work.getWritePointer (c, start);
        engine->process (pointers.data(), channels, n);
    }

    juce::AudioBuffer<float> output (channels, length);
    for (int c = 0; c < channels; ++c)
        output.copyFrom (c, 0, work, c, latencySamples, length);
    return output;
}

RenderResult renderFile (const RenderOptions& options, const RenderProgress& progress)
{
    RenderResult result;

    if (! options.input.existsAsFile())
    {
        result.error = "no such file: " + options.input.getFullPathName();
        return result;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));
    if (reader == nullptr)
    {
        result.error = "not a readable audio file: " + options.input.getFullPathName();
        return result;
    }

    const auto channels = (int) reader->numChannels;
    if (channels < 1 || channels > maxChannels)
    {
        result.error = "unsupported channel count " + juce::String (channels)
                       + " (mono or stereo only): " + options.input.getFullPathName();
        return result;
    }

    if (reader->sampleRate <= 0.0 || reader->lengthInSamples < 0)
    {
        result.error = "unsupported sample rate or length: " + options.input.getFullPathName();
        return result;
    }

    result.sampleRate = reader->sampleRate;
    const juce::int64 length = reader->lengthInSamples;

    // On the heap: the engine carries its 16 s analysis ring.
    auto engine = std::make_unique<LevelerEngine>();
    engine->setSettings (options.settings);
    engine->prepare (result.sampleRate);
    const int latency = engine->latencySamples();
    result.latencySamples = latency;

    juce::TemporaryFile temporary (options.output);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
        {
            result.error = "cannot write " + options.output.getFullPathName();
            return result;
        }
        writer.reset (
            wav.createWriterFor (stream.get(), result.sampleRate, (unsigned) channels, outputBitDepth, {}, 0));
        if (writer == nullptr)
        {
            result.error = "cannot write WAV at this rate and channel count: " + options.output.getFullPathName();
            return result;
        }
        stream.release(); // the writer owns the stream now
    }

    LoudnessMeter inputMeter (channels, result.sampleRate), outputMeter (channels, result.sampleRate);

    // The engine runs over the input followed by `latency` samples of silence, in blocks of blockSize
    // counted from the start, exactly as renderBuffer cuts the whole buffer; the first `latency` output
    // samples are dropped. A chunk is a whole number of blocks, so the cut is the same.
    const int blockSize = std::max (1, options.blockSize);
    const int chunk = blockSize * std::max (1, chunkFrames / blockSize);
    const juce::int64 total = length + latency;
    juce::AudioBuffer<float> buffer (channels, chunk);
    std::vector<float*> pointers ((size_t) channels);
    std::vector<const float*> measured ((size_t) channels);
    const double totalSeconds = (double) length / result.sampleRate;

    for (juce::int64 position = 0; position < total; position += chunk)
    {
        const int n = (int) std::min<juce::int64> (chunk, total - position);
        const int fromFile = (int) juce::jlimit<juce::int64> (0, n, length - position);
        buffer.clear();
        if (fromFile > 0 && ! reader->read (&buffer, 0, fromFile, position, true, channels > 1))
        {
            result.error = "could not read the audio in " + options.input.getFullPathName();
            return result;
        }
        for (int c = 0; c < channels; ++c)
            measured[(size_t) c] = buffer.getReadPointer (c);
        inputMeter.add (measured.data(), fromFile);

        for (int start = 0; start < n; start += blockSize)
        {
            const auto block = std::min (blockSize, n - start);
            for (int c = 0; c < channels; ++c)
                pointers[(size_t) c] = buffer.getWritePointer (c, start);
            engine->process (pointers.data(), channels, block);
        }

        // This chunk holds output samples position .. position + n - 1; those from `latency` on are the
        // output file's samples from 0.
        const int skip = (int) std::clamp<juce::int64> (latency - position, 0, n);
        if (n - skip > 0)
        {
            if (! writer->writeFromAudioSampleBuffer (buffer, skip, n - skip))
            {
                result.error = "could not write all of " + options.output.getFullPathName();
                return result;
            }
            for (int c = 0; c < channels; ++c)
                measured[(size_t) c] = buffer.getReadPointer (c, skip);
            outputMeter.add (measured.data(), n - skip);
        }

        if (progress)
            progress (std::min ((double) (position + n) / result.sampleRate, totalSeconds), totalSeconds);
    }

    if (! writer->flush())
    {
        result.error = "could not write all of " + options.output.getFullPathName();
        return result;
    }
    writer.reset(); // completes the header and closes the file

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        result.error = "could not move the finished file into place: " + options.output.getFullPathName();
        return result;
    }

    result.input = inputMeter.figures();
    result.output = outputMeter.figures();
    return result;
}

juce::String describe (const RenderResult& r)
{
    return "latency " + juce::String (r.latencySamples) + " samples | input " + formatLufs (r.input.integratedLufs)
           + ", LRA " + juce::String (r.input.rangeLu, 1) + " LU | output " + formatLufs (r.output.integratedLufs)
           + ", LRA " + juce::String (r.output.rangeLu, 1) + " LU";
}
} // namespace qln::render
