#include "processor/QlnProcessor.h"

#include "LayoutProcessor.h"
#include "ProcessorTesting.h"
#include "engine/GainMath.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"
#include "update/UpdateManagerProbe.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <limits>
#include <thread>

namespace qln
{
namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

using test::FakePlayHead;
using test::makeProcessor;
using test::plainValue;
using test::setPlainValue;

class QlnProcessorTest : public test::ProcessorTestFixture
{
protected:
    void prepare (QlnProcessor& p, const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        ASSERT_TRUE (p.setBusesLayout (layout));
        p.prepareToPlay (sampleRate, blockSize);
    }

    /** Blocks of silence, `peak` at one sample in the middle of channel 0. */
    template <typename Sample>
    bool liveAfterBlockPeaking (Sample peak)
    {
        juce::AudioBuffer<Sample> buffer (2, blockSize);
        buffer.clear();
        buffer.setSample (0, blockSize / 2, peak);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        return processor->isSignalPresent();
    }
};

/** Latency of Studio mode: the lookahead in whole samples plus the character stage's filters. */
int studioLatency (double lookaheadMs)
{
    return (int) std::lround (lookaheadMs * sampleRate / 1000.0) + LevelerEngine::studioDryDelaySamples;
}
} // namespace

TEST_F (QlnProcessorTest, AcceptsEqualMonoOrStereoLayoutsAndMonoIntoStereoOnly)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto none = juce::AudioChannelSet::disabled();
    const auto surround = juce::AudioChannelSet::create5point1();

    struct Case
    {
        juce::AudioChannelSet in, out;
        bool accepted;
        const char* what;
    };
    const Case cases[] = {
        { mono, mono, true, "mono/mono" },
        { stereo, stereo, true, "stereo/stereo" },
        { mono, stereo, true, "mono/stereo" },
        { stereo, mono, false, "stereo/mono" },
        { none, stereo, false, "disabled/stereo" },
        { none, mono, false, "disabled/mono" },
        { none, none, false, "disabled/disabled" },
        { surround, surround, false, "5.1/5.1" },
        { stereo, surround, false, "stereo/5.1" },
        { mono, none, false, "mono/disabled" },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor->checkBusesLayoutSupported (layout), c.accepted) << c.what;
    }
}

TEST_F (QlnProcessorTest, FixedAnswersToTheHost)
{
    EXPECT_EQ (processor->getName(), "norvo Quillon");
    EXPECT_EQ (processor->getParameters().size(), 23); // the wrappers add no bypass of their own
    EXPECT_EQ (processor->getBypassParameter(), processor->parameters.getParameter ("bypass"));
    EXPECT_TRUE (processor->supportsDoublePrecisionProcessing());
    EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 0.035);
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_FALSE (processor->isMidiEffect());
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), "Default");
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_NE (std::unique_ptr<juce::AudioProcessorEditor> (processor->createEditor()), nullptr);
    EXPECT_EQ (processor->getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 2);
    // Constructed at 44100 Hz with the default 15 ms lookahead.
    EXPECT_EQ (processor->getLatencySamples(), studioLatency (15.0));
}

