#include "processor/QlnProcessor.h"

#include "engine/GainMath.h"
#include "engine/RelaxedAtomics.h"
#include "processor/ParameterLayout.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace qln
{
namespace
{
constexpr const char* productName = "norvo Quillon";
constexpr const char* programName = "Default";
constexpr double defaultSampleRate = 44100.0;
constexpr int timerIntervalMs = 50;
constexpr double tailSeconds = 0.035;        // the longest lookahead (30 ms) and the oversampling filters
constexpr float livePeakThreshold = 1.0e-5f; // a block peaking above this counts as signal without a transport
constexpr double gainOutPeriodSeconds = 0.03;
constexpr float gainOutStepDb = 0.05f;   // smaller moves are not worth a host notification
constexpr const char* stateType = "QLN"; // the parameter state's tree, the state's root

std::atomic<float>* rawValue (const juce::AudioProcessorValueTreeState& state, const char* identifier)
{
    auto* value = state.getRawParameterValue (identifier);
    jassert (value != nullptr); // every identifier is in the layout
    return value;
}

/** Where the block after `numSamples` from `position` starts. In unsigned arithmetic, which wraps where
    the signed sum would overflow: a host may report a position up to the 64-bit limit. */
std::int64_t positionAfter (std::int64_t position, int numSamples) noexcept
{
    return (std::int64_t) ((std::uint64_t) position + (std::uint64_t) numSamples);
}
} // namespace

//==============================================================================
QlnProcessor::QlnProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, stateType, createParameterLayout())
    , presetManager (parameters)
    , previewRenderer (captureBuffer)
    , spectrumRing (std::make_unique<float[]> ((std::size_t) spectrumRingSize))
    , updateManager (sharedUpdateManager())
{
    for (std::size_t i = 0; i < engineFields.size(); ++i)
        rawValues[i] = rawValue (parameters, engineFields[i].name);

    bypassParameter = parameters.getParameter (parameterIds::bypass);
    gainOutParameter = parameters.getParameter (parameterIds::gainOut);
    jassert (bypassParameter != nullptr && gainOutParameter != nullptr);

    engine.setSettings (currentSettings());
    engine.prepare (defaultSampleRate);
    reportLatency (latencyToReport());

    captureBuffer.prepare (defaultSampleRate, CaptureBuffer::maxChannels);

    // Whatever the preset bar applies (a preset, a slot, an undo step) wins over a running glide.
    presetManager.onBeforeValuesApplied = [this] { learn.cancelLearnGlide(); };

    startTimer (timerIntervalMs);
}

QlnProcessor::~QlnProcessor()
{
    stopTimer();
    updateManager.reset(); // the last share stops the update pool here, before the preview thread stops
    presetManager.onBeforeValuesApplied = nullptr;
}

juce::AudioProcessorValueTreeState::ParameterLayout QlnProcessor::createParameterLayout()
{
    return qln::createParameterLayout();
}

//==============================================================================
const juce::String QlnProcessor::getName() const { return productName; }

bool QlnProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    return (in == out && (out == mono || out == stereo)) || (in == mono && out == stereo);
}

void QlnProcessor::prepareToPlay (double sampleRate, int /*maximumBlockSize*/)
{
    // The host's rate is outside input: not above 0, or NaN, means the default. A rate above what the
    // engine runs at is refused: the framework's wrapper gives this call no way to say so, so everything
    // is sized for the default rate and the audio passes through unprocessed until a usable rate comes.
    rateRefused = sampleRate > gainmath::maxSampleRate;
    const auto rate = gainmath::usableRate (sampleRate, defaultSampleRate);

    engine.setSettings (currentSettings());
    engine.prepare (rate);

    const auto inputs = getMainBusNumInputChannels();
    const auto outputs = getMainBusNumOutputChannels();

    // One channel heard on both sides of the output is twice the energy the detectors would measure.
    const auto factor = inputs == 1 && outputs == 2 ? 2.0 : 1.0;
    channelFactor.store (factor, std::memory_order_release);
    engine.setChannelWeight (factor);

    captureBuffer.prepare (rate, inputs);
    spectrumSampleRate.store (rate, std::memory_order_release);
    reportLatency (latencyToReport());

    gainOutCounter = 0;
    transportPlaying = false;
    gainOutPeriod = std::max (1, (int) (gainOutPeriodSeconds * rate)); // the rate is at most gainmath::maxSampleRate
}

int QlnProcessor::latencyToReport() const noexcept { return rateRefused ? 0 : engine.latencySamples(); }

void QlnProcessor::reportLatency (int samples) noexcept
{
    setLatencySamples (samples);
    reportedLatency.store (samples, std::memory_order_release);
}

// A host that stops playback this way sends no silence: nothing would end the live state otherwise.
void QlnProcessor::releaseResources() { signalPresent.store (false, std::memory_order_release); }

void QlnProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { processAudio (buffer, false); }
void QlnProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) { processAudio (buffer, false); }
void QlnProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudio (buffer, true);
}
void QlnProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processAudio (buffer, true);
}

template <typename Sample>
void QlnProcessor::processAudio (juce::AudioBuffer<Sample>& buffer, bool forceBypass) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    auto settings = currentSettings();
    if (forceBypass)
        settings.bypass = true;

    engine.setSettings (settings);

    // Reported from here, in the first block that runs with the new delay, so the host's compensation
    // follows a lookahead change at once.
    if (const auto latency = latencyToReport(); latency != getLatencySamples())
        reportLatency (latency);

    readTransport (numSamples);

    // The main buses start at channel 0 of the buffer; a host that hands over fewer channels than the
    // layout says gets only what it handed over touched.
    const auto bufferChannels = buffer.getNumChannels();
    const auto numInputs = std::min ({ getMainBusNumInputChannels(), LevelerEngine::maxChannels, bufferChannels });
    const auto numOutputs = std::min (getMainBusNumOutputChannels(), bufferChannels);
    auto* const* channels = buffer.getArrayOfWritePointers();

    bool live = false;

    if (rateRefused)
    {
        live = false; // nothing of this audio is captured or analysed
    }
    else if (transportKnown)
    {
        live = transportPlaying;
    }
    else
    {
        float peak = 0.0f;

        for (int channel = 0; channel < numInputs; ++channel)
            peak = std::max (peak, (float) buffer.getMagnitude (channel, 0, numSamples));

        live = peak > livePeakThreshold;
    }

    signalPresent.store (live, std::memory_order_release);
    blockCount.fetch_add (1, std::memory_order_release);
    engine.analysisRing().setRecording (live);

    if (numInputs > 0 && numSamples > 0 && ! rateRefused)
    {
        if (live)
        {
            if constexpr (std::is_same_v<Sample, float>)
                captureBuffer.push (channels, numInputs, numSamples);
            else
                captureBuffer.pushDouble (channels, numInputs, numSamples);
        }

        feedSpectrum (channels, numInputs, numSamples);

        if constexpr (std::is_same_v<Sample, float>)
            engine.process (channels, numInputs, numSamples);
        else
            engine.processDouble (channels, numInputs, numSamples);
    }

    // Mono in, stereo out plays the processed mono on both sides; other surplus outputs are silent.
    for (int channel = numInputs; channel < numOutputs; ++channel)
    {
        if (numInputs == 1)
        {
            if (numSamples > 0)
                buffer.copyFrom (channel, 0, buffer, 0, 0, numSamples);
        }
        else
        {
            buffer.clear (channel, 0, numSamples);
        }
    }

    for (int channel = numOutputs; channel < std::min (getTotalNumOutputChannels(), bufferChannels); ++channel)
        buffer.clear (channel, 0, numSamples);

    updateGainOut (numSamples);
}

template <typename Sample>
void QlnProcessor::feedSpectrum (const Sample* const* channels, int numChannels, int numSamples) noexcept
{
    constexpr auto mask = (std::uint64_t) spectrumRingSize - 1;
    const auto base = spectrumWriteCount.load (std::memory_order_relaxed); // this thread is the only writer
    const auto scale = 1.0f / (float) numChannels;

    // A block longer than the ring keeps only its newest part.
    for (int i = std::max (0, numSamples - spectrumRingSize); i < numSamples; ++i)
    {
        float sum = 0.0f;

        for (int channel = 0; channel < numChannels; ++channel)
            sum += (float) channels[channel][i];

        storeRelaxed (spectrumRing[(std::size_t) ((base + (std::uint64_t) i) & mask)], sum * scale);
    }

    spectrumWriteCount.store (base + (std::uint64_t) numSamples, std::memory_order_release);
}

float QlnProcessor::getSpectrumSample (std::uint64_t n) const noexcept
{
    constexpr auto mask = (std::uint64_t) spectrumRingSize - 1;
    return loadRelaxed (spectrumRing[(std::size_t) (n & mask)]);
}

void QlnProcessor::readTransport (int numSamples) noexcept
{
    transportKnown = false;

    auto* head = getPlayHead();

    if (head == nullptr)
        return;

    const auto position = head->getPosition();

    if (! position.hasValue())
        return;

    transportKnown = true;
    const auto playing = position->getIsPlaying();

    // A program without a transport is always playing: the framework's standalone player reports a
    // position that says "not playing" while its time runs on with every block. The live test then
    // goes by the input, as without a play head.
    if (stoppedClockRunsOn (playing ? juce::Optional<std::int64_t>() : position->getTimeInSamples(), numSamples))
        transportKnown = false;

    if (const auto timeInSamples = position->getTimeInSamples())
    {
        // Playback that starts, or jumps (a loop, a locate), begins a new phrase rather than
        // continuing the one before the jump.
        if (playing && (! transportPlaying || *timeInSamples != expectedPosition))
            engine.restartPhrase();

        expectedPosition = positionAfter (*timeInSamples, numSamples);
    }

    transportPlaying = playing;
}

