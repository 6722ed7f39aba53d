#pragma once

#include "engine/AnalysisRing.h"
#include "engine/Biquad.h"
#include "engine/BoostLimiter.h"
#include "engine/CharacterStage.h"
#include "engine/DeEsser.h"
#include "engine/DetectorLanes.h"
#include "engine/EngineMeters.h"
#include "engine/EngineSettings.h"
#include "engine/GainSmoother.h"
#include "engine/LookaheadDelay.h"
#include "engine/LoudnessDetector.h"
#include "engine/ModeFade.h"
#include "engine/PhraseRider.h"
#include "engine/SyllableLeveler.h"
#include "engine/ZoneHoldBack.h"

#include <array>

namespace qln
{
/** The leveler: the audio DSP of the system, for one or two channels, in place, sample by sample.

    It measures the input with a K-weighted LoudnessDetector, computes a gain once per control step
    (about 1 ms) with the syllable leveler, the phrase rider and the gain smoother, and applies it, ramped
    over the next step, to the input delayed by the lookahead (Studio mode; no delay in Low Latency mode,
    where a boost limiter keeps the lifted peaks below the reference + 15 dB, at most -1 dBFS). It holds
    the no-lift zone and the sibilants back, adds the character stage, mixes with the dry signal (or
    outputs only the change, "delta"), follows bypass with a 20 ms ramp, and reports meters once per block
    and one AnalysisFrame per control step of the output detector.

    Thread: prepare() allocates (the delay rings): message thread, or the thread that owns the engine
    while it is not processing. setSettings(), process(), processDouble() and reset() run on the thread
    that runs the engine (the audio thread, or the preview thread for the preview's own engine); they
    allocate nothing, take no lock and make no system call. meters() and analysisRing() are read by other
    threads without a lock (EngineMeters::loadFrom, AnalysisRing's writeCount-first rule).

    Settings that are not finite are replaced by their defaults before use, and non-finite input samples
    count as silence, so no state ever holds NaN or infinity. */
class LevelerEngine
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int dryRingLength = 32;
    /** The dry path's delay in Studio mode: that of the character stage's oversampling filters. */
    static constexpr int studioDryDelaySamples = CharacterStage::oversamplingLatencySamples;

    /** Everything at rest, not prepared, analysis recording on. */
    LevelerEngine() noexcept;

    /** Sets the sample rate (not gainmath::isUsableRate: 44100), sizes the delay rings, computes every constant and
        resets. Allocates: not for the audio thread. */
    void prepare (double sampleRate);

    /** Clears every signal state (filters, delay, gain computers, ramps, meters); settings stay. */
    void reset() noexcept;

    /** Takes the settings for the next block. When prepared and equal to the current ones nothing happens;
        otherwise the coefficients are recomputed (a latency-mode change fades the output to silence and
        back over 5 ms each, a lookahead change crossfades the delay over 10 ms). Real-time safe. */
    void setSettings (const EngineSettings& newSettings) noexcept;

    /** Processes numSamples frames of numChannels channels in place. At most two channels are processed
        (further channels are left untouched); no channels or no samples change nothing. Flushes
        denormals for the duration of the call. Real-time safe. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** The same for double samples. */
    void processDouble (double* const* channels, int numChannels, int numSamples) noexcept;

    /** The latency of the current settings, samples: 0 in Low Latency mode, else the lookahead (5..30 ms)
        plus the character stage's 31 samples. */
    int latencySamples() const noexcept { return latency; }
    double sampleRate() const noexcept { return rate; }
    bool isPrepared() const noexcept { return prepared; }

    /** The settings the coefficients were last computed from (non-finite values already replaced). */
    const EngineSettings& settings() const noexcept { return current; }

    /** [any thread] The meters of the last block; read them with EngineMeters::loadFrom. */
    const EngineMeters& meters() const noexcept { return sharedMeters; }

    /** One frame per control step; the processor sets its recording flag every block. */
    AnalysisRing& analysisRing() noexcept { return ring; }
    const AnalysisRing& analysisRing() const noexcept { return ring; }

    /** Weighs each channel's energy in both detectors: 2 for a mono input that plays on both sides of a
        stereo output (the energy a stereo meter would see), else 1. Set it after prepare(). Real-time
        safe; the engine's own thread. */
    void setChannelWeight (double weight) noexcept;