TEST_F (QlnProcessorTest, ResetClearsTheEngineOnly)
{
    prepare (*processor, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
    setPlainValue (*processor, "target", -12.0f);
    test::play (*processor, test::signals::sine (sampleRate, 440.0, 0.3, 0.5), blockSize, 2);
    ASSERT_GT (EngineMeters::loadFrom (processor->getEngine().meters()).inputLoudness, -60.0f);

    processor->reset();

    EXPECT_EQ (EngineMeters::loadFrom (processor->getEngine().meters()).inputLoudness, EngineMeters().inputLoudness);
    EXPECT_FLOAT_EQ (plainValue (*processor, "target"), -12.0f);
    EXPECT_GT (processor->getSpectrumWriteCount(), 0u);
}

// A mono vocal on a stereo track: both outputs carry the processed mono, and the detectors count the
// single channel twice, so it measures as loud as the same vocal on two channels.
TEST_F (QlnProcessorTest, MonoIntoStereoPlaysOnBothSidesAndMeasuresLikeStereo)
{
    prepare (*processor, juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo());
    EXPECT_DOUBLE_EQ (processor->getChannelFactor(), 2.0);
    EXPECT_DOUBLE_EQ (processor->getEngine().inputDetector().channelWeight(), 2.0);
    EXPECT_DOUBLE_EQ (processor->getEngine().outputDetector().channelWeight(), 2.0);

    auto stereoProcessor = makeProcessor();
    prepare (*stereoProcessor, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
    EXPECT_DOUBLE_EQ (stereoProcessor->getChannelFactor(), 1.0);

    const auto vocal = test::signals::sine (sampleRate, 300.0, 0.2, 1.0);
    const auto garbage = test::signals::noise (sampleRate, 0.9, 1.0);
    juce::MidiBuffer midi;

    for (std::size_t offset = 0; offset < vocal.size(); offset += blockSize)
    {
        auto monoBuffer = test::bufferFrom<float> (vocal, offset, 2, blockSize);
        for (int i = 0; i < blockSize; ++i) // whatever the host left in the second channel
            monoBuffer.setSample (1, i, (float) garbage[(offset + (std::size_t) i) % garbage.size()]);

        processor->processBlock (monoBuffer, midi);

        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (monoBuffer.getSample (1, i), monoBuffer.getSample (0, i))
                << "sample " << offset + (std::size_t) i;

        auto stereoBuffer = test::bufferFrom<float> (vocal, offset, 2, blockSize);
        stereoProcessor->processBlock (stereoBuffer, midi);
    }

    const auto monoMeters = EngineMeters::loadFrom (processor->getEngine().meters());
    const auto stereoMeters = EngineMeters::loadFrom (stereoProcessor->getEngine().meters());
    // Without the weight the mono track would read 10 log10 (2) = 3 dB low.
    EXPECT_NEAR (monoMeters.inputLoudness, stereoMeters.inputLoudness, 0.1f);
    EXPECT_NEAR (monoMeters.outputLoudness, stereoMeters.outputLoudness, 0.1f);
}

TEST_F (QlnProcessorTest, MonoLayoutProcessesItsOneChannel)
{
    prepare (*processor, juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono());
    EXPECT_DOUBLE_EQ (processor->getChannelFactor(), 1.0);

    auto buffer = test::bufferFrom<float> (test::signals::sine (sampleRate, 300.0, 0.2, 0.1), 0, 1, 2048);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    EXPECT_GT (buffer.getMagnitude (0, 0, 2048), 0.0f);
    EXPECT_TRUE (processor->isSignalPresent());
}

// Without a transport, signal means a peak above 1e-5 anywhere in the block, in either precision.
TEST_F (QlnProcessorTest, WithoutPlayHeadAPeakAboveOneHundredThousandthIsLive)
{
    prepare (*processor, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());

    struct Case
    {
        double peak;
        bool live;
    };
    const Case cases[] = { { 1.0e-5, false }, { -1.0e-5, false }, { 1.1e-5, true }, { -1.1e-5, true }, { 0.0, false } };

    for (const auto& c : cases)
    {
        const auto framesBefore = processor->getEngine().analysisRing().writeCount();
        EXPECT_EQ (liveAfterBlockPeaking ((float) c.peak), c.live) << "float " << c.peak;
        EXPECT_EQ (processor->getEngine().analysisRing().writeCount() > framesBefore, c.live) << "float " << c.peak;
        EXPECT_EQ (liveAfterBlockPeaking (c.peak), c.live) << "double " << c.peak;
    }
}

// A stopped transport is not live whatever the input: nothing is captured and no analysis recorded.
// Playing is live even in silence.
TEST_F (QlnProcessorTest, TheTransportDecidesWhenThereIsOne)
{
    FakePlayHead playHead;
    processor->setPlayHead (&playHead);
    prepare (*processor, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());

    const auto loud = test::signals::sine (sampleRate, 300.0, 0.5, 0.5);
    const auto framesBefore = processor->getEngine().analysisRing().writeCount();
    test::play (*processor, loud, blockSize, 2, &playHead);

    EXPECT_FALSE (processor->isSignalPresent());
    EXPECT_EQ (processor->getEngine().analysisRing().writeCount(), framesBefore);
    EXPECT_EQ (CaptureBuffer::ScopedRead (processor->captureBuffer).filled(), 0);
    EXPECT_EQ (processor->getSpectrumWriteCount(), loud.size()); // the spectrum is fed regardless

    playHead.playing = true;
    const std::vector<double> silence ((std::size_t) blockSize * 4, 0.0);
    test::play (*processor, silence, blockSize, 2, &playHead);

    EXPECT_TRUE (processor->isSignalPresent());
    EXPECT_GT (processor->getEngine().analysisRing().writeCount(), framesBefore);
    EXPECT_EQ (CaptureBuffer::ScopedRead (processor->captureBuffer).filled(), (int) silence.size());

    // A host that stops reporting a position hands the decision back to the input's peak.
    playHead.hasPosition = false;
    test::play (*processor, silence, blockSize, 2, &playHead);
    EXPECT_FALSE (processor->isSignalPresent());
}

namespace
{
/** An audio device that exists only to tell the framework's player its rate, block size and two
    channels each way; the test calls the player's callback itself. */
class StereoDevice final : public juce::AudioIODevice
{
public:
    StereoDevice()
        : AudioIODevice ("Test device", "Test")
    {
    }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return { "Left", "Right" }; }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 3; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};

/** The framework's own player (the standalone program's) driving a processor from a device callback. */
struct PlayerFixture
{
    explicit PlayerFixture (QlnProcessor& processor)
    {
        player.audioDeviceAboutToStart (&device);
        player.setProcessor (&processor);
    }

    ~PlayerFixture()
    {
        player.audioDeviceStopped();
        player.setProcessor (nullptr);
    }

    /** The signal on both input channels, in the device's blocks. */
    void play (const std::vector<double>& signal)
    {
        std::vector<float> in ((std::size_t) blockSize), left ((std::size_t) blockSize),
            right ((std::size_t) blockSize);

        for (std::size_t offset = 0; offset + (std::size_t) blockSize <= signal.size();
             offset += (std::size_t) blockSize)
        {
            for (std::size_t i = 0; i < in.size(); ++i)
                in[i] = (float) signal[offset + i];

            const float* inputs[] = { in.data(), in.data() };
            float* outputs[] = { left.data(), right.data() };
            player.audioDeviceIOCallbackWithContext (inputs, 2, outputs, 2, blockSize, {});
        }
    }

    StereoDevice device;
    juce::AudioProcessorPlayer player;
};
} // namespace

// The standalone program has no transport: its player reports a position that says "not playing" while
// its time runs on. That is no stopped transport, so the input decides: signal is live (captured,
// recorded for the scope and LEARN), silence is not.
TEST_F (QlnProcessorTest, TheFrameworksPlayerIsNoStoppedTransport)
{
    PlayerFixture standalone (*processor);
    ASSERT_NE (processor->getSampleRate(), 0.0) << "the player prepared the processor";

    const auto tone = test::signals::sine (sampleRate, 300.0, 0.3, 0.5);
    const auto framesBefore = processor->getEngine().analysisRing().writeCount();
    standalone.play (tone);

    EXPECT_TRUE (processor->isSignalPresent());
    EXPECT_GT (processor->getEngine().analysisRing().writeCount(), framesBefore);
    // All but the first block: until its time has run on once, a position could be a stopped transport.
    const auto whole = (int) (tone.size() / blockSize) * blockSize;
    EXPECT_EQ (CaptureBuffer::ScopedRead (processor->captureBuffer).filled(), whole - blockSize);

    standalone.play (std::vector<double> ((std::size_t) blockSize * 2, 0.0));
    EXPECT_FALSE (processor->isSignalPresent()) << "silence ends it, as without a play head";

    // A host's stopped transport keeps its time: still not live, whatever the input.
    FakePlayHead stopped;
    stopped.timeInSamples = 44100;
    processor->setPlayHead (&stopped);
    test::play (*processor, tone, blockSize, 2, &stopped);
    EXPECT_FALSE (processor->isSignalPresent());
    processor->setPlayHead (nullptr);
}

// A host that stops calling (instead of sending silence) ends the live state after half a second without
// a block, and so does releasing the resources; the next block decides again.
TEST_F (QlnProcessorTest, NoBlocksForHalfASecondOrReleasedIsNotLive)
{
    prepare (*processor, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
    const auto tone = test::signals::sine (sampleRate, 300.0, 0.3, 0.1);

    double now = 100.0;
    test::play (*processor, tone, blockSize, 2);
    processor->timerTick (now);
    ASSERT_TRUE (processor->isSignalPresent());

    // Blocks keep coming, however slowly: live.
    for (int i = 0; i < 4; ++i)
    {
        processor->timerTick (now += 0.375);
        test::play (*processor, tone, blockSize, 2);
    }
    processor->timerTick (now += 0.375);
    EXPECT_TRUE (processor->isSignalPresent());

    // Then none (times in binary fractions, so the sums are exact).
    processor->timerTick (now += 0.375);
    EXPECT_TRUE (processor->isSignalPresent()) << "0.375 s without a block";
    processor->timerTick (now += 0.125);
    EXPECT_FALSE (processor->isSignalPresent()) << "0.5 s without a block";

    test::play (*processor, tone, blockSize, 2);
    EXPECT_TRUE (processor->isSignalPresent());
    processor->releaseResources();
    EXPECT_FALSE (processor->isSignalPresent());
}

// Playback that jumps (a loop) starts a new phrase; playback that runs on does not.
TEST_F (QlnProcessorTest, ALoopJumpRestartsThePhrase)
{
    FakePlayHead playHead;
    playHead.playing = true;
    processor->setPlayHead (&playHead);
    prepare (*processor, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());

    const auto pauseSeconds = [this] { return processor->getEngine().inputDetector().step().pauseSeconds; };
    const std::vector<double> silentBlock ((std::size_t) blockSize, 0.0);

    // A phrase, then half a second of pause running on: the pause is that long, not more.
    const std::vector<double> halfSecondOfSilence ((std::size_t) (sampleRate / 2), 0.0);
    test::play (*processor, test::signals::sine (sampleRate, 300.0, 0.2, 1.0), blockSize, 2, &playHead);
    test::play (*processor, halfSecondOfSilence, blockSize, 2, &playHead);
    const auto pauseRunningOn = pauseSeconds();
    EXPECT_GT (pauseRunningOn, 0.3);
    EXPECT_LT (pauseRunningOn, 0.6);

    test::play (*processor, silentBlock, blockSize, 2, &playHead);
    EXPECT_LT (pauseSeconds(), pauseRunningOn + 0.1) << "still running on";

    playHead.timeInSamples = 0; // back to the loop start
    test::play (*processor, silentBlock, blockSize, 2, &playHead);
    EXPECT_EQ (pauseSeconds(), 1.0e9);
}

// The host learns of a new delay in the very block that first runs with it.
TEST_F (QlnProcessorTest, ReportsALatencyChangeInTheFirstBlockWithIt)
{
    prepare (*processor, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
    ASSERT_EQ (processor->getLatencySamples(), studioLatency (15.0));

    struct LatencyListener final : juce::AudioProcessorListener
    {
        int latencyChanges = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            latencyChanges += details.latencyChanged ? 1 : 0;
        }
    } listener;
    processor->addListener (&listener);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    struct Step
    {
        const char* id;
        float value;
        int latency;
    };
    const Step steps[] = { { "lookahead", 30.0f, studioLatency (30.0) }, { "latency", 1.0f, 0 }, // Low Latency
        { "lookahead", 5.0f, 0 }, // no lookahead without Studio mode
        { "latency", 0.0f, studioLatency (5.0) } };

    for (const auto& step : steps)
    {
        setPlainValue (*processor, step.id, step.value);
        buffer.clear();
        processor->processBlock (buffer, midi);
        EXPECT_EQ (processor->getLatencySamples(), step.latency) << step.id << " " << step.value;
    }

    EXPECT_EQ (listener.latencyChanges, 3); // the lookahead change in Low Latency mode is not one
    processor->removeListener (&listener);
}

// "gainOut" is looked at every 30 ms of audio (each sixth 256-sample block at 44.1 kHz) and written only
// when the gain moved by 0.05 dB; while bypassed it goes to 0 dB once and stays there.
TEST_F (QlnProcessorTest, GainReadOutCadenceAndBypassHold)
{
    constexpr int smallBlock = 256;
    constexpr int blocksPerCheck = 6; // ceil (1323 / 256)
    processor->prepareToPlay (sampleRate, smallBlock);
    setPlainValue (*processor, "target", -10.0f); // between the loud and the quiet stretches below

    auto& gainOut = test::parameter (*processor, "gainOut");
    test::HostRecorder host (*processor);
    const auto gainOutIndex = gainOut.getParameterIndex();

    std::vector<float> written;
    std::vector<int> writeBlocks;
    const auto record = [&] (int index, const juce::AudioBuffer<float>&)
    {
        auto& changes = host.changes[gainOutIndex];
        if (changes.size() > written.size())
        {
            ASSERT_EQ (changes.size(), written.size() + 1) << "one write per check at most";
            written.push_back (gainOut.convertFrom0to1 (changes.back()));
            writeBlocks.push_back (index);
            const auto runningGain = processor->getEngine().settings().bypass
                                         ? 0.0f
                                         : EngineMeters::loadFrom (processor->getEngine().meters()).gainDb;
            EXPECT_NEAR (written.back(), runningGain, 0.005f); // to the read-out's 0.01 dB step
        }
    };

    int blockIndex = 0;
    const auto playCounted = [&] (const std::vector<double>& signal)
    {
        test::play (*processor, signal, smallBlock, 2, nullptr,
            [&] (int i, const juce::AudioBuffer<float>& b) { record (blockIndex + i, b); });
        blockIndex += (int) (signal.size() / smallBlock);
    };

    // Whole blocks only, so the block index tells where the sample counter stands.
    const auto blocksOfTone = [] (int numBlocks)
    { return test::signals::sine (sampleRate, 300.0, 0.5, numBlocks * smallBlock / sampleRate); };

    // Loud and quiet stretches taking turns, so the rider keeps moving the gain.
    auto alternating = blocksOfTone (360);
    for (std::size_t i = 0; i < alternating.size(); ++i)
        if ((i / (smallBlock * 40)) % 2 == 1)
            alternating[i] *= 0.05;

    playCounted (alternating);
    ASSERT_GE (written.size(), 2u) << "the gain should have moved " << ::testing::PrintToString (written);

    for (std::size_t i = 0; i < writeBlocks.size(); ++i)
    {
        EXPECT_EQ ((writeBlocks[i] + 1) % blocksPerCheck, 0) << "write at block " << writeBlocks[i];
        if (i > 0) // snapped to 0.01 dB after a move of at least 0.05 dB
        {
            EXPECT_GE (std::abs (written[i] - written[i - 1]), 0.05f - 0.01f) << "write " << i;
        }
    }

    ASSERT_GT (std::abs (written.back()), 0.05f) << "the hold below needs a gain away from 0 dB";
    const auto writesBeforeBypass = written.size();
    setPlainValue (*processor, "bypass", 1.0f);
    playCounted (blocksOfTone (60));

    ASSERT_EQ (written.size(), writesBeforeBypass + 1);
    EXPECT_EQ (written.back(), 0.0f);
}

// The host's bypass of a processor without its own bypass path: the engine's bypass with its delay,
// exactly what the "bypass" parameter gives, never silence.
TEST_F (QlnProcessorTest, ProcessBlockBypassedIsTheEnginesBypass)
{
    auto withParameter = makeProcessor();
    setPlainValue (*withParameter, "bypass", 1.0f);
    processor->prepareToPlay (sampleRate, blockSize);
    withParameter->prepareToPlay (sampleRate, blockSize);

    const auto tone = test::signals::sine (sampleRate, 300.0, 0.25, 0.5);
    const auto latency = processor->getLatencySamples();
    const auto rampSamples = (std::size_t) (0.02 * sampleRate); // the engine's bypass ramp
    juce::MidiBuffer midi;

    for (std::size_t offset = 0; offset < tone.size(); offset += blockSize)
    {
        auto viaHost = test::bufferFrom<double> (tone, offset, 2, blockSize);
        auto viaParameter = test::bufferFrom<double> (tone, offset, 2, blockSize);
        processor->processBlockBypassed (viaHost, midi);
        withParameter->processBlock (viaParameter, midi);

        // Once the host's bypass has ramped in (the parameter was on from the start), both give the
        // input delayed by the latency.
        for (int i = 0; i < blockSize; ++i)
        {
            const auto n = offset + (std::size_t) i;

            if (n >= rampSamples + (std::size_t) latency)
            {
                ASSERT_EQ (viaHost.getSample (0, i), viaParameter.getSample (0, i)) << "sample " << n;
                ASSERT_NEAR (viaHost.getSample (1, i), tone[n - (std::size_t) latency], 1.0e-6) << "sample " << n;
            }
        }
    }
}

TEST_F (QlnProcessorTest, SpectrumRingHoldsTheMonoMixOfTheInput)
{
    prepare (*processor, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());

    juce::AudioBuffer<float> buffer (2, 100);
    for (int i = 0; i < 100; ++i)
    {
        buffer.setSample (0, i, 0.01f * (float) i);
        buffer.setSample (1, i, -0.005f * (float) i);
    }

    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    ASSERT_EQ (processor->getSpectrumWriteCount(), 100u);

    for (int i = 0; i < 100; ++i) // the input, before the engine changes it
        EXPECT_FLOAT_EQ (
            processor->getSpectrumSample ((std::uint64_t) i), (0.01f * (float) i - 0.005f * (float) i) * 0.5f);

    // A block longer than the ring keeps its newest part at the positions its count gives.
    const auto longBlock = QlnProcessor::spectrumRingSize + 1000;
    juce::AudioBuffer<float> big (2, longBlock);
    for (int i = 0; i < longBlock; ++i)
        for (int channel = 0; channel < 2; ++channel)
            big.setSample (channel, i, (float) i / (float) longBlock);

    processor->processBlock (big, midi);
    const auto count = processor->getSpectrumWriteCount();
    ASSERT_EQ (count, 100u + (std::uint64_t) longBlock);

    for (std::uint64_t back = 1; back <= (std::uint64_t) QlnProcessor::spectrumRingSize; back += 997)
        EXPECT_FLOAT_EQ (processor->getSpectrumSample (count - back),
            (float) ((std::uint64_t) longBlock - back) / (float) longBlock);

    EXPECT_DOUBLE_EQ (processor->getSpectrumSampleRate(), sampleRate);
}

// A host may announce any double. No rate, a negative one or NaN runs at 44100 Hz; a rate above the
// engine's highest is refused: everything stays sized for 44100 Hz (no gigabytes for 1e9 Hz), the latency
// is 0 and the input passes unprocessed, mono into stereo on both sides, float and double alike.
TEST_F (QlnProcessorTest, PrepareTakesAnyHostRateSafely)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double rate;
        bool refused;
    };
    const Case cases[] = {
        { 0.0, false },
        { -48000.0, false },
        { nan, false },
        { -inf, false },
        { inf, true },
        { 1.0e9, true },
        { std::nextafter (gainmath::maxSampleRate, inf), true },
    };

    const auto input = test::signals::sine (sampleRate, 300.0, 0.5, (double) blockSize / sampleRate);
    const auto capacity = [this] { return CaptureBuffer::ScopedRead (processor->captureBuffer).capacity(); };

    for (const auto& c : cases)
    {
        prepare (*processor, juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo());
        processor->prepareToPlay (c.rate, blockSize);

        EXPECT_DOUBLE_EQ (processor->getSpectrumSampleRate(), sampleRate) << c.rate;
        EXPECT_DOUBLE_EQ (processor->getEngine().sampleRate(), sampleRate) << c.rate;
        EXPECT_EQ (capacity(), 1 + (int) (10 * sampleRate)) << c.rate;
        EXPECT_EQ (processor->getLatencySamples(), c.refused ? 0 : studioLatency (15.0)) << c.rate;

        const auto spectrumBefore = processor->getSpectrumWriteCount();
        auto floats = test::bufferFrom<float> (input, 0, 2, blockSize);
        auto doubles = test::bufferFrom<double> (input, 0, 2, blockSize);
        juce::MidiBuffer midi;
        processor->processBlock (floats, midi);
        processor->processBlock (doubles, midi);

        EXPECT_EQ (processor->getLatencySamples(), c.refused ? 0 : studioLatency (15.0)) << c.rate;
        EXPECT_EQ (processor->getSpectrumWriteCount() - spectrumBefore, c.refused ? 0u : 2u * blockSize) << c.rate;

        if (c.refused)
        {
            EXPECT_FALSE (processor->isSignalPresent()) << c.rate;
            EXPECT_EQ (CaptureBuffer::ScopedRead (processor->captureBuffer).filled(), 0) << c.rate;

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                {
                    ASSERT_EQ (floats.getSample (channel, i), (float) input[(std::size_t) i]) << c.rate;
                    ASSERT_EQ (doubles.getSample (channel, i), input[(std::size_t) i]) << c.rate;
                }
        }
    }

    // A usable rate after a refused one runs again, and the highest is used as it is.
    processor->prepareToPlay (96000.0, blockSize);
    EXPECT_DOUBLE_EQ (processor->getSpectrumSampleRate(), 96000.0);
    EXPECT_EQ (processor->getLatencySamples(), (int) std::lround (15.0 * 96.0) + LevelerEngine::studioDryDelaySamples);

    processor->prepareToPlay (gainmath::maxSampleRate, blockSize);
    EXPECT_DOUBLE_EQ (processor->getEngine().sampleRate(), gainmath::maxSampleRate);
    EXPECT_EQ (capacity(), 1 + (int) (10 * gainmath::maxSampleRate));
}

