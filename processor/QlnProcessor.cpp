#include "processor/QlnProcessor.h"

#include "engine/ScopeData.h"
#include "processor/ParameterLayout.h"

#include "qln/ProductVersion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace qln
{
namespace
{
constexpr const char* productName = "norvo Quillon";
constexpr double defaultSampleRate = 44100.0;
constexpr int timerIntervalMs = 50;
constexpr double tailSeconds = 0.035;        // the longest lookahead (30 ms) and the oversampling filters
constexpr float livePeakThreshold = 1.0e-5f; // a block peaking above this counts as signal without a transport
constexpr double gainOutPeriodSeconds = 0.03;
constexpr float gainOutStepDb = 0.05f;              // smaller moves are not worth a host notification
constexpr float gainOutLimitDb = 18.0f;             // the read-out's range, ±
constexpr double restartPhrasePauseSeconds = 1.0e9; // "no voice for ever": the next voice starts a phrase
constexpr double percent = 100.0;
constexpr float choiceThreshold = 0.5f; // choice indices 0/1 as flags

constexpr double noiseQuantile = 0.05;      // LEARN's noise estimate: the 5 % point of the levels
constexpr float voicedAboveNoiseDb = 15.0f; // a step this far above the noise counts as voice

/** The state block's format. Stored in hosts' projects, so these never change. */
namespace stateFormat
{
constexpr const char* rootType = "QLN";
constexpr const char* paramType = "PARAM"; // the framework's parameter element
constexpr const char* idAttribute = "id";
constexpr const char* valueAttribute = "value";
constexpr const char* stateVersion = "stateVersion";
constexpr const char* pluginVersion = "pluginVersion";
constexpr const char* meterMode = "meterMode";
constexpr const char* editorScale = "editorScale";
constexpr const char* presetName = "presetName";
constexpr const char* abSlot = "abSlot";
constexpr const char* abElement = "AB";
constexpr const char* slotElement = "Slot";
constexpr const char* slotValues = "v";
constexpr int currentStateVersion = 2;
constexpr int slotDecimals = 6;
constexpr int defaultMeterMode = 1;
constexpr int maxMeterMode = 2;
constexpr double defaultEditorScale = 1.0;
constexpr double minEditorScale = 0.75, maxEditorScale = 2.0;
constexpr const char* defaultPresetName = "Default";

constexpr int headerBytes = 8; // magic and length before the XML text

/** The framework's XML reader descends once per nesting level on the calling thread's stack, a few
    hundred bytes a level: a thousand levels already overflow a 256 KiB host thread. A state holds a
    few dozen tags (about 30 now, one more per parameter a later version adds) and every tag starts
    with "<", so a text with more "<" than this is no state, and no nesting it allows can exhaust a
    stack. */
constexpr int maxTagOpenings = 256;
} // namespace stateFormat

std::atomic<float>* rawValue (const juce::AudioProcessorValueTreeState& state, const char* identifier)
{
    auto* value = state.getRawParameterValue (identifier);
    jassert (value != nullptr); // every identifier is in the layout
    return value;
}

/** Reads a number as the state stores it (attributes are text): text that is no number reads as 0, a
    missing attribute as `fallback`. Never NaN. */
double readNumber (const juce::var& value, double fallback)
{
    if (value.isVoid())
        return fallback;

    const auto number = (double) value;
    return std::isnan (number) ? 0.0 : number;
}

/** The text part of a state block, as far as the block holds it (empty when there is no header). */
std::pair<const char*, std::size_t> xmlTextOf (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= stateFormat::headerBytes)
        return { nullptr, 0 };

    const auto* bytes = static_cast<const unsigned char*> (data);
    const auto length = (std::uint32_t) bytes[4] | ((std::uint32_t) bytes[5] << 8) | ((std::uint32_t) bytes[6] << 16)
                        | ((std::uint32_t) bytes[7] << 24);
    const auto available = (std::size_t) (sizeInBytes - stateFormat::headerBytes);
    return { reinterpret_cast<const char*> (bytes + stateFormat::headerBytes),
        std::min ((std::size_t) length, available) };
}

/** Text the framework's reader must not be given: more tags than any state, or bytes that are not UTF-8
    (its string code trusts the encoding and can step past the end of a text that breaks it). */
bool isUnsafeText (const void* data, int sizeInBytes)
{
    const auto [text, length] = xmlTextOf (data, sizeInBytes);

    if (text == nullptr)
        return false; // too short to be read at all; the framework refuses it

    return std::count (text, text + length, '<') > stateFormat::maxTagOpenings
           || ! juce::CharPointer_UTF8::isValidString (text, (int) length);
}

/** The "PARAM" child for `identifier`, invalid when the tree has none. */
juce::ValueTree findParamChild (const juce::ValueTree& root, const juce::String& identifier)
{
    for (const auto& child : root)
        if (child.hasType (stateFormat::paramType) && child[stateFormat::idAttribute].toString() == identifier)
            return child;

    return {};
}

juce::String slotText (const ValueList& values)
{
    juce::StringArray texts;

    for (const auto value : values)
        texts.add (juce::String (value, stateFormat::slotDecimals));

    return texts.joinIntoString (",");
}
} // namespace