    /** Starts a new phrase at the next voice, as after a long pause: for playback that starts or jumps.
        Real-time safe; the engine's own thread. */
    void restartPhrase() noexcept;

    /** [any thread] The length of one control step (one analysis frame) at the prepared rate, s. */
    double secondsPerControlStep() const noexcept;

    /** The detectors, for inspection only. */
    const LoudnessDetector& inputDetector() const noexcept { return inDetector; }
    const LoudnessDetector& outputDetector() const noexcept { return outDetector; }

private:
    template <typename Sample>
    void processBlock (Sample* const* channels, int numChannels, int numSamples) noexcept;
    template <int numCh, bool steady, typename Sample>
    void processSamples (Sample* const* channels, int numSamples) noexcept;

    void computeRateConstants() noexcept;
    void updateCoefficients (bool force) noexcept;
    void applyLatencyMode() noexcept;
    void controlStep() noexcept;
    void writeAnalysisFrame() noexcept;
    void setZoneFilters() noexcept;
    void alignOutputDetector() noexcept;
    void storeMeters() noexcept;
    void flushOutputDetector() noexcept;

    // Records shared with other threads, and the settings.
    EngineMeters sharedMeters; // written once per block with EngineMeters::storeTo
    EngineMeters meterValues;  // this thread's copy, built at the end of each block
    AnalysisRing ring;
    EngineSettings current;

    double rate = 44100.0;
    bool prepared = false;

    LoudnessDetector inDetector, outDetector;
    DetectorLanes detectorLanes; // both detectors' filter banks, run side by side
    PhraseRider rider;
    SyllableLeveler leveler;
    GainSmoother smoother;
    LookaheadDelay delay;
    CharacterStage characterStage;

    // Dry path: lanes 0 and 1 hold the delayed input after the input gain, lanes 2 and 3 before it.
    std::array<std::array<double, dryRingLength>, 2 * maxChannels> dryRing {};
    int dryIndex = 0;
    int dryDelay = studioDryDelaySamples;

    int numChannels = 2; // channels of the last block

    // The output detector runs one frame behind, in the same SIMD operations as the input detector's
    // next frame; this is the frame waiting for it. Flushed before anything that the output detector's
    // step depends on can change, and at the end of every block.
    bool outputPending = false;
    std::array<double, maxChannels> pendingOutput {}; // 0 in the second channel of a mono block
    bool appliedLowLatency = false;                   // the latency mode the signal path is set up for

    ModeFade modeFade; // latency-mode changes: 5 ms down to silence, the switch, 5 ms up

    double reference = current.referenceLevel(); // LUFS
    double range = current.range;                // dB, 0..maxRangeDb
    int latency = 0;                             // samples
    bool lowLatency = false;

    // Gain ramp over each control step.
    double gainLinear = 1.0, gainIncrement = 0.0, gainTarget = 1.0;
    int rampCount = 0;
    double gainDb = 0.0; // the last control step's gain

    // Smoothed controls: current values and targets.
    double inputGain = 1.0, inputGainTarget = 1.0;
    double outputGain = 1.0, outputGainTarget = 1.0;
    double mixValue = 1.0, mixTarget = 1.0;
    double bypassValue = 0.0, bypassTarget = 0.0;
    bool delta = false;
    double smoothing = 0.0;  // k (10 ms) at the sample rate
    double bypassStep = 0.0; // per sample: a linear 20 ms ramp
    int crossfadeLength = 1; // samples of a lookahead crossfade (10 ms)

    double peakFollower = 0.0, peakDecay = 0.0; // input peak, 60 ms decay

    BoostLimiter boostLimiter; // Low Latency mode only: takes back lift, never cuts below unity

    double inputPeak = 0.0, outputPeak = 0.0; // since the last control step
    AnalysisFrame frame;

    double appliedGain = 1.0; // linear gain at the last sample (1 while fully bypassed)
    double inputLoudnessEnergy = 0.0, outputLoudnessEnergy = 0.0;
    double meterSmoothing = 0.0;     // k (50 ms) at the control rate
    double characterAmount = 0.0;    // 0..1
    double characterReference = 1.0; // linear gain of reference + 12 dB: full drive for the meter

    DeEsser deEsser;
    ZoneHoldBack noLiftZone;
};
} // namespace qln