// A host may report any 64-bit position. The position the next block is expected at wraps at the limit
// like the host's own counter (never a signed overflow), so playback that runs on across the limit is
// no jump, and a jump anywhere still restarts the phrase.
TEST_F (QlnProcessorTest, HostileTransportPositionsRunOnAndJumpLikeAnyOther)
{
    constexpr auto top = std::numeric_limits<std::int64_t>::max();
    constexpr auto bottom = std::numeric_limits<std::int64_t>::min();
    const std::int64_t positions[] = { top, top - 1, top - blockSize + 1, top - blockSize, bottom, bottom + 1, -1,
        -blockSize, 0 };

    FakePlayHead playHead;
    playHead.playing = true;
    processor->setPlayHead (&playHead);
    prepare (*processor, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());

    const auto pauseSeconds = [this] { return processor->getEngine().inputDetector().step().pauseSeconds; };
    const auto voice = test::signals::sine (sampleRate, 300.0, 0.2, 0.5);
    const std::vector<double> silence ((std::size_t) blockSize, 0.0);
    const auto after = [] (std::int64_t position, std::int64_t samples)
    { return (std::int64_t) ((std::uint64_t) position + (std::uint64_t) samples); };

    // One block at `position` (voice or silence), the host's transport standing there.
    const auto blockAt = [&] (std::int64_t position, const std::vector<double>& signal, std::size_t offset)
    {
        playHead.timeInSamples = position;
        auto buffer = test::bufferFrom<float> (signal, offset, 2, blockSize);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    };

    for (const auto position : positions)
    {
        // A voice that plays on while the transport jumps to `position` and runs on from there over
        // half a second of pause.
        playHead.timeInSamples = 1000000;
        test::play (*processor, voice, blockSize, 2, &playHead);
        blockAt (position, voice, voice.size() - (std::size_t) blockSize);

        constexpr int pauseBlocks = 43; // half a second
        for (int k = 1; k <= pauseBlocks; ++k)
            blockAt (after (position, (std::int64_t) k * blockSize), silence, 0);

        EXPECT_GT (pauseSeconds(), 0.3) << position;
        EXPECT_LT (pauseSeconds(), 0.6) << position << ": running on was taken for a jump";

        blockAt (after (position, (pauseBlocks + 3) * (std::int64_t) blockSize), silence, 0);
        EXPECT_EQ (pauseSeconds(), 1.0e9) << position << ": a jump was taken for running on";
    }
}

