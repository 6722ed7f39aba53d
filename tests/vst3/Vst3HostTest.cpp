// The built bundle hosted through the framework's own VST3 host, with the same processor built into the
// test as the reference for what the wrapper must pass through: names, parameters, audio, latency, state.
#include "processor/QlnProcessor.h"

#include "Vst3Testing.h"
#include "support/TestSignals.h"

#include <qln/ProductVersion.h>

#include <ebur128.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

namespace qln
{
namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;

/** Integrated loudness (LUFS, ITU-R BS.1770 as libebur128 measures it) of a stereo buffer's samples
    from `startSample` on. */
double loudnessLufs (const juce::AudioBuffer<float>& buffer, int startSample)
{
    auto* state = ebur128_init ((unsigned) numChannels, (unsigned long) sampleRate, EBUR128_MODE_I);
    std::vector<float> interleaved;
    for (int i = startSample; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < numChannels; ++c)
            interleaved.push_back (buffer.getSample (c, i));
    ebur128_add_frames_float (state, interleaved.data(), interleaved.size() / numChannels);
    double lufs = 0.0;
    ebur128_loudness_global (state, &lufs);
    ebur128_destroy (&state);
    return lufs;
}

class Vst3HostTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    juce::VST3PluginFormat format;
    QlnProcessor reference; // the same processor, built in: what the hosted one must look like

    /** What a host's scan of the bundle lists. */
    juce::OwnedArray<juce::PluginDescription> scan()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, test::vst3Bundle().getFullPathName());
        return found;
    }

    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        const auto found = scan();
        if (found.size() != 1)
        {
            ADD_FAILURE() << "the scan lists " << found.size() << " plug-ins";
            return {};
        }

        juce::String error;
        auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    /** The reference's default for a parameter, in its own units. */
    float defaultPlainValue (const char* identifier)
    {
        auto* parameter = reference.parameters.getParameter (identifier);
        return parameter->convertFrom0to1 (parameter->getDefaultValue());
    }

    /** `signal` on both channels through the instance in host blocks; the output. */
    static juce::AudioBuffer<float> play (juce::AudioPluginInstance& instance, const std::vector<double>& signal)
    {
        const auto length = (int) signal.size();
        juce::AudioBuffer<float> output (numChannels, length);
        juce::AudioBuffer<float> block (numChannels, blockSize);
        juce::MidiBuffer midi;
        for (int start = 0; start < length; start += blockSize)
        {
            const auto n = std::min (blockSize, length - start);
            block.setSize (numChannels, n, false, false, true);
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n; ++i)
                    block.setSample (c, i, (float) signal[(size_t) (start + i)]);
            instance.processBlock (block, midi);
            for (int c = 0; c < numChannels; ++c)
                output.copyFrom (c, start, block, c, 0, n);
        }
        return output;
    }
};
} // namespace

TEST_F (Vst3HostTest, ScanListsOneEffectWithItsMakerCategoriesAndVersion)
{
    const auto found = scan();
    ASSERT_EQ (found.size(), 1);
    const auto& description = *found[0];

    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (description.name, test::pluginName);
    EXPECT_EQ (description.manufacturerName, test::vendorName);
    EXPECT_EQ (description.category, test::subCategories);
    EXPECT_EQ (description.version, productVersion);
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, numChannels);
    EXPECT_EQ (description.numOutputChannels, numChannels);
}

// The processor's 23 parameters in their order, and nothing the wrapper adds: the host's bypass is the
// processor's own "bypass" parameter.
TEST_F (Vst3HostTest, ShowsTheProcessorsParametersWithItsBypassAsTheHostsBypass)
{
    const auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    const auto& hosted = instance->getParameters();
    const auto& own = reference.getParameters();
    ASSERT_EQ (own.size(), 23);
    ASSERT_EQ (hosted.size(), own.size());
    for (int i = 0; i < own.size(); ++i)
        EXPECT_EQ (hosted[i]->getName (1024), own[i]->getName (1024)) << i;

    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getParameterIndex(), reference.getBypassParameter()->getParameterIndex());
    EXPECT_EQ (reference.getBypassParameter(), reference.parameters.getParameter ("bypass"));
}

// Studio mode with the default lookahead: the lookahead in whole samples plus the engine's dry-path
// delay, 693 samples at 44.1 kHz.
TEST_F (Vst3HostTest, ReportsTheLatencyOfTheDefaultSettings)
{
    const auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (sampleRate, blockSize);

    const auto lookaheadMs = (double) defaultPlainValue ("lookahead");
    EXPECT_EQ (instance->getLatencySamples(),
        (int) std::lround (lookaheadMs * sampleRate / 1000.0) + LevelerEngine::studioDryDelaySamples);
    instance->releaseResources();
}