//==============================================================================
QlnProcessor::QlnProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, stateFormat::rootType, createParameterLayout())
    , presetManager (parameters)
    , previewRenderer (captureBuffer)
    , spectrumRing (std::make_unique<float[]> ((std::size_t) spectrumRingSize))
    , updateManager (sharedUpdateManager())
{
    raw.target = rawValue (parameters, parameterIds::target);
    raw.range = rawValue (parameters, parameterIds::range);
    raw.speed = rawValue (parameters, parameterIds::speed);
    raw.floor = rawValue (parameters, parameterIds::floor);
    raw.tight = rawValue (parameters, parameterIds::tight);
    raw.mode = rawValue (parameters, parameterIds::mode);
    raw.compThreshold = rawValue (parameters, parameterIds::compThreshold);
    raw.compTargetGR = rawValue (parameters, parameterIds::compTargetGR);
    raw.latency = rawValue (parameters, parameterIds::latency);
    raw.lookahead = rawValue (parameters, parameterIds::lookahead);
    raw.deEss = rawValue (parameters, parameterIds::deEss);
    raw.character = rawValue (parameters, parameterIds::character);
    raw.characterType = rawValue (parameters, parameterIds::characterType);
    raw.input = rawValue (parameters, parameterIds::input);
    raw.output = rawValue (parameters, parameterIds::output);
    raw.mix = rawValue (parameters, parameterIds::mix);
    raw.bypass = rawValue (parameters, parameterIds::bypass);
    raw.delta = rawValue (parameters, parameterIds::delta);
    raw.zone = rawValue (parameters, parameterIds::zone);
    raw.zoneLow = rawValue (parameters, parameterIds::zoneLow);
    raw.zoneHigh = rawValue (parameters, parameterIds::zoneHigh);
    raw.zoneAmount = rawValue (parameters, parameterIds::zoneAmount);

    bypassParameter = parameters.getParameter (parameterIds::bypass);
    gainOutParameter = parameters.getParameter (parameterIds::gainOut);
    jassert (bypassParameter != nullptr && gainOutParameter != nullptr);

    engine.setSettings (currentSettings());
    engine.prepare (defaultSampleRate);
    setLatencySamples (engine.latencySamples());

    captureBuffer.prepare (defaultSampleRate, CaptureBuffer::maxChannels);

    // Whatever the preset bar applies (a preset, a slot, an undo step) wins over a running glide.
    presetManager.onBeforeValuesApplied = [this] { cancelLearnGlide(); };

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
    // The host's rate is outside input: anything but a positive finite number means the default.
    const auto rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : defaultSampleRate;

    engine.setSettings (currentSettings());
    engine.prepare (rate);

    const auto inputs = getMainBusNumInputChannels();
    const auto outputs = getMainBusNumOutputChannels();

    // One channel heard on both sides of the output is twice the energy the detectors would measure.
    const auto factor = inputs == 1 && outputs == 2 ? 2.0 : 1.0;
    channelFactor.store (factor, std::memory_order_release);
    engine.inputDetector().setChannelWeight (factor);
    engine.outputDetector().setChannelWeight (factor);

    captureBuffer.prepare (rate, inputs);
    spectrumSampleRate.store (rate, std::memory_order_release);
    setLatencySamples (engine.latencySamples());

    gainOutCounter = 0;
    transportPlaying = false;
    gainOutPeriod =
        (int) std::clamp (std::trunc (gainOutPeriodSeconds * rate), 1.0, (double) std::numeric_limits<int>::max());
}