bool QlnProcessor::stoppedClockRunsOn (juce::Optional<std::int64_t> time, int numSamples) noexcept
{
    const auto runsOn = time.hasValue() && stoppedClockKnown && *time == stoppedClockNext;

    // A block of no samples proves nothing: a stopped time stands still across it too.
    stoppedClockKnown = time.hasValue() && numSamples > 0;

    if (stoppedClockKnown)
        stoppedClockNext = positionAfter (*time, numSamples);

    return runsOn;
}

void QlnProcessor::updateGainOut (int numSamples) noexcept
{
    gainOutCounter += numSamples;

    if (gainOutCounter < gainOutPeriod)
        return;

    gainOutCounter = 0;

    auto gainDb = engine.settings().bypass || rateRefused ? 0.0f : EngineMeters::loadFrom (engine.meters()).gainDb;
    if (! std::isfinite (gainDb))
        gainDb = 0.0f;

    // A loaded state put its own value into the read-out: send the running gain even if it did not move.
    const auto resend = gainOutResendRequested.exchange (false, std::memory_order_acquire);

    if (! resend && std::abs (gainDb - gainOutLastSent) < gainOutStepDb)
        return;

    gainOutLastSent = gainDb;
    gainOutParameter->setValueNotifyingHost (gainOutParameter->convertTo0to1 (gainDb)); // clamped to its range
}

EngineSettings QlnProcessor::currentSettings() const noexcept
{
    EngineSettings settings;

    for (std::size_t i = 0; i < engineFields.size(); ++i)
        engineFields[i].setFromParameter (settings, rawValues[i]->load (std::memory_order_relaxed));

    return settings;
}

//==============================================================================
bool QlnProcessor::supportsDoublePrecisionProcessing() const { return true; }
double QlnProcessor::getTailLengthSeconds() const { return tailSeconds; }
bool QlnProcessor::acceptsMidi() const { return false; }
bool QlnProcessor::producesMidi() const { return false; }
bool QlnProcessor::supportsMPE() const { return false; }
bool QlnProcessor::isMidiEffect() const { return false; }
void QlnProcessor::reset() { engine.reset(); }
juce::AudioProcessorParameter* QlnProcessor::getBypassParameter() const { return bypassParameter; }

// createEditor is defined with the editor (editor/CreateEditor.cpp).
bool QlnProcessor::hasEditor() const { return true; }

int QlnProcessor::getNumPrograms() { return 1; }
int QlnProcessor::getCurrentProgram() { return 0; }
void QlnProcessor::setCurrentProgram (int) {}
const juce::String QlnProcessor::getProgramName (int) { return programName; }
void QlnProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void QlnProcessor::timerCallback() { timerTick (clockSeconds()); }

double QlnProcessor::clockSeconds() noexcept
{
    constexpr double millisecondsPerSecond = 1000.0;
    return juce::Time::getMillisecondCounterHiRes() / millisecondsPerSecond;
}

void QlnProcessor::timerTick (double nowSeconds)
{
    watchForBlocks (nowSeconds);
    presetManager.captureUndoStep (nowSeconds);
    learn.tick (nowSeconds);
}

void QlnProcessor::watchForBlocks (double nowSeconds) noexcept
{
    const auto count = blockCount.load (std::memory_order_acquire);

    if (count != blockCountSeen || blockCountSeenTime < 0.0)
    {
        blockCountSeen = count;
        blockCountSeenTime = nowSeconds;
        return;
    }

    // A block that arrives between the load above and this store sets the flag again with the next one:
    // at worst one block reads as not live.
    if (nowSeconds - blockCountSeenTime >= noBlocksSeconds)
        signalPresent.store (false, std::memory_order_release);
}

//==============================================================================
void QlnProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    const auto presets = presetManager.getStateData(); // one consistent picture, under its own lock

    StateExtras extras;
    extras.meterMode = meterMode.load();
    extras.editorScale = editorScale.load();
    extras.presetName = presets.name;
    extras.abSlot = presets.abSlot;
    extras.slots = presets.slots;

    // copyState takes the parameter state's lock and writes the current values into the tree first.
    writePluginState (parameters.copyState(), extras, destination);
}

void QlnProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto loaded = readPluginState (data, sizeInBytes, stateSchema);

    if (! loaded.has_value())
        return;

    // From here on the state is taken: a running glide must not overwrite it.
    learn.stateLoaded();

    parameters.replaceState (loaded->tree);
    meterMode.exchange (loaded->meterMode);
    editorScale.exchange (loaded->editorScale);
    presetManager.restoreState (loaded->presetName, loaded->abSlot, loaded->slots);

    // The state also replaced the read-out's value; the audio thread's next check sends the running gain.
    gainOutResendRequested.store (true, std::memory_order_release);
}
} // namespace qln
