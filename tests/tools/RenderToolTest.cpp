/*
 * Tests the offline render tool on three levels: argument parsing, in-process rendering of a WAV
 * file, and the built executable run as a child process. Before each test the fixture writes a
 * two-second stereo gated tone into a fresh temporary folder, and it deletes the folder
 * afterwards. Its writeWav helper also writes the whole-buffer reference that a streamed render is
 * compared with byte for byte. renderBuffer and measureLoudness supply the expected latency and
 * loudness figures.
 */
#include "tools/render/OfflineRender.h"

#include "support/TestSignals.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace qln::render
{
namespace
{
// Parses into a throwaway options object and keeps only the message; an empty message means the
// arguments were accepted.
juce::String parseError (const juce::StringArray& arguments)
{
    RenderOptions options;
    return parseRenderArguments (arguments, options);
}

/** A scratch folder with a short stereo WAV in it, removed afterwards. */
class RenderToolFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.createDirectory();
        input = folder.getChildFile ("in.wav");
        // Half a second of 440 Hz at 0.3, then a quarter second of silence, for 2 s: 88200 samples
        // at 44100 Hz.
        const auto left = test::signals::gatedSine (sampleRate, 440.0, 0.3, 0.5, 0.25, 2.0);
        juce::AudioBuffer<float> audio (2, (int) left.size());
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            audio.setSample (0, i, (float) left[(size_t) i]);
            // The right channel is the left at half level, so the two channels differ.
            audio.setSample (1, i, (float) (0.5 * left[(size_t) i]));
        }
        writeWav (input, audio);
    }

    void TearDown() override { folder.deleteRecursively(); }

    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
    {
        juce::WavAudioFormat wav;
        // The writer takes the released output stream and writes 24-bit samples at the fixture's
        // rate; the file is finished when the writer is destroyed at the end of this function.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            file.createOutputStream().release(), sampleRate, (unsigned) audio.getNumChannels(), 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    /** Runs the real executable; returns its exit code and stderr in `errorText`. */
    int run (const juce::StringArray& arguments, juce::String& errorText)
    {
        juce::ChildProcess process;
        juce::StringArray command { QLN_RENDER_EXECUTABLE };
        command.addArray (arguments);
        if (! process.start (command, juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut))
            return -1;
        // Standard output and error arrive merged in one text, read until the process closes them,
        // before the exit code is taken.
        errorText = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        return (int) process.getExitCode();
    }

    static constexpr double sampleRate = 44100.0;
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("qln-render-test", "", false);
    juce::File input;
};
} // namespace

TEST (RenderArguments, RejectsBadInputWithAClearText)
{
    struct Case
    {
        juce::StringArray arguments;
        const char* expectedStart;
    };
    // Each list must be refused with a message that begins with the given text; a single path with
    // no output is refused as a usage error.
    const Case cases[] = {
        { { "--set", "foo=1", "a", "b" }, "unknown field: foo" },
        { { "--set", "target=loud", "a", "b" }, "value of target is not a number" },
        { { "--set", "target=nan", "a", "b" }, "value of target is not a number" },
        { { "--set", "target=-18dB", "a", "b" }, "value of target is not a number" },
        { { "--set", "zone=2", "a", "b" }, "zone is a flag" },
        { { "--set", "characterType=3", "a", "b" }, "characterType is 0" },
        { { "--set", "characterType=1.5", "a", "b" }, "characterType is 0" },
        { { "--set", "target", "a", "b" }, "--set takes field=value" },
        { { "--block", "0", "a", "b" }, "--block takes a whole number" },
        { { "--block", "12.5", "a", "b" }, "--block takes a whole number" },
        { { "a", "b", "--set" }, "--set needs a value" },
        { { "--loud", "a", "b" }, "unknown option: --loud" },
        { { "a" }, "usage:" },
    };
    // On failure the message shows the arguments and the text actually returned.
    for (const auto& c : cases)
        EXPECT_TRUE (parseError (c.arguments).startsWith (c.expectedStart))
            << c.arguments.joinIntoString (" ") << " -> " << parseError (c.arguments);
}

