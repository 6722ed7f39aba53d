/*
 * Runs the leveler one sample at a time: each input sample is sanitised and trimmed, then fed to
 * the input detector while the previous sample's output rides along for the output detector in the
 * same lane operation. Each completed input step runs controlStep, which chains leveler, rider,
 * smoother, no-lift zone and de-esser into a gain that is ramped linearly over the next step. The
 * audio path runs the boost limiter, lookahead delay, zone and de-esser, character stage, dry/wet
 * mix against a dry ring, bypass and mode fade. prepare() must run before processing: it sets the
 * rate, forces the coefficients and resets all running state, and meters go to shared atomics once
 * per block.
 */
#include "engine/LevelerEngine.h"

#include "engine/EngineFields.h"
#include "engine/GainMath.h"
#include "engine/RelaxedAtomics.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <xmmintrin.h>
// Defined on x86 targets only, so ScopedFlushDenormals picks the control-register path there.
#define QLN_HAS_SSE_CSR 1
#endif

namespace qln
{
namespace
{
// Used whenever the host's rate fails isUsableRate.
constexpr double defaultSampleRate = 44100.0;
constexpr double msPerSecond = 1000.0;

// Time constant of the per-sample one-pole smoothing for input trim, output trim and mix.
constexpr double controlSmoothingSeconds = 0.01;
// Bypass moves linearly, by at most bypassStep per sample; at 48 kHz a full 0 to 1 change takes
// 960 samples.
constexpr double bypassRampSeconds = 0.02;
constexpr double crossfadeSeconds = 0.01; // lookahead changes
// Decay time constant of the peak follower that drives the boost limiter and the character-drive
// meter.
constexpr double peakDecaySeconds = 0.06;
// Smooths the input and output loudness meters once per control step, not per sample.
constexpr double meterSeconds = 0.05;

// The boost ceiling sits 15 dB above the reference level, never above -1 dBFS.
constexpr double boostAboveReferenceDb = 15.0, maxBoostCeilingDb = -1.0;

// The character-drive meter measures the signal against this level: at reference -23 LUFS the
// stage's reference gain is dbToGain(-11).
constexpr double characterReferenceAboveDb = 12.0; // the character stage is driven relative to reference + 12 dB
constexpr double maxCharacterDrive = 1.5;

// The peak follower snaps to exactly 0 below this, so its exponential decay ends instead of
// creeping on.
constexpr double peakFloor = 1.0e-20;
constexpr double restartPhrasePauseSeconds = 1.0e9; // "no voice for ever": the next voice starts a phrase

// Clamps the lookahead to its allowed range first, then rounds to whole samples: 5 ms at 48 kHz
// gives 240.
int lookaheadSamples (double lookaheadMs, double sampleRate) noexcept
{
    return (int) std::lround (std::clamp (lookaheadMs, minLookaheadMs, maxLookaheadMs) * sampleRate / msPerSecond);
}

/** Flushes denormals to zero (and treats denormal inputs as zero) for its lifetime, restoring the
    previous floating-point mode afterwards. Filter tails decaying into the denormal range would
    otherwise cost a hundred times the normal arithmetic on the audio thread. */
class ScopedFlushDenormals
{
public:
#if QLN_HAS_SSE_CSR
    // Saves the whole MXCSR so the destructor restores every mode bit, not just the two it sets.
    ScopedFlushDenormals() noexcept
        : previous (_mm_getcsr())
    {
        _mm_setcsr (previous | flushToZero | denormalsAreZero);
    }
    ~ScopedFlushDenormals() { _mm_setcsr (previous); }

private:
    static constexpr unsigned int flushToZero = 0x8000, denormalsAreZero = 0x0040;
    unsigned int previous;
#elif defined(__aarch64__)
    // AArch64 path: reads FPCR and sets only its flush-to-zero bit, keeping the rest.
    ScopedFlushDenormals() noexcept
    {
        asm volatile("mrs %0, fpcr" : "=r"(previous));
        asm volatile("msr fpcr, %0" : : "r"(previous | flushToZero));
    }
    ~ScopedFlushDenormals() { asm volatile("msr fpcr, %0" : : "r"(previous)); }

private:
    static constexpr unsigned long long flushToZero = 1ull << 24;
    unsigned long long previous = 0;
#else
    // Other targets: no mode change at all.
    ScopedFlushDenormals() noexcept = default;
#endif
    // Not copyable, so the saved mode is restored exactly once.
    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;
};
} // namespace

// Gives usable constants and zone filters before prepare() runs; prepare recomputes them for the
// real rate.
LevelerEngine::LevelerEngine() noexcept
{
    computeRateConstants();
    setZoneFilters();
}

// Both detectors get the same weight so input and output loudness are measured alike.
void LevelerEngine::setChannelWeight (double weight) noexcept
{
    inDetector.setChannelWeight (weight);
    outDetector.setChannelWeight (weight);
}

void LevelerEngine::restartPhrase() noexcept { inDetector.setPauseSeconds (restartPhrasePauseSeconds); }

// The max guards the division against a rate below 1.
double LevelerEngine::secondsPerControlStep() const noexcept { return inDetector.blockSize() / std::max (rate, 1.0); }

// Order matters: the detectors are prepared first because the control rate comes from inDetector,
// and setTimeConstant is re-applied so the rider's coefficient follows the new control rate.
// prepared is set before updateCoefficients(true) so the forced latency mode sees a prepared
// engine; reset() then clears the running state.
void LevelerEngine::prepare (double newSampleRate)
{
    rate = gainmath::usableRate (newSampleRate, defaultSampleRate);
    inDetector.prepare (rate);
    outDetector.prepare (rate);

    const double controlRate = inDetector.controlRate();
    rider.setControlRate (controlRate);
    leveler.setControlRate (controlRate);
    smoother.setControlRate (controlRate);
    rider.setTimeConstant (rider.timeConstant);
    rider.reset();
    leveler.reset();
    smoother.reset();

    detectorLanes.configure (inDetector, outDetector);
    delay.prepare (rate);
    characterStage.prepare (rate);
    computeRateConstants();

    prepared = true;
    updateCoefficients (true);
    reset();
}

// Everything derived from the sample and control rates; at 48 kHz crossfadeLength is 480 samples
// and peakDecay is exp(-1/2880).
void LevelerEngine::computeRateConstants() noexcept
{
    using gainmath::onePoleCoefficient;
    const double controlRate = inDetector.controlRate();

    modeFade.prepare (rate);
    boostLimiter.prepare (rate);
    deEsser.prepare (rate, controlRate);
    noLiftZone.prepare (rate, controlRate);
    smoothing = onePoleCoefficient (controlSmoothingSeconds, rate);
    bypassStep = 1.0 / (bypassRampSeconds * rate);
    crossfadeLength = std::max (1, (int) std::lround (crossfadeSeconds * rate));
    peakDecay = std::exp (-1.0 / (peakDecaySeconds * rate));
    meterSmoothing = onePoleCoefficient (meterSeconds, controlRate);
}

// Non-finite values are replaced first; identical settings after prepare are skipped, but before
// prepare every call applies.
void LevelerEngine::setSettings (const EngineSettings& newSettings) noexcept
{
    const auto finite = withFiniteValues (newSettings);
    if (prepared && finite == current)
        return;

    current = finite;
    updateCoefficients (false);
}

// Turns the current settings into the engine's working values; force (from prepare) applies the
// latency mode and zone band at once instead of fading or gliding.
void LevelerEngine::updateCoefficients (bool force) noexcept
{
    const auto& s = current;

    reference = s.referenceLevel();
    range = std::clamp (s.range, 0.0, maxRangeDb);

    rider.setTimeConstant (riderTimeConstantSeconds (s.speed));
    leveler.configure (s.tight, s.deEss, s.latency);

    const double floor = std::clamp (s.floor, minFloorDb, maxFloorDb);
    const double deEss = std::clamp (s.deEss, 0.0, 1.0);
    deEsser.setAmount (deEss);
    for (auto* detector : { &inDetector, &outDetector })
    {
        detector->setFloor (floor);
        detector->setDeEssDiscount (deEss);
    }

    lowLatency = s.latency;
    boostLimiter.setEnabled (lowLatency);
    boostLimiter.setCeiling (gainmath::dbToGain (std::min (reference + boostAboveReferenceDb, maxBoostCeilingDb)));

    // Studio latency is the lookahead plus the fixed studioDryDelaySamples path; Low Latency
    // reports none.
    latency = lowLatency ? 0 : lookaheadSamples (s.lookahead, rate) + studioDryDelaySamples;

    characterAmount = std::clamp (s.character, 0.0, 1.0);
    characterReference = gainmath::dbToGain (reference + characterReferenceAboveDb);
    characterStage.setReferenceGain (characterReference); // the stage clamps it to 0.01..1 itself
    characterStage.setType (std::clamp (s.characterType, 0, 2));
    characterStage.setAmount (characterAmount);

    // The smoother receives the total latency so its hold outlasts the whole delayed path.
    smoother.configure (floor, latency, rate, s.latency);

    inputGainTarget = gainmath::dbToGain (std::clamp (s.input, -maxTrimDb, maxTrimDb));
    outputGainTarget = gainmath::dbToGain (std::clamp (s.output, -maxTrimDb, maxTrimDb));
    mixTarget = std::clamp (s.mix, 0.0, 1.0);
    bypassTarget = s.bypass ? 1.0 : 0.0;
    delta = s.delta;

    meterValues.referenceLevel = (float) reference;
    storeRelaxed (sharedMeters.referenceLevel, (float) reference);

    noLiftZone.setBand (s.zoneLow, s.zoneHigh);
    noLiftZone.setAmount (s.zone ? s.zoneAmount : 0.0);

    // Before prepare, or when forced, the mode and zone jump straight to their targets.
    if (force || ! prepared)
    {
        noLiftZone.jumpToTarget();
        setZoneFilters();
        appliedLowLatency = s.latency;
        modeFade.reset();
        applyLatencyMode();
    }
    else if (s.latency != appliedLowLatency)
    {
        // A latency mode change is deferred: process calls applyLatencyMode once the fade reaches
        // silence.
        modeFade.start(); // the switch itself happens at the silent point of the fade, in process
    }
    else if (! modeFade.isFadingOut())
    {
        // Same mode: a new lookahead crossfades the delay to its lookahead part; skipped while
        // fading out, since applyLatencyMode will set the delay anyway.
        delay.setDelay (appliedLowLatency ? 0 : latency - studioDryDelaySamples, crossfadeLength);
        alignOutputDetector();
    }
}

void LevelerEngine::alignOutputDetector() noexcept
{
    // The output detector completes its steps `latency` samples after the input detector, in step with
    // the delayed signal it measures.
    const int b = inDetector.blockSize();
    // The double modulo keeps a negative difference in 0..b-1: with b 64, sampleCount 10 and
    // latency 250, (10 - 250) % 64 is -48, and -48 + 64 gives 16.
    const int offset = ((inDetector.sampleCount() - latency) % b + b) % b;
    outDetector.setSampleCount (std::clamp (offset, 0, outDetector.blockSize() - 1));
}

// Switches the latency mode at the silent point of the fade, so the delay jumps without a
// crossfade.
void LevelerEngine::applyLatencyMode() noexcept
{
    appliedLowLatency = current.latency;
    const int d = appliedLowLatency ? 0 : lookaheadSamples (current.lookahead, rate);

    delay.jumpTo (d);
    characterStage.setOversampling (! appliedLowLatency);
    dryDelay = appliedLowLatency ? 0 : studioDryDelaySamples;
    alignOutputDetector();

    if (appliedLowLatency || ! prepared)
        return;

    // Prime the 31-sample paths (dry ring and oversampling filters) with the audio that precedes the
    // delay's next output, so the first output after the switch continues without a gap.
    const int n = std::clamp (numChannels, 1, maxChannels);
    // k runs from studioDryDelaySamples down to 1, oldest sample first, so the ring and filters
    // end on the sample just before the delay's next output.
    for (int k = studioDryDelaySamples; k >= 1; --k)
    {
        double primed[maxChannels] = {};
        for (int c = 0; c < n; ++c)
        {
            const double x = delay.sampleBehind (c, d + k);
            // Lower lanes keep the trimmed dry signal for the mix; lanes from maxChannels up keep
            // the raw one for bypass.
            dryRing[(size_t) c][(size_t) dryIndex] = x * inputGain;
            dryRing[(size_t) (c + maxChannels)][(size_t) dryIndex] = x;
            primed[c] = x * inputGain * gainLinear;
        }
        dryIndex = (dryIndex + 1) % dryRingLength;
        characterStage.process (primed, n);
    }
}

// One band-pass design feeds the zone filter, the input detector and the input lanes, so the gain
// stage and the measurement see the same band.
void LevelerEngine::setZoneFilters() noexcept
{
    const auto& band = noLiftZone.current();
    const auto design = designBandPass (band.centre, band.q, rate);
    noLiftZone.setFilterCoefficients (design);
    inDetector.setZoneCoefficients (design);
    detectorLanes.setInputZoneCoefficients (design);
}

void LevelerEngine::reset() noexcept
{
    inDetector.reset();
    outDetector.reset();
    detectorLanes.reset();
    outputPending = false;
    rider.reset();
    leveler.reset();
    smoother.reset();
    delay.reset();
    characterStage.reset();

    for (auto& lane : dryRing)
        lane.fill (0.0);
    dryIndex = 0;

    // Smoothed controls jump to their targets rather than ramping from stale values.
    inputGain = inputGainTarget;
    outputGain = outputGainTarget;
    mixValue = mixTarget;
    bypassValue = bypassTarget;
    modeFade.reset();

    gainLinear = gainTarget = 1.0;
    gainIncrement = 0.0;
    rampCount = 0;
    gainDb = 0.0;

    boostLimiter.reset();
    peakFollower = inputPeak = outputPeak = 0.0;
    frame = AnalysisFrame {};
    appliedGain = 1.0;

    deEsser.reset();
    noLiftZone.reset(); // back to the target band
    setZoneFilters();

    inputLoudnessEnergy = outputLoudnessEnergy = 0.0;

    // The reference level comes from the settings, not running state, so it survives the meter
    // reset.
    const float referenceLevel = meterValues.referenceLevel;
    meterValues = EngineMeters {};
    meterValues.referenceLevel = referenceLevel;
    meterValues.storeTo (sharedMeters);

    // The input detector's sample count was reset, so the output detector's offset is recomputed.
    alignOutputDetector();
}

// Float and double buffers both run the same template.
void LevelerEngine::process (float* const* channels, int channelCount, int numSamples) noexcept
{
    processBlock (channels, channelCount, numSamples);
}

void LevelerEngine::processDouble (double* const* channels, int channelCount, int numSamples) noexcept
{
    processBlock (channels, channelCount, numSamples);
}

template <typename Sample>
void LevelerEngine::processBlock (Sample* const* channels, int channelCount, int numSamples) noexcept
{
    // Channels beyond maxChannels are left untouched.
    const int n = std::clamp (channelCount, 0, maxChannels);
    if (n == 0 || numSamples <= 0 || channels == nullptr)
        return;

    // Going from stereo to mono clears the second lanes and pending output so stale stereo values
    // do not reach the detectors.
    if (n == 1 && numChannels != 1)
    {
        detectorLanes.clearSecondChannels(); // with zero state and zero input the unused lanes add nothing
        pendingOutput[1] = 0.0;
    }
    numChannels = n;
    const ScopedFlushDenormals noDenormals;

    // Controls at rest (every smoothed value exactly at its target, bypass off, no mode fade) stay at
    // rest through the block: their per-sample updates would add exactly 0, so that loop leaves them out.
    const bool steady = inputGain == inputGainTarget && outputGain == outputGainTarget && mixValue == mixTarget
                        && bypassValue == 0.0 && bypassTarget == 0.0 && ! modeFade.isActive();
    // Four instantiations: one or two channels, each with and without the per-sample control
    // updates.
    if (n == 2)
        steady ? processSamples<2, true> (channels, numSamples) : processSamples<2, false> (channels, numSamples);
    else
        steady ? processSamples<1, true> (channels, numSamples) : processSamples<1, false> (channels, numSamples);

    flushOutputDetector();
    storeMeters();
}

template <int numCh, bool steady, typename Sample>
void LevelerEngine::processSamples (Sample* const* channels, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        if constexpr (! steady)
        {
            inputGain += (inputGainTarget - inputGain) * smoothing;
            outputGain += (outputGainTarget - outputGain) * smoothing;
            mixValue += (mixTarget - mixValue) * smoothing;
            // Bypass moves by a fixed step, clamped so it lands exactly on its target.
            bypassValue += std::clamp (bypassTarget - bypassValue, -bypassStep, bypassStep);
        }

        double raw[maxChannels] = {}, in[maxChannels] = {};
        double peak = 0.0;
        for (int c = 0; c < numCh; ++c)
        {
            // NaN and infinity become 0 before the trim, so neither reaches a filter.
            raw[c] = gainmath::sanitisedSample ((double) channels[c][i]);
            in[c] = raw[c] * inputGain;
            peak = std::max (peak, std::abs (in[c]));
        }
        inputPeak = std::max (inputPeak, peak);

        // The output detector's frame from the previous sample rides along in the same SIMD operations.
        // Its step is completed first: in sample order it came before this frame.
        if (outputPending)
        {
            // The pending output frame belongs to the previous sample, so its step completes
            // before the input step of this one.
            detectorLanes.processBoth (in[0], in[1], pendingOutput[0], pendingOutput[1]);
            outputPending = false;
            if (outDetector.countFrame (numCh))
            {
                outDetector.completeStep (detectorLanes.takeOutputSums());
                writeAnalysisFrame();
            }
        }
        else
        {
            detectorLanes.processInput (in[0], in[1]);
        }

        if (inDetector.countFrame (numCh))
        {
            inDetector.completeStep (detectorLanes.takeInputSums());
            controlStep();
        }

        // The last ramp sample snaps to the target so accumulated rounding of the increments is
        // dropped.
        if (rampCount > 0)
        {
            gainLinear += gainIncrement;
            if (--rampCount == 0)
                gainLinear = gainTarget;
        }

        peakFollower = std::max (peakFollower * peakDecay, peak);
        if (peakFollower < peakFloor)
            peakFollower = 0.0;
        double g = gainLinear;

        // Limits the gain against the undelayed peak follower, only when the boost limiter is
        // enabled (Low Latency).
        g = boostLimiter.process (g, peakFollower);

        double delayed[maxChannels] = {};
        // The delay carries the raw input; the trim is applied afterwards, so wet and dry use the
        // current inputGain.
        delay.process (raw, delayed, numCh);

        double wet[maxChannels] = {};
        if constexpr (numCh == 2)
        {
            const auto w = deEsser.process (noLiftZone.process (lanes::pairOfScalars (delayed) * inputGain, g));
            wet[0] = w[0];
            wet[1] = w[1];
        }
        else
        {
            wet[0] = deEsser.process (noLiftZone.process (delayed[0] * inputGain, g));
        }

        characterStage.process (wet, numCh);

        // With a dry delay it reads the slot after the one just written, the oldest in the ring,
        // dryRingLength - 1 samples back; the mask wrap requires dryRingLength to be a power of
        // two.
        const int readIndex = dryDelay > 0 ? (dryIndex + 1) & (dryRingLength - 1) : dryIndex;
        for (int c = 0; c < numCh; ++c)
        {
            auto& dryLane = dryRing[(size_t) c];
            auto& rawLane = dryRing[(size_t) (c + maxChannels)];
            dryLane[(size_t) dryIndex] = delayed[c] * inputGain;
            rawLane[(size_t) dryIndex] = delayed[c];
            const double dry = dryLane[(size_t) readIndex];
            const double rawDry = rawLane[(size_t) readIndex];

            // Mix blends dry plus a share of the difference: wet 0.8, dry 0.4, mix 0.5 gives 0.6
            // times outputGain; delta keeps only the scaled difference.
            double out =
                delta ? (wet[c] - dry) * mixValue * outputGain : ((wet[c] - dry) * mixValue + dry) * outputGain;
            // Bypass fades toward the raw delayed signal, so bypassed output keeps the same
            // latency.
            if (! steady && bypassValue > 0.0)
                out = bypassValue >= 1.0 ? rawDry : out + (rawDry - out) * bypassValue;
            if (! steady && modeFade.isActive())
                out *= modeFade.gain();

            channels[c][i] = (Sample) out;
            // Kept for the output detector, which measures it with the next sample's input.
            pendingOutput[(size_t) c] = out;
            outputPeak = std::max (outputPeak, std::abs (out));
        }
        dryIndex = (dryIndex + 1) & (dryRingLength - 1);

        // A fully bypassed sample records unity gain for the analysis frame.
        appliedGain = ! steady && bypassValue >= 1.0 ? 1.0 : g;
        outputPending = true;

        // At the silent point the pending output is measured under the old alignment before the
        // switch re-aligns the detector.
        if (! steady && modeFade.process())
        {
            flushOutputDetector(); // the switch re-aligns the output detector's steps
            applyLatencyMode();
        }
    }
}