// After prepareToPlay the audio path allocates nothing: blocks in which neither the latency report nor
// the "gainOut" write fires (both go through the framework) are counted, float and double, live with
// capture and not live.
TEST_F (QlnProcessorTest, ProcessBlockAllocatesNothing)
{
    constexpr int smallBlock = 256;
    constexpr int blocksPerCheck = 6;
    FakePlayHead playHead;
    processor->setPlayHead (&playHead);
    processor->prepareToPlay (sampleRate, smallBlock);
    setPlainValue (*processor, "zone", 1.0f);
    setPlainValue (*processor, "character", 40.0f);

    const auto tone = test::signals::gatedSine (sampleRate, 300.0, 0.3, 0.2, 0.1, 1.0);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> floatBuffer (2, smallBlock);
    juce::AudioBuffer<double> doubleBuffer (2, smallBlock);
    int blockIndex = 0;
    int countedBlocks = 0;

    for (const bool playing : { true, false })
    {
        playHead.playing = playing;

        for (std::size_t offset = 0; offset + smallBlock <= tone.size(); offset += smallBlock, ++blockIndex)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < smallBlock; ++i)
                {
                    floatBuffer.setSample (channel, i, (float) tone[offset + (std::size_t) i]);
                    doubleBuffer.setSample (channel, i, tone[offset + (std::size_t) i]);
                }

            const auto checksGainOut = (blockIndex + 1) % blocksPerCheck == 0;
            const test::ScopedAllocationCount count;

            if (blockIndex % 2 == 0)
                processor->processBlock (floatBuffer, midi);
            else
                processor->processBlock (doubleBuffer, midi);

            *playHead.timeInSamples += smallBlock;

            if (! checksGainOut)
            {
                ++countedBlocks;
                ASSERT_EQ (count.allocations(), 0u) << "block " << blockIndex << (playing ? " playing" : " stopped");
            }
        }
    }

    EXPECT_GT (countedBlocks, 100);
    EXPECT_GT (CaptureBuffer::ScopedRead (processor->captureBuffer).filled(), 0);
}