void QlnProcessor::releaseResources() {}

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
    if (engine.latencySamples() != getLatencySamples())
        setLatencySamples (engine.latencySamples());

    readTransport (numSamples);

    // The main buses start at channel 0 of the buffer; a host that hands over fewer channels than the
    // layout says gets only what it handed over touched.
    const auto bufferChannels = buffer.getNumChannels();
    const auto numInputs = std::min ({ getMainBusNumInputChannels(), LevelerEngine::maxChannels, bufferChannels });
    const auto numOutputs = std::min (getMainBusNumOutputChannels(), bufferChannels);
    auto* const* channels = buffer.getArrayOfWritePointers();

    bool live = false;

    if (transportKnown)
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
    engine.analysisRing().setRecording (live);

    if (numInputs > 0 && numSamples > 0)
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

        std::atomic_ref<float> (spectrumRing[(std::size_t) ((base + (std::uint64_t) i) & mask)])
            .store (sum * scale, std::memory_order_relaxed);
    }

    spectrumWriteCount.store (base + (std::uint64_t) numSamples, std::memory_order_release);
}

float QlnProcessor::getSpectrumSample (std::uint64_t n) const noexcept
{
    constexpr auto mask = (std::uint64_t) spectrumRingSize - 1;
    return std::atomic_ref<float> (spectrumRing[(std::size_t) (n & mask)]).load (std::memory_order_relaxed);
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

    if (const auto timeInSamples = position->getTimeInSamples())
    {
        // Playback that starts, or jumps (a loop, a locate), begins a new phrase rather than
        // continuing the one before the jump.
        if (playing && (! transportPlaying || *timeInSamples != expectedPosition))
            engine.inputDetector().setPauseSeconds (restartPhrasePauseSeconds);

        expectedPosition = *timeInSamples + numSamples;
    }

    transportPlaying = playing;
}

void QlnProcessor::updateGainOut (int numSamples) noexcept
{
    gainOutCounter += numSamples;

    if (gainOutCounter < gainOutPeriod)
        return;

    gainOutCounter = 0;

    auto gainDb = engine.settings().bypass ? 0.0f : EngineMeters::loadFrom (engine.meters()).gainDb;
    if (! std::isfinite (gainDb))
        gainDb = 0.0f;

    // A loaded state put its own value into the read-out: send the running gain even if it did not move.
    const auto resend = gainOutResendRequested.exchange (false, std::memory_order_acquire);

    if (! resend && std::abs (gainDb - gainOutLastSent) < gainOutStepDb)
        return;

    gainOutLastSent = gainDb;
    gainOutParameter->setValueNotifyingHost (
        gainOutParameter->convertTo0to1 (juce::jlimit (-gainOutLimitDb, gainOutLimitDb, gainDb)));
}

EngineSettings QlnProcessor::currentSettings() const noexcept
{
    const auto value = [] (const std::atomic<float>* parameter)
    { return (double) parameter->load (std::memory_order_relaxed); };
    const auto flag = [] (const std::atomic<float>* parameter)
    { return parameter->load (std::memory_order_relaxed) >= choiceThreshold; };

    EngineSettings s;
    s.target = value (raw.target);
    s.range = value (raw.range);
    s.speed = value (raw.speed) / percent;
    s.floor = value (raw.floor);
    s.tight = value (raw.tight) / percent;
    s.mode = flag (raw.mode);
    s.compThreshold = value (raw.compThreshold);
    s.compTargetGR = value (raw.compTargetGR);
    s.latency = flag (raw.latency);
    s.lookahead = value (raw.lookahead);
    s.deEss = value (raw.deEss) / percent;
    s.character = value (raw.character) / percent;
    s.characterType = juce::roundToInt (raw.characterType->load (std::memory_order_relaxed));
    s.zone = flag (raw.zone);
    s.zoneLow = value (raw.zoneLow);
    s.zoneHigh = value (raw.zoneHigh);
    s.zoneAmount = value (raw.zoneAmount) / percent;
    s.input = value (raw.input);
    s.output = value (raw.output);
    s.mix = value (raw.mix) / percent;
    s.bypass = flag (raw.bypass);
    s.delta = flag (raw.delta);
    return s;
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

// The faceplate comes later; until then hosts show the framework's editor of the parameters.
juce::AudioProcessorEditor* QlnProcessor::createEditor() { return new juce::GenericAudioProcessorEditor (*this); }
bool QlnProcessor::hasEditor() const { return true; }

int QlnProcessor::getNumPrograms() { return 1; }
int QlnProcessor::getCurrentProgram() { return 0; }
void QlnProcessor::setCurrentProgram (int) {}
const juce::String QlnProcessor::getProgramName (int) { return stateFormat::defaultPresetName; }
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
    captureUndoStep (nowSeconds);

    if (learnState == learnListening)
        collectLearnFrames (nowSeconds);
    else if (learnState == learnGliding)
        advanceGlide (nowSeconds);
}