// A steady sine 6 dB below or above the target comes out at the target once the rider has settled;
// audio that passed the wrapper unprocessed would stay 6 dB off.
TEST_F (Vst3HostTest, LevelsASineToTheTarget)
{
    constexpr double offsetDb = 6.0, frequencyHz = 1000.0, seconds = 8.0, settleSeconds = 4.0;
    constexpr double toleranceDb = 1.0; // the rider's steady-state accuracy on a sine is a few tenths
    const auto targetLufs = (double) defaultPlainValue ("target");

    for (const auto offset : { -offsetDb, offsetDb })
    {
        SCOPED_TRACE (offset);
        const auto instance = createInstance();
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (sampleRate, blockSize);

        // A full-scale sine on both channels measures about 0 LUFS, so its level in dB is its loudness.
        const auto sine =
            test::signals::sine (sampleRate, frequencyHz, test::signals::dbToGain (targetLufs + offset), seconds);
        juce::AudioBuffer<float> input (numChannels, (int) sine.size());
        for (int c = 0; c < numChannels; ++c)
            for (size_t i = 0; i < sine.size(); ++i)
                input.setSample (c, (int) i, (float) sine[i]);

        const auto output = play (*instance, sine);
        instance->releaseResources();

        bool finite = true;
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < output.getNumSamples(); ++i)
                finite = finite && std::isfinite (output.getSample (c, i));
        EXPECT_TRUE (finite);

        const auto settled = (int) (settleSeconds * sampleRate);
        ASSERT_NEAR (loudnessLufs (input, settled), targetLufs + offset, toleranceDb);
        EXPECT_NEAR (loudnessLufs (output, settled), targetLufs, toleranceDb);
    }
}

// What a host saves with a project restores every parameter in a fresh instance.
TEST_F (Vst3HostTest, StateRestoresEveryParameterInASecondInstance)
{
    const auto first = createInstance();
    const auto second = createInstance();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    const auto& own = reference.getParameters();
    ASSERT_EQ (first->getParameters().size(), own.size());

    // Every parameter away from its default, at a quarter or three quarters of its range. The plug-in
    // keeps the nearest legal value (a whole choice, a step of the range), as the reference does.
    constexpr float low = 0.25f, high = 0.75f, tolerance = 1.0e-6f;
    std::vector<float> expected;
    for (int i = 0; i < own.size(); ++i)
    {
        auto* parameter = first->getParameters()[i];
        const auto value = parameter->getDefaultValue() < 0.5f ? high : low;
        parameter->setValue (value);

        auto* ownParameter = dynamic_cast<juce::RangedAudioParameter*> (own[i]);
        ASSERT_NE (ownParameter, nullptr);
        expected.push_back (ownParameter->convertTo0to1 (ownParameter->convertFrom0to1 (value)));
        ASSERT_GT (std::abs (expected.back() - own[i]->getDefaultValue()), tolerance) << own[i]->getName (64);
    }

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    second->setStateInformation (state.getData(), (int) state.getSize());

    const auto& restored = second->getParameters();
    ASSERT_EQ (restored.size(), own.size());
    for (int i = 0; i < restored.size(); ++i)
        EXPECT_NEAR (restored[i]->getValue(), expected[(size_t) i], tolerance) << own[i]->getName (64);
}

// A NaN sent to every parameter, through the controller (the message thread) or inside a block (the
// audio path), leaves each where it was: the audio stays finite, and what the host then saves restores
// the values from before the NaN in a second instance.
TEST_F (Vst3HostTest, ANaNFromTheHostIsNeitherKeptNorSaved)
{
    const auto allToNaN = [] (juce::AudioPluginInstance& instance)
    {
        for (auto* parameter : instance.getParameters())
            parameter->setValue (std::numeric_limits<float>::quiet_NaN());
    };
    const auto insideABlock = [&] (juce::AudioPluginInstance& instance)
    {
        // Off the message thread the framework's host queues the values for the next block.
        std::thread sender ([&] { allToNaN (instance); });
        sender.join();
        play (instance, std::vector<double> (blockSize, 0.1));
    };

    for (const auto& [path, sendNaN] : { std::pair<const char*, std::function<void (juce::AudioPluginInstance&)>> {
                                             "through the controller", allToNaN },
             { "inside a block", insideABlock } })
    {
        SCOPED_TRACE (path);
        const auto first = createInstance();
        const auto second = createInstance();
        ASSERT_NE (first, nullptr);
        ASSERT_NE (second, nullptr);
        first->prepareToPlay (sampleRate, blockSize);

        const auto& own = reference.getParameters();
        std::vector<float> expected;
        for (int i = 0; i < own.size(); ++i)
        {
            auto* ownParameter = dynamic_cast<juce::RangedAudioParameter*> (own[i]);
            ASSERT_NE (ownParameter, nullptr);
            const auto value = ownParameter->getDefaultValue() < 0.5f ? 0.75f : 0.25f;
            first->getParameters()[i]->setValue (value);
            expected.push_back (ownParameter->convertTo0to1 (ownParameter->convertFrom0to1 (value)));
        }
        play (*first, std::vector<double> (blockSize, 0.1));

        sendNaN (*first);
        const auto output = play (*first, test::signals::sine (sampleRate, 1000.0, 0.1, 0.5));
        first->releaseResources();
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < output.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (output.getSample (c, i))) << "sample " << i;

        juce::MemoryBlock state;
        first->getStateInformation (state);
        second->setStateInformation (state.getData(), (int) state.getSize());

        const auto& restored = second->getParameters();
        ASSERT_EQ (restored.size(), own.size());
        for (int i = 0; i < restored.size(); ++i)
        {
            if (dynamic_cast<juce::RangedAudioParameter*> (own[i])->getParameterID() == "gainOut")
                continue; // the processor's own read-out, written every block
            EXPECT_NEAR (restored[i]->getValue(), expected[(size_t) i], 1.0e-6f) << own[i]->getName (64);
        }
    }
}
} // namespace qln