// The audio thread waits for no lock of ours: not the capture buffer's (held by the preview thread; that
// block is simply not captured). The preset manager keeps its lock to itself and the audio path never
// calls it.
TEST_F (QlnProcessorTest, ProcessBlockNeverWaitsForALock)
{
    processor->prepareToPlay (sampleRate, blockSize);
    juce::WaitableEvent locksHeld, release;

    std::thread holder (
        [&]
        {
            const CaptureBuffer::ScopedRead captureLock (processor->captureBuffer);
            locksHeld.signal();
            release.wait (10000);
        });

    locksHeld.wait();
    auto audio = std::async (std::launch::async,
        [&] { test::play (*processor, test::signals::sine (sampleRate, 300.0, 0.3, 0.5), blockSize, 2); });

    const auto finished = audio.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
    release.signal();
    audio.wait();
    holder.join();

    EXPECT_TRUE (finished) << "processBlock waited for a lock";
    EXPECT_EQ (CaptureBuffer::ScopedRead (processor->captureBuffer).filled(), 0);
}
// Every processor of a process holds the one update client; the last to go destroys it, and a processor
// made afterwards gets a fresh one that has not checked yet. Making a processor starts no check.
TEST_F (QlnProcessorTest, ProcessorsShareOneUpdateManagerUntilTheLastGoes)
{
    auto second = makeProcessor();
    ASSERT_NE (processor->updateManager, nullptr);
    EXPECT_EQ (processor->updateManager, second->updateManager);
    EXPECT_EQ (processor->updateManager, sharedUpdateManager());
    EXPECT_FALSE (test::UpdateManagerProbe::hasCheckedAutomatically (*processor->updateManager));
    EXPECT_EQ (processor->updateManager->snapshot().state, UpdateManager::State::idle);

    const std::weak_ptr<UpdateManager> shared = processor->updateManager;
    processor.reset();
    EXPECT_FALSE (shared.expired()) << "the second processor still holds it";
    test::UpdateManagerProbe::markCheckedAutomatically (*shared.lock()); // as an editor's quiet check would
    second.reset();
    EXPECT_TRUE (shared.expired());

    processor = makeProcessor();
    EXPECT_FALSE (test::UpdateManagerProbe::hasCheckedAutomatically (*processor->updateManager)) << "a fresh manager";
}
} // namespace qln