// At block end the last sample's output is measured alone, since no next input sample shares the
// lane operation.
void LevelerEngine::flushOutputDetector() noexcept
{
    if (! outputPending)
        return;

    detectorLanes.processOutput (pendingOutput[0], pendingOutput[1]);
    outputPending = false;
    if (outDetector.countFrame (numChannels))
    {
        outDetector.completeStep (detectorLanes.takeOutputSums());
        writeAnalysisFrame();
    }
}

// Chain order matters: the rider takes the leveler's result, and the smoother combines both before
// the zone adjusts the gain.
void LevelerEngine::controlStep() noexcept
{
    const auto& s = inDetector.step();

    const double l = leveler.step (s);
    const double r = rider.step (s, l, reference, range);
    double g = smoother.step (r, l, s, reference, range);

    // When the zone's band moved, every band-pass user gets the new design.
    if (noLiftZone.glide())
        setZoneFilters();
    g = noLiftZone.controlStep (s.voiceActivity, s.zoneShare, g);

    deEsser.controlStep (s.voiceActivity, s.highShare);

    // Ramp to the new gain over the next step, so it never jumps.
    gainTarget = gainmath::dbToGain (g);
    gainDb = g;
    // Ramps over one input block: block 48, gain 1 to 1.12 gives an increment of 0.0025 per
    // sample.
    rampCount = inDetector.blockSize();
    gainIncrement = (gainTarget - gainLinear) / rampCount;

    // The peak since the last step, converted via its squared energy.
    frame.inputPeakDb = (float) gainmath::energyToDb (inputPeak * inputPeak);
    frame.inputLevelDb = (float) s.levelDb;
    frame.inputShortLoudness = (float) s.shortLoudness;
    frame.inputBlockLoudness = (float) gainmath::energyToLoudness (s.blockEnergy);
    frame.belowFloor = s.voiceActivity <= 0.0 ? 1 : 0;
    inputPeak = 0.0;
    inputLoudnessEnergy += (s.blockEnergy - inputLoudnessEnergy) * meterSmoothing;
}