TEST (RenderArguments, SetsFieldsInEngineUnits)
{
    RenderOptions options;
    ASSERT_EQ (parseRenderArguments ({ "--set", "target=-23.5", "--set", "zone=1", "--set", "characterType=2", "--set",
                                         "mix=0.25", "--block", "37", "in.wav", "out.wav" },
                   options),
        "");
    // Values are kept in engine units: -23.5 stays -23.5, zone=1 becomes true, and block size 37
    // is taken as given.
    EXPECT_EQ (options.settings.target, -23.5);
    EXPECT_TRUE (options.settings.zone);
    EXPECT_EQ (options.settings.characterType, 2);
    EXPECT_EQ (options.settings.mix, 0.25);
    EXPECT_EQ (options.blockSize, 37);
    EXPECT_EQ (options.input.getFileName(), "in.wav");
}

TEST_F (RenderToolFixture, OutputIsAlignedWithTheInputAndOfTheSameLength)
{
    const auto output = folder.getChildFile ("out.wav");
    RenderOptions options;
    options.input = input;
    options.output = output;
    options.settings.bypass = true; // the delayed raw input: latency compensation must remove the delay
    const auto result = renderFile (options);
    ASSERT_EQ (result.error, "");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> inReader (formats.createReaderFor (input));
    std::unique_ptr<juce::AudioFormatReader> outReader (formats.createReaderFor (output));
    ASSERT_NE (outReader, nullptr);
    // Equal lengths show that the delay was taken off rather than added to the file.
    EXPECT_EQ (outReader->lengthInSamples, inReader->lengthInSamples);
    EXPECT_EQ (outReader->numChannels, 2u);
    EXPECT_EQ (outReader->bitsPerSample, 24u);

    // Both files are read whole into two-channel buffers, then compared sample by sample from 0.1
    // s on, that is from sample 4410.
    juce::AudioBuffer<float> in (2, (int) inReader->lengthInSamples), out (2, (int) outReader->lengthInSamples);
    inReader->read (&in, 0, in.getNumSamples(), 0, true, true);
    outReader->read (&out, 0, out.getNumSamples(), 0, true, true);
    // Once the bypass fade has opened (well within 0.1 s) the output is the input, sample for sample.
    for (int c = 0; c < 2; ++c)
        for (int i = (int) sampleRate / 10; i < in.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (c, i), in.getSample (c, i), 1.0e-6) << c << ":" << i;
}

TEST_F (RenderToolFixture, StreamingGivesTheWholeBufferRenderBitForBit)
{
    // The file streams through in chunks of whole blocks; output bytes and loudness figures must be those
    // of rendering and measuring the whole file at once, for block sizes that do and do not divide the
    // chunk, with and without latency.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> whole (2, (int) reader->lengthInSamples);
    reader->read (&whole, 0, whole.getNumSamples(), 0, true, true);
    // 88200 samples exceed 65536, so the streamed render crosses at least one chunk boundary.
    ASSERT_GT (whole.getNumSamples(), 1 << 16) << "longer than one chunk";

    // Four runs: block sizes 37 and 512, each with latency off and on.
    for (const int blockSize : { 37, 512 })
        for (const bool lowLatency : { false, true })
        {
            const auto tag = ::testing::Message()
                             << "block " << blockSize << (lowLatency ? ", Low Latency" : ", Studio");
            RenderOptions options;
            options.input = input;
            options.output = folder.getChildFile ("streamed.wav");
            options.blockSize = blockSize;
            options.settings.latency = lowLatency;

            double lastDone = -1.0, total = 0.0;
            // The progress callback must report strictly growing done times, with the last equal
            // to the total, and that total must equal the file length: 88200 / 44100 = 2 s.
            const auto result = renderFile (options,
                [&] (double done, double totalSeconds)
                {
                    EXPECT_GT (done, lastDone) << tag;
                    lastDone = done;
                    total = totalSeconds;
                });
            ASSERT_EQ (result.error, "") << tag;
            EXPECT_DOUBLE_EQ (lastDone, total) << tag;
            EXPECT_DOUBLE_EQ (total, whole.getNumSamples() / sampleRate) << tag;

            int latency = -1;
            // The reference is the same buffer rendered in one call with the same settings and
            // block size; the latency it reports must match the streamed render's.
            const auto expected = renderBuffer (whole, sampleRate, options.settings, blockSize, latency);
            EXPECT_EQ (result.latencySamples, latency) << tag;
            const auto reference = folder.getChildFile ("whole.wav");
            reference.deleteFile(); // an output stream appends to an existing file
            // Written by the same writeWav, so equal bytes mean equal samples and equal headers.
            writeWav (reference, expected);
            EXPECT_TRUE (options.output.hasIdenticalContentTo (reference)) << tag;

            // Loudness is compared exactly, with no tolerance: streamed measurements of input and
            // output must equal the whole-buffer ones.
            const auto in = measureLoudness (whole, sampleRate), out = measureLoudness (expected, sampleRate);
            EXPECT_EQ (result.input.integratedLufs, in.integratedLufs) << tag;
            EXPECT_EQ (result.input.rangeLu, in.rangeLu) << tag;
            EXPECT_EQ (result.output.integratedLufs, out.integratedLufs) << tag;
            EXPECT_EQ (result.output.rangeLu, out.rangeLu) << tag;
        }
}