void QlnProcessor::captureUndoStep (double nowSeconds)
{
    presetManager.changeUndoHistory (
        [&] (PresetManager::UndoHistory& undo)
        {
            const auto current = presetManager.captureValues();

            if (undo.history.empty())
            {
                undo.history = { current };
                undo.historyIndex = 0;
                undo.pendingValues = current;
                undo.pendingTime = -1.0;
                return;
            }

            // The preset bar moves the index; never let a stray one reach outside the history.
            undo.historyIndex = juce::jlimit (0, (int) undo.history.size() - 1, undo.historyIndex);

            // A change that came back to the recorded values cancels itself.
            if (PresetManager::valuesMatch (current, undo.history[(std::size_t) undo.historyIndex]))
            {
                undo.pendingTime = -1.0;
                return;
            }

            // Every further movement restarts the wait, so a knob turned for a while becomes one step.
            if (undo.pendingTime < 0.0 || ! PresetManager::valuesMatch (current, undo.pendingValues))
            {
                undo.pendingValues = current;
                undo.pendingTime = nowSeconds;
                return;
            }

            if (nowSeconds - undo.pendingTime < undoSettleSeconds)
                return;

            undo.history.erase (undo.history.begin() + undo.historyIndex + 1, undo.history.end()); // redo is lost
            undo.history.push_back (current);

            if ((int) undo.history.size() > PresetManager::maxHistoryEntries)
                undo.history.erase (undo.history.begin());

            undo.historyIndex = (int) undo.history.size() - 1;
            undo.pendingTime = -1.0;
        });
}

void QlnProcessor::startLearn()
{
    if (learnState != learnIdle)
        return;

    learnData.levels.clear();
    learnData.loudness.clear();
    learnData.levels.reserve ((std::size_t) learnReserveEntries);
    learnData.loudness.reserve ((std::size_t) learnReserveEntries);
    learnData.elapsedSeconds = 0.0;
    learnVoicedSeconds = 0.0;
    learnReadPosition = engine.analysisRing().writeCount(); // only what is played from now on
    learnMessage = {};
    learnState = learnListening;
}

void QlnProcessor::collectLearnFrames (double nowSeconds)
{
    const auto& ring = engine.analysisRing();
    const auto writeCount = ring.writeCount(); // read once, before the frames it covers

    // A timer held up for longer than the ring lasts skips what was overwritten meanwhile.
    if (learnReadPosition + AnalysisRing::capacity < writeCount)
        learnReadPosition = writeCount - AnalysisRing::capacity;

    if (learnReadPosition < writeCount)
    {
        const auto secondsPerStep = engine.inputDetector().blockSize() / std::max (engine.sampleRate(), 1.0);

        for (auto k = learnReadPosition; k < writeCount; ++k)
        {
            const auto frame = ring.frame (k);
            learnData.levels.push_back (frame.inputLevelDb);
            learnData.loudness.push_back (frame.inputBlockLoudness);
            learnData.elapsedSeconds += secondsPerStep;
        }

        learnData.secondsPerStep = secondsPerStep;
        learnReadPosition = writeCount;
    }

    if (learnData.levels.empty())
    {
        learnVoicedSeconds = 0.0;
    }
    else
    {
        const auto noise = quantile (learnData.levels, noiseQuantile);
        const auto voiced = std::count_if (learnData.levels.begin(), learnData.levels.end(),
            [noise] (float level) { return level > noise + voicedAboveNoiseDb; });
        learnVoicedSeconds = learnData.secondsPerStep * (double) voiced;
    }

    if (learnData.elapsedSeconds >= learnGoalSeconds)
        finishLearn (nowSeconds);
}

