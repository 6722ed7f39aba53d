#pragma once

#include "engine/CaptureBuffer.h"
#include "engine/EngineFields.h"
#include "engine/EngineSettings.h"
#include "engine/LevelerEngine.h"
#include "engine/PreviewRenderer.h"
#include "processor/LearnSession.h"
#include "processor/PluginState.h"
#include "processor/PresetManager.h"
#include "update/UpdateManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace qln
{
/** The host-facing audio processor: the framework's standalone wrapper creates one, the VST3 wrapper one
    per plug-in instance. It owns the parameters, the leveler engine, the preset manager (with the undo
    history), the capture buffer with its preview renderer, the spectrum ring the editor's analyser reads
    and the LEARN session.

    On the audio thread each host block becomes one engine call: a settings snapshot before it, the live
    test, the capture and spectrum feeds around it, and the "gainOut" read-out after it. A 50 ms timer on
    the message thread records undo steps and then drives LEARN.

    Threads:
    - audio thread: processBlock / processBlockBypassed. Nothing there allocates or waits: the only lock is
      one try of the capture buffer's spin lock. A latency change and a "gainOut" write go through the
      framework (setLatencySamples, setValueNotifyingHost), which takes its own locks.
    - message thread: construction, destruction, the timer, LEARN, the editor's reads.
    - any thread the host uses: prepareToPlay (never overlapping processing), getStateInformation and
      setStateInformation, under the parameter state's and the preset manager's own locks.
    Values the audio thread writes and other threads read (signal present, spectrum count and rate, the
    channel factor, the engine's meters and analysis ring) are atomics; a write count is published with
    release after the data behind it. */
class QlnProcessor : public juce::AudioProcessor, public juce::Timer
{
public:
    static constexpr int spectrumRingSize = 32768; // a power of two: sample n lives at n AND (size - 1)
    static constexpr double timerIntervalSeconds = 0.05;
    /** After this long without a block the processor is no longer live, seconds. */
    static constexpr double noBlocksSeconds = 0.5;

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
        A rate not above 0 (or NaN) counts as 44100 Hz. A rate above gainmath::maxSampleRate is refused:
        everything is prepared for 44100 Hz, the latency is 0, and until the next prepareToPlay the
        blocks pass the input through unprocessed (nothing captured, analysed or fed to the spectrum).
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

    /** The faceplate editor. Defined with the editor (editor/CreateEditor.cpp), so every program that
        links this library links the editor library too. */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    /** [any thread] The state block (see PluginState.h). */
    void getStateInformation (juce::MemoryBlock& destination) override;

    /** [any thread] Loads a state block; unreadable data changes nothing. The undo history restarts at
        the loaded values, "gainOut" is sent again at the next check, and a running LEARN glide stops. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    /** [any thread] The engine's settings from the raw parameter values; only reads. */
    EngineSettings currentSettings() const noexcept;

    /** [message thread] One timer tick at `nowSeconds` on clockSeconds()'s clock: the undo capture,
        then LEARN. timerCallback passes the real clock; tests pass their own times. */
    void timerTick (double nowSeconds);

    /** The clock of the timer, the LEARN key and the editor's frames: the framework's high-resolution
        millisecond counter, in seconds. */
    static double clockSeconds() noexcept;

    /** [any thread] The engine, to read: its meters (EngineMeters::loadFrom), its analysis ring (by the
        write count first), its latency and settings. Only the audio thread runs it. */
    const LevelerEngine& getEngine() const noexcept { return engine; }

    /** [any thread] The live test of the last block: the transport plays, or (without a transport) the
        input peaked above 1e-5. False again once no block has come for noBlocksSeconds (the timer sees
        it) and after releaseResources: many hosts stop calling instead of sending silence. */
    bool isSignalPresent() const noexcept { return signalPresent.load (std::memory_order_acquire); }

    /** [any thread] The latency last reported to the host, samples. The framework's own copy is a plain
        value the audio thread writes; this one may be read from any thread. */
    int getReportedLatency() const noexcept { return reportedLatency.load (std::memory_order_acquire); }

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
    /** [message thread] The parameters, for the editor's attachments. The audio thread reads only their
        raw values. */
    juce::AudioProcessorValueTreeState parameters;

private:
    LevelerEngine engine; // run by the audio thread only; others read it through getEngine()

public:
    /** [message thread; its state data any thread] Presets, A/B slots and the undo history. */
    PresetManager presetManager;
    /** [any thread] The last 10 s of live input, behind its own spin lock. */
    CaptureBuffer captureBuffer;
    /** [message thread] Re-renders the captured input for the editor's preview on its own thread. */
    PreviewRenderer previewRenderer;

private:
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
    // The framework's atomic plain values of the parameters the engine consumes, in engineFields order.
    // Never null.
    std::array<std::atomic<float>*, engineFields.size()> rawValues {};
    juce::RangedAudioParameter* bypassParameter = nullptr;
    juce::RangedAudioParameter* gainOutParameter = nullptr;

    // Audio thread (and prepareToPlay, which never overlaps it).
    int gainOutCounter = 0;       // samples since the last read-out check
    int gainOutPeriod = 1323;     // samples between checks: 30 ms
    float gainOutLastSent = 0.0f; // dB
    bool transportPlaying = false;
    bool transportKnown = false;       // a transport decides this block: a position that is not a free-running clock
    std::int64_t expectedPosition = 0; // where the next block starts if playback runs on, samples
    bool stoppedClockKnown = false;    // the last block had a stopped position with a time and samples
    std::int64_t stoppedClockNext = 0; // where that stopped position's time would be if it ran on
    bool rateRefused = false;          // the host's rate is above what the engine runs at

    std::atomic<bool> gainOutResendRequested { false }; // a state load replaced the read-out's value
    std::atomic<double> channelFactor { 1.0 };
    std::atomic<bool> signalPresent { false };
    std::atomic<std::uint64_t> blockCount { 0 }; // blocks processed, for the timer's watch

    // Message thread (the timer): when the block count last moved.
    std::uint64_t blockCountSeen = 0;
    double blockCountSeenTime = -1.0;       // seconds; negative before the first tick
    std::atomic<int> reportedLatency { 0 }; // samples, as last given to setLatencySamples

public:
    /** [any thread] VU meter source: 0 input, 1 gain, 2 output. Written by the editor and by a state load. */
    std::atomic<int> meterMode { 1 };
    /** [any thread] The editor's scale, 0.75..2, kept for the next editor and the state. */
    std::atomic<float> editorScale { 1.0f };

    /** [message thread] LEARN: the key starts and ends it, the timer drives it, the editor shows it. */
    LearnSession learn { engine, parameters };

private:
    void timerCallback() override;

    template <typename Sample>
    void processAudio (juce::AudioBuffer<Sample>& buffer, bool forceBypass) noexcept;

    /** The latency the host must compensate: the engine's, or 0 while the host's rate is refused (the
        input then passes through undelayed). */
    int latencyToReport() const noexcept;

    /** Tells the host the latency and keeps it for readers on other threads. Audio thread, or
        construction and prepareToPlay. */
    void reportLatency (int samples) noexcept;

    /** [audio thread] Reads the host's transport; a start or a jump of playback restarts the phrase. */
    void readTransport (int numSamples) noexcept;

    /** [audio thread] Whether a position that says "not playing" has a time that ran on by exactly the
        last block's length: the clock of a program without a transport, not a stopped transport (whose
        time stands). `time` is the position's time in samples, none when playing or not reported. */
    bool stoppedClockRunsOn (juce::Optional<std::int64_t> time, int numSamples) noexcept;

    /** [message thread] Ends the live state when the block count has not moved for noBlocksSeconds. */
    void watchForBlocks (double nowSeconds) noexcept;

    /** [audio thread] Every 30 ms of audio, writes the engine's gain into "gainOut" when it moved by
        0.05 dB or more (0 dB while bypassed or at a refused rate), or when a state load asked for it to
        be sent again. */
    void updateGainOut (int numSamples) noexcept;

    template <typename Sample>
    void feedSpectrum (const Sample* const* channels, int numChannels, int numSamples) noexcept;

    const StateSchema stateSchema = StateSchema::of (*this, presetManager);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QlnProcessor)
};
} // namespace qln
