#pragma once

#include "engine/CaptureBuffer.h"
#include "engine/EngineSettings.h"
#include "engine/LearnData.h"
#include "engine/LevelerEngine.h"
#include "engine/PreviewRenderer.h"
#include "processor/PresetManager.h"
#include "update/UpdateManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qln
{
/** The host-facing audio processor: the framework's standalone wrapper creates one, the VST3 wrapper one
    per plug-in instance. It owns the parameters, the leveler engine, the preset manager (with the undo
    history), the capture buffer with its preview renderer, the spectrum ring the editor's analyser reads
    and the LEARN state.

    On the audio thread each host block becomes one engine call: a settings snapshot before it, the live
    test, the capture and spectrum feeds around it, and the "gainOut" read-out after it. A 50 ms timer on
    the message thread records undo steps and drives LEARN (collection, analysis and the 1.2 s glide).

    Threads:
    - audio thread: processBlock / processBlockBypassed. Nothing there allocates or waits: the only lock is
      one try of the capture buffer's spin lock. A latency change and a "gainOut" write go through the
      framework (setLatencySamples, setValueNotifyingHost), which takes its own locks.
    - message thread: construction, destruction, the timer, the LEARN calls, the editor's reads.
    - any thread the host uses: prepareToPlay (never overlapping processing), getStateInformation and
      setStateInformation. The preset manager's data is guarded by its own lock for them; a state load
      from another thread posts the cancelling of a running LEARN glide to the message thread.
    Values the audio thread writes and other threads read (signal present, spectrum count and rate, the
    channel factor, the engine's meters and analysis ring) are atomics; a write count is published with
    release after the data behind it. */
class QlnProcessor : public juce::AudioProcessor, public juce::Timer
{
public:
    /** LEARN's states: what the timer does with it on each tick. */
    enum LearnState
    {
        learnIdle = 0,
        learnListening = 1, // collecting analysis frames while the processor is live
        learnGliding = 2    // moving Target, Floor and Range to the learned values
    };

    /** One parameter moved by the LEARN glide: plain values, from where it stood to the learned value. */
    struct LearnGlide
    {
        juce::RangedAudioParameter* parameter = nullptr;
        float from = 0.0f;
        float to = 0.0f;
    };

    static constexpr int spectrumRingSize = 32768; // a power of two: sample n lives at n AND (size - 1)
    static constexpr double timerIntervalSeconds = 0.05;
    static constexpr double undoSettleSeconds = 0.3; // how long changed values must stand to become a step
    static constexpr double learnGoalSeconds = 30.0; // of collected (played) audio
    static constexpr double glideSeconds = 1.2;
    static constexpr int learnReserveEntries = 40000; // above 30 s of 1 ms steps, so collecting never reallocates

    /** Builds everything (buses, parameters, engine, presets, capture, preview thread), hands a first
        settings snapshot to the engine prepared at 44100 Hz, reports its latency and starts the 50 ms
        timer. Message thread. */
    QlnProcessor();

    /** Stops the timer first, then the members go in reverse order (the preview thread is stopped with
        a 3000 ms limit before the capture buffer it reads). */
    ~QlnProcessor() override;

    /** The 23 parameters in the order hosts see them. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    // The framework's processor interface.

    const juce::String getName() const override;

    /** Accepts equal mono or stereo layouts, and mono in with stereo out; nothing else. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Prepares engine and capture buffer for the rate (allocates; takes the capture lock blocking),
        weights the detectors for mono into stereo, and reports the latency. The block size is unused.
        Called by the wrapper, never overlapping processing. */
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;

    /** [audio thread] One host block through the engine; MIDI is ignored. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    /** [audio thread] The same path with bypass forced: the engine's own bypass (with its latency), not
        silence. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    bool supportsDoublePrecisionProcessing() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool supportsMPE() const override;
    bool isMidiEffect() const override;

    /** Clears the engine's signal state; nothing else. */
    void reset() override;

    /** The "bypass" parameter: the host's bypass switch is that parameter, so the wrappers add none. */
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    /** The state block: the framework's binary XML ("VC2!", length, UTF-8 XML, zero byte) with root "QLN",
        one "PARAM" per parameter (plain values), the attributes "stateVersion", "pluginVersion",
        "meterMode", "editorScale", "presetName", "abSlot" and an "AB" element with the two slots. Any
        thread the host calls from. */
    void getStateInformation (juce::MemoryBlock& destination) override;

    /** Loads a state block. Unreadable data (short, wrong magic, bad length, not XML, nested deeper than
        any state, another root) changes nothing. Missing parameters load their defaults, missing
        attributes the defaults, numbers are clamped; a slot whose values are not all finite numbers in
        0..1, or that has no value or more values than there are managed parameters, keeps what it held;
        a shorter slot is padded with defaults. The undo history restarts at the loaded values, "gainOut"
        is sent again at the next check, and a running LEARN glide is cancelled (posted to the message
        thread when called from another thread). */
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    /** The engine's settings from the raw parameter values. Any thread; only reads. */
    EngineSettings currentSettings() const noexcept;

    /** [message thread] One timer tick at `nowSeconds` on clockSeconds()'s clock: the undo capture,
        then LEARN. timerCallback passes the real clock; tests pass their own times. */
    void timerTick (double nowSeconds);

    /** The clock of the timer, the LEARN key and the editor's frames: the framework's high-resolution
        millisecond counter, in seconds. */
    static double clockSeconds() noexcept;

    /** [message thread] Starts listening when LEARN is idle (else nothing): empty collection with room
        reserved, only analysis frames from now on count. */
    void startLearn();

    /** [message thread] Ends listening at `nowSeconds`: analyses what was collected, keeps the message and,
        when the analysis succeeded, starts the glide of Target, Floor and Range (one gesture each). Does
        nothing unless LEARN is listening. */
    void finishLearn (double nowSeconds);

    /** [message thread] Stops a running LEARN glide where it stands and ends its gestures. Called before
        a preset, a slot or an undo step is applied and when a state is loaded, so the glide never
        overwrites what was just loaded. */
    void cancelLearnGlide();

    //==============================================================================
    // Read by the editor (message thread).

    int getLearnState() const noexcept { return learnState; }
    const LearnData& getLearnData() const noexcept { return learnData; }
    double getLearnVoicedSeconds() const noexcept { return learnVoicedSeconds; }
    double getLastLearnTime() const noexcept { return lastLearnTime; }
    const juce::String& getLearnMessage() const noexcept { return learnMessage; }
    const std::vector<LearnGlide>& getLearnGlide() const noexcept { return glide; }

    /** [any thread] The live test of the last block: the transport plays, or (without a transport
        position) the input peaked above 1e-5. */
    bool isSignalPresent() const noexcept { return signalPresent.load (std::memory_order_acquire); }

    /** [any thread] 2 for a mono input feeding a stereo output, else 1 (the detectors' channel weight). */
    double getChannelFactor() const noexcept { return channelFactor.load (std::memory_order_acquire); }

    /** [any thread] Samples ever written into the spectrum ring (acquire: the samples below it are there). */
    std::uint64_t getSpectrumWriteCount() const noexcept { return spectrumWriteCount.load (std::memory_order_acquire); }

    /** [any thread] Sample rate of the ring's samples, Hz. */
    double getSpectrumSampleRate() const noexcept { return spectrumSampleRate.load (std::memory_order_acquire); }

    /** [any thread] The ring's sample number n (stored at n AND (spectrumRingSize - 1)); the audio thread
        may overwrite old ones while they are read, which costs a frame of the display, never a torn value. */
    float getSpectrumSample (std::uint64_t n) const noexcept;

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;
    LevelerEngine engine;
    PresetManager presetManager;
    CaptureBuffer captureBuffer;
    PreviewRenderer previewRenderer;

    /** VU meter source: 0 input, 1 gain, 2 output. Written by the editor and by a state load. */
    std::atomic<int> meterMode { 1 };
    /** The editor's scale, 0.75..2, kept for the next editor and the state. */
    std::atomic<float> editorScale { 1.0f };

private:
    void timerCallback() override;

    template <typename Sample>
    void processAudio (juce::AudioBuffer<Sample>& buffer, bool forceBypass) noexcept;

    /** [audio thread] Reads the host's transport; a start or a jump of playback restarts the phrase. */
    void readTransport (int numSamples) noexcept;

    /** [audio thread] Every 30 ms of audio, writes the engine's gain into "gainOut" when it moved by
        0.05 dB or more (0 dB while bypassed), or when a state load asked for it to be sent again. */
    void updateGainOut (int numSamples) noexcept;

    template <typename Sample>
    void feedSpectrum (const Sample* const* channels, int numChannels, int numSamples) noexcept;

    void captureUndoStep (double nowSeconds);
    void collectLearnFrames (double nowSeconds);
    void advanceGlide (double nowSeconds);
    bool stateLoadedDuringGlide() const noexcept;

    /** The normalised value list of an "AB" "Slot", or nothing when the slot must keep what it held. */
    std::optional<ValueList> readSlot (const juce::String& text) const;

    /** Runs the posted glide cancel of a state load on the message thread. */
    struct GlideCancelMessage : public juce::AsyncUpdater
    {
        explicit GlideCancelMessage (QlnProcessor& ownerToUse)
            : owner (ownerToUse)
        {
        }
        void handleAsyncUpdate() override; // a pending one is dropped when this goes, before the owner
        QlnProcessor& owner;
    };

    /** The framework's atomic plain values of the 22 parameters except "gainOut". Never null. */
    struct RawValues
    {
        std::atomic<float>* target = nullptr;
        std::atomic<float>* range = nullptr;
        std::atomic<float>* speed = nullptr;
        std::atomic<float>* floor = nullptr;
        std::atomic<float>* tight = nullptr;
        std::atomic<float>* mode = nullptr;
        std::atomic<float>* compThreshold = nullptr;
        std::atomic<float>* compTargetGR = nullptr;
        std::atomic<float>* latency = nullptr;
        std::atomic<float>* lookahead = nullptr;
        std::atomic<float>* deEss = nullptr;
        std::atomic<float>* character = nullptr;
        std::atomic<float>* characterType = nullptr;
        std::atomic<float>* input = nullptr;
        std::atomic<float>* output = nullptr;
        std::atomic<float>* mix = nullptr;
        std::atomic<float>* bypass = nullptr;
        std::atomic<float>* delta = nullptr;
        std::atomic<float>* zone = nullptr;
        std::atomic<float>* zoneLow = nullptr;
        std::atomic<float>* zoneHigh = nullptr;
        std::atomic<float>* zoneAmount = nullptr;
    };

    // Spectrum ring: the mono mix of the input, written by the audio thread only.
    std::unique_ptr<float[]> spectrumRing;
    std::atomic<std::uint64_t> spectrumWriteCount { 0 };
    std::atomic<double> spectrumSampleRate { 44100.0 };

public:
    /** [message thread] This processor's share of the process-wide update client (sharedUpdateManager):
        the editor listens to it and starts its quiet check. Released in the destructor before the preview
        thread stops; the last processor to go destroys the manager. */
    std::shared_ptr<UpdateManager> updateManager;

private:

    RawValues raw;
    juce::RangedAudioParameter* bypassParameter = nullptr;
    juce::RangedAudioParameter* gainOutParameter = nullptr;

    // Audio thread (and prepareToPlay, which never overlaps it).
    int gainOutCounter = 0;       // samples since the last read-out check
    int gainOutPeriod = 1323;     // samples between checks: 30 ms
    float gainOutLastSent = 0.0f; // dB
    bool transportPlaying = false;
    bool transportKnown = false;
    std::int64_t expectedPosition = 0; // where the next block starts if playback runs on, samples

    std::atomic<bool> gainOutResendRequested { false }; // a state load replaced the read-out's value
    std::atomic<double> channelFactor { 1.0 };
    std::atomic<bool> signalPresent { false };

    // LEARN, message thread only.
    LearnData learnData;
    int learnState = learnIdle;
    std::uint64_t learnReadPosition = 0; // number of the next analysis frame to collect
    double learnVoicedSeconds = 0.0;
    double lastLearnTime = -100.0; // of the last finishLearn, s: long ago, so no report shows
    juce::String learnMessage;
    std::vector<LearnGlide> glide;
    double glideStart = 0.0;

    // State loads counted, so a glide can tell that one happened since it started, even on another thread.
    std::atomic<std::uint32_t> stateLoadCount { 0 };
    std::uint32_t stateLoadsAtGlideStart = 0;
    GlideCancelMessage glideCancelMessage { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QlnProcessor)
};
} // namespace qln