// Completes the frame with output values next to the input ones set in controlStep; outputPeak
// resets even when nothing is recorded.
void LevelerEngine::writeAnalysisFrame() noexcept
{
    const auto& s = outDetector.step();
    outputLoudnessEnergy += (s.blockEnergy - outputLoudnessEnergy) * meterSmoothing;

    if (ring.isRecording())
    {
        frame.outputPeakDb = (float) gainmath::energyToDb (outputPeak * outputPeak);
        frame.outputLevelDb = (float) s.levelDb;
        frame.outputShortLoudness = (float) s.shortLoudness;
        frame.outputBlockLoudness = (float) gainmath::energyToLoudness (s.blockEnergy);
        frame.gainDb = (float) gainmath::gainToDb (appliedGain);
        ring.append (frame);
    }
    outputPeak = 0.0;
}

// Runs once per block; values reflect the latest input step.
void LevelerEngine::storeMeters() noexcept
{
    const auto& s = inDetector.step();
    // The shown gain is gainDb less the boost limiter's appliedDb().
    meterValues.gainDb = (float) (gainDb - boostLimiter.appliedDb());
    meterValues.phraseLoudness = (float) (s.phraseValid ? s.phraseLoudness : gainmath::restDb);
    meterValues.shortLoudness = (float) s.shortLoudness;
    meterValues.referenceLevel = (float) reference;
    meterValues.belowFloor = s.voiceActivity <= 0.0 ? 1u : 0u;
    meterValues.inputLoudness = (float) gainmath::energyToLoudness (inputLoudnessEnergy);
    meterValues.outputLoudness = (float) gainmath::energyToLoudness (outputLoudnessEnergy);
    meterValues.deEssDb = (float) deEsser.reductionDb();
    meterValues.zoneHoldBackDb = (float) noLiftZone.updateHoldBack();
    // Drive is peak times gain over the character reference, clamped to 0..1.5 and scaled by
    // amount: peak 0.5, gain 1, reference 0.25 gives 2, clamped to 1.5, times amount 0.5 gives
    // 0.75.
    meterValues.characterDrive =
        (float) (std::clamp (peakFollower * gainLinear / characterReference, 0.0, maxCharacterDrive) * characterAmount);
    meterValues.storeTo (sharedMeters);
}
} // namespace qln