void QlnProcessor::finishLearn (double nowSeconds)
{
    if (learnState != learnListening)
        return;

    const auto result = learnData.analyse();
    learnMessage = result.message;
    lastLearnTime = nowSeconds;
    learnState = learnIdle;

    if (! result.ok)
        return;

    glide.clear();

    const std::pair<const char*, float> learned[] = { { parameterIds::target, result.target },
        { parameterIds::floor, result.floor }, { parameterIds::range, result.range } };

    for (const auto& [identifier, value] : learned)
    {
        auto* parameter = parameters.getParameter (identifier);

        if (parameter == nullptr || ! std::isfinite (value))
            continue;

        parameter->beginChangeGesture();
        const auto& range = parameter->getNormalisableRange();
        const auto from =
            range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue())));
        glide.push_back ({ parameter, from, value });
    }

    glideStart = nowSeconds;
    stateLoadsAtGlideStart = stateLoadCount.load (std::memory_order_acquire);
    learnState = learnGliding;
}

void QlnProcessor::advanceGlide (double nowSeconds)
{
    const auto elapsed = (nowSeconds - glideStart) / glideSeconds;
    const auto t = std::isfinite (elapsed) ? juce::jlimit (0.0, 1.0, elapsed) : 1.0;
    const auto s = (3.0 - 2.0 * t) * t * t; // smoothstep: starts and ends at rest

    // By index, and checked before every write: a host may load a state from another thread meanwhile,
    // or react to a write by cancelling the glide on this thread.
    for (std::size_t i = 0; i < glide.size(); ++i)
    {
        if (stateLoadedDuringGlide())
        {
            cancelLearnGlide();
            return;
        }

        const auto& entry = glide[i];
        const auto& range = entry.parameter->getNormalisableRange();
        const auto value = (float) (entry.from + (entry.to - entry.from) * s);
        entry.parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
    }

    if (learnState == learnGliding && t >= 1.0)
    {
        auto finished = std::move (glide);
        glide.clear();
        learnState = learnIdle;

        for (const auto& entry : finished)
            entry.parameter->endChangeGesture();
    }
}

void QlnProcessor::cancelLearnGlide()
{
    if (learnState != learnGliding)
        return;

    // Taken out first, so a host reacting to the gesture's end finds no glide left to cancel.
    auto cancelled = std::move (glide);
    glide.clear();
    learnState = learnIdle;

    for (const auto& entry : cancelled)
        entry.parameter->endChangeGesture();
}

bool QlnProcessor::stateLoadedDuringGlide() const noexcept
{
    return stateLoadCount.load (std::memory_order_acquire) != stateLoadsAtGlideStart;
}

void QlnProcessor::GlideCancelMessage::handleAsyncUpdate()
{
    if (owner.learnState == learnGliding && owner.stateLoadedDuringGlide())
        owner.cancelLearnGlide();
}

//==============================================================================
void QlnProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    auto tree = parameters.copyState(); // under the parameter state's lock, with the current values

    juce::String name;
    int activeSlot = 0;
    std::array<ValueList, PresetManager::numSlots> slots;

    {
        // One consistent picture even while the message thread switches slots or loads a preset.
        const juce::ScopedLock sl (presetManager.getLock());
        name = presetManager.getCurrentName();
        activeSlot = presetManager.getAbSlot();

        for (int i = 0; i < PresetManager::numSlots; ++i)
            slots[(std::size_t) i] = presetManager.getSlot (i);
    }

    tree.setProperty (stateFormat::stateVersion, stateFormat::currentStateVersion, nullptr);
    tree.setProperty (stateFormat::pluginVersion, productVersion, nullptr);
    tree.setProperty (stateFormat::meterMode, meterMode.load(), nullptr);
    tree.setProperty (stateFormat::editorScale, (double) editorScale.load(), nullptr);
    tree.setProperty (stateFormat::presetName, name, nullptr);
    tree.setProperty (stateFormat::abSlot, activeSlot, nullptr);

    auto ab = tree.getOrCreateChildWithName (stateFormat::abElement, nullptr);
    ab.removeAllChildren (nullptr);

    for (const auto& slot : slots)
    {
        juce::ValueTree element (stateFormat::slotElement);
        element.setProperty (stateFormat::slotValues, slotText (slot), nullptr);
        ab.appendChild (element, nullptr);
    }

    if (const auto xml = tree.createXml())
        copyXmlToBinary (*xml, destination);
}