TEST_F (RenderToolFixture, BadInputExitsWithCode2AndWritesNothing)
{
    const auto output = folder.getChildFile ("never.wav");
    const auto notAudio = folder.getChildFile ("notes.wav");
    notAudio.replaceWithText ("this is not audio");

    struct Case
    {
        juce::StringArray arguments;
        const char* expected;
    };
    // A missing file, a text file and a non-numeric value must each give exit code 2, a one-line
    // message containing the given text, and no output file.
    const Case cases[] = {
        { { folder.getChildFile ("missing.wav").getFullPathName(), output.getFullPathName() }, "no such file" },
        { { notAudio.getFullPathName(), output.getFullPathName() }, "not a readable audio file" },
        { { "--set", "floor=low", input.getFullPathName(), output.getFullPathName() }, "not a number" },
    };
    for (const auto& c : cases)
    {
        juce::String errorText;
        EXPECT_EQ (run (c.arguments, errorText), 2) << c.expected;
        EXPECT_TRUE (errorText.contains (c.expected)) << errorText;
        // Trimmed first, so only a newline inside the message counts, not one that ends it.
        EXPECT_EQ (errorText.trim().indexOfChar ('\n'), -1) << "one line: " << errorText;
        EXPECT_FALSE (output.exists());
    }

    juce::String outputText;
    // A good run exits 0, and its output starts with the latency line.
    EXPECT_EQ (run ({ input.getFullPathName(), output.getFullPathName() }, outputText), 0);
    EXPECT_TRUE (outputText.startsWith ("latency ")) << outputText;
    EXPECT_TRUE (output.existsAsFile());
}

// End to end through the engine: a steady quiet tone is ridden up toward the target (by at most Range),
// measured by libebur128 on the rendered buffer, and the reported latency is the engine's.
TEST (RenderBuffer, LevelsAQuietToneTowardTheTarget)
{
    const double rate = 48000.0;
    // -30 dB is a gain of 10^-1.5, about 0.0316, over 8 s at 48 kHz: 384000 samples.
    const auto tone = test::signals::sine (rate, 1000.0, test::signals::dbToGain (-30.0), 8.0);
    juce::AudioBuffer<float> input (1, (int) tone.size());
    for (int i = 0; i < input.getNumSamples(); ++i)
        input.setSample (0, i, (float) tone[(size_t) i]);
    const auto before = measureLoudness (input, rate).integratedLufs; // about -33 LUFS

    for (const double range : { 6.0, 18.0 })
    {
        EngineSettings settings;
        settings.range = range;
        int latency = -1;
        const auto output = renderBuffer (input, rate, settings, 512, latency);
        // 15 ms at 48 kHz is 720 samples; the expected latency adds 31, which makes 751.
        EXPECT_EQ (latency, (int) std::lround (15.0 * rate / 1000.0) + 31);
        // The expected level is the input level raised by the range, capped at the target: from
        // about -33 LUFS, range 6 expects -27 unless the target is lower, within 0.5 LU.
        EXPECT_NEAR (measureLoudness (output, rate).integratedLufs, std::min (before + range, settings.target), 0.5)
            << "range " << range;
    }
}
} // namespace qln::render