std::optional<ValueList> QlnProcessor::readSlot (const juce::String& text) const
{
    const auto& managed = presetManager.getManagedParameters();

    // Counted before splitting, so a hostile list of a million commas is refused without a million strings.
    int numTokens = text.isEmpty() ? 0 : 1;

    for (auto c = text.getCharPointer(); ! c.isEmpty(); ++c)
        if (*c == ',')
            ++numTokens;

    if (numTokens < 1 || numTokens > (int) managed.size())
        return {};

    juce::StringArray tokens;
    tokens.addTokens (text, ",", "");

    ValueList values;
    values.reserve (managed.size());

    for (const auto& token : tokens)
    {
        // Slots hold normalised values; anything else would put an out-of-range value into a
        // parameter the moment the slot is recalled.
        const auto value = token.getDoubleValue();

        if (! std::isfinite (value) || value < 0.0 || value > 1.0)
            return {};

        values.push_back ((float) value);
    }

    for (auto i = values.size(); i < managed.size(); ++i)
        values.push_back (managed[i]->getDefaultValue()); // an older state knew fewer parameters

    return values;
}

void QlnProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || isUnsafeText (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateFormat::rootType))
        return;

    // From here on the state is taken: a running glide must not overwrite it.
    stateLoadCount.fetch_add (1, std::memory_order_acq_rel);

    if (juce::MessageManager::existsAndIsCurrentThread())
        cancelLearnGlide();
    else
        glideCancelMessage.triggerAsyncUpdate();

    // The root keeps the framework's own type whatever letter case the block used.
    juce::ValueTree root (stateFormat::rootType);
    root.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        const auto& identifier = ranged->getParameterID();
        auto child = findParamChild (root, identifier);

        // A parameter the state does not know (an older version) starts at its default, not at
        // whatever the processor held before.
        if (! child.isValid())
        {
            child = juce::ValueTree (stateFormat::paramType);
            child.setProperty (stateFormat::idAttribute, identifier, nullptr);
            child.setProperty (
                stateFormat::valueAttribute, ranged->convertFrom0to1 (ranged->getDefaultValue()), nullptr);
            root.appendChild (child, nullptr);
        }
    }

    // Values are clamped into their ranges here, and text that is no number reads as 0: the framework
    // would pass NaN on to the parameter, and the frequency ranges cannot snap numbers beyond an int.
    for (auto child : root)
    {
        if (! child.hasType (stateFormat::paramType) || ! child.hasProperty (stateFormat::valueAttribute))
            continue;

        if (auto* ranged = parameters.getParameter (child[stateFormat::idAttribute].toString()))
        {
            const auto& range = ranged->getNormalisableRange();
            const auto value = readNumber (child[stateFormat::valueAttribute], 0.0);
            child.setProperty (
                stateFormat::valueAttribute, juce::jlimit ((double) range.start, (double) range.end, value), nullptr);
        }
    }

    parameters.replaceState (root);

    const auto loadedMeterMode = juce::jlimit (0.0, (double) stateFormat::maxMeterMode,
        readNumber (root[stateFormat::meterMode], stateFormat::defaultMeterMode));
    meterMode.exchange ((int) loadedMeterMode);

    const auto loadedScale = juce::jlimit (stateFormat::minEditorScale, stateFormat::maxEditorScale,
        readNumber (root[stateFormat::editorScale], stateFormat::defaultEditorScale));
    editorScale.exchange ((float) loadedScale);

    const auto loadedName = root.getProperty (stateFormat::presetName, stateFormat::defaultPresetName).toString();
    const auto loadedSlot =
        (int) juce::jlimit (0.0, (double) (PresetManager::numSlots - 1), readNumber (root[stateFormat::abSlot], 0.0));

    std::array<std::optional<ValueList>, PresetManager::numSlots> loadedSlots;
    const auto ab = root.getChildWithName (stateFormat::abElement);

    for (int i = 0; i < PresetManager::numSlots && i < ab.getNumChildren(); ++i)
        loadedSlots[(std::size_t) i] = readSlot (ab.getChild (i)[stateFormat::slotValues].toString());

    {
        const juce::ScopedLock sl (presetManager.getLock());
        presetManager.setCurrentName (loadedName);
        presetManager.setAbSlot (loadedSlot);

        for (int i = 0; i < PresetManager::numSlots; ++i)
            if (const auto& slot = loadedSlots[(std::size_t) i])
                presetManager.setSlot (i, *slot);

        const auto loadedValues = presetManager.captureValues();
        presetManager.setCleanValues (loadedValues);
        presetManager.resetHistory (loadedValues);
    }

    // The state also replaced the read-out's value; the audio thread's next check sends the running gain.
    gainOutResendRequested.store (true, std::memory_order_release);
}
} // namespace qln
