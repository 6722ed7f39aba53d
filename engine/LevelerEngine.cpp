#include "engine/LevelerEngine.h"

#include "engine/EngineFields.h"
#include "engine/GainMath.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
 #include <xmmintrin.h>
 #define QLN_HAS_SSE_CSR 1
#endif

namespace qln
{
namespace
{
constexpr double defaultSampleRate = 44100.0;
constexpr double msPerSecond = 1000.0;

constexpr double modeFadeSeconds = 0.005;      // each half of the latency-mode fade
constexpr double controlSmoothingSeconds = 0.01;
constexpr double bypassRampSeconds = 0.02;
constexpr double crossfadeSeconds = 0.01;      // lookahead changes
constexpr double peakDecaySeconds = 0.06;
constexpr double limiterAttackSeconds = 0.0002, limiterReleaseSeconds = 0.05;
constexpr double meterSeconds = 0.05;
constexpr double deEssAttackSeconds = 0.001, deEssReleaseSeconds = 0.04, deEssSmoothingSeconds = 0.0005;
constexpr double zoneGlideSeconds = 0.02, zoneShareSeconds = 0.3;

constexpr double minLookaheadMs = 5.0, maxLookaheadMs = 30.0;
constexpr double maxInputOutputDb = 24.0;

// The boost ceiling sits 15 dB above the reference level, never above -1 dBFS; the limiter starts to
// look 2 dB below it and has a soft knee 2 dB either side.
constexpr double boostAboveReferenceDb = 15.0, maxBoostCeilingDb = -1.0;
constexpr double limiterKneeDb = 2.0;
constexpr double limiterActiveDb = 1.0e-9;

constexpr double characterReferenceAboveDb = 12.0; // the character stage is driven relative to reference + 12 dB
constexpr double maxCharacterDrive = 1.5;

// De-esser: up to 10 dB off the band above 5 kHz as the high band's share goes from 15 % to 45 %.
constexpr double deEssMaxDb = 10.0, deEssShareStart = 0.15, deEssShareSpan = 0.3;
constexpr double deEssLowPassHz = 5000.0, deEssMaxFraction = 0.4, maxDesignFraction = 0.45;
constexpr double deEssLowPassQDivisor = 1.4142; // alpha = sin (w) / 1.4142: a Butterworth low-pass

// Zone: the edges glide in the log domain and snap when this close; the hold-back compensation is a
// short fixed-point iteration limited to 3 dB.
constexpr double zoneSnapLog = 1.0e-5;
constexpr double zoneAmountSnap = 1.0e-7;
constexpr int zoneCompensationIterations = 4;
constexpr double zoneMinPowerRatio = 1.0e-6;
constexpr double zoneMaxCompensationDb = 3.0;

constexpr double peakFloor = 1.0e-20;
constexpr double restartPhrasePauseSeconds = 1.0e9; // "no voice for ever": the next voice starts a phrase

int lookaheadSamples (double lookaheadMs, double sampleRate) noexcept
{
    return (int) std::lround (std::clamp (lookaheadMs, minLookaheadMs, maxLookaheadMs) * sampleRate / msPerSecond);
}

// The stereo pair of the engine's own filters in one SSE2 register: element-wise + - * round exactly as
// Biquad::processSample does for each channel.
using V2 = double __attribute__ ((vector_size (16)));

V2 loadPair (const double* p) noexcept
{
    V2 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

void storePair (double* p, V2 v) noexcept { std::memcpy (p, &v, sizeof v); }

/** The pair p[0], p[1], written by two scalar stores, read without one wide load: a 16-byte load that
    spans two 8-byte stores still in flight cannot take their data from the store buffer and stalls. */
V2 pairOfScalars (const double* p) noexcept
{
    double second = p[1];
#if QLN_HAS_SSE_CSR
    asm ("" : "+x"(second)); // keeps the compiler from merging the two loads into one
#endif
    return V2 { p[0], second };
}

/** Biquad::processSample on both channels of a pair. */
V2 runPair (LevelerEngine::BiquadPair& f, V2 x) noexcept
{
    const V2 z1 = loadPair (f.z1), z2 = loadPair (f.z2);
    const V2 y = loadPair (f.b0) * x + z1;
    storePair (f.z1, loadPair (f.b1) * x - loadPair (f.a1) * y + z2);
    storePair (f.z2, loadPair (f.b2) * x - loadPair (f.a2) * y);
    return y;
}

/** Biquad::processSample on the first channel of a pair. */
double runFirst (LevelerEngine::BiquadPair& f, double x) noexcept
{
    const double y = f.b0[0] * x + f.z1[0];
    f.z1[0] = f.b1[0] * x - f.a1[0] * y + f.z2[0];
    f.z2[0] = f.b2[0] * x - f.a2[0] * y;
    return y;
}

/** Flushes denormals to zero (and treats denormal inputs as zero) for its lifetime, restoring the
    previous floating-point mode afterwards. Filter tails decaying into the denormal range would
    otherwise cost a hundred times the normal arithmetic on the audio thread. */
class ScopedFlushDenormals
{
public:
#if QLN_HAS_SSE_CSR
    ScopedFlushDenormals() noexcept : previous (_mm_getcsr()) { _mm_setcsr (previous | flushToZero | denormalsAreZero); }
    ~ScopedFlushDenormals() { _mm_setcsr (previous); }

private:
    static constexpr unsigned int flushToZero = 0x8000, denormalsAreZero = 0x0040;
    unsigned int previous;
#elif defined(__aarch64__)
    ScopedFlushDenormals() noexcept
    {
        asm volatile ("mrs %0, fpcr" : "=r"(previous));
        asm volatile ("msr fpcr, %0" : : "r"(previous | flushToZero));
    }
    ~ScopedFlushDenormals() { asm volatile ("msr fpcr, %0" : : "r"(previous)); }

private:
    static constexpr unsigned long long flushToZero = 1ull << 24;
    unsigned long long previous = 0;
#else
    ScopedFlushDenormals() noexcept = default;
#endif
    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;
};
} // namespace

LevelerEngine::LevelerEngine() noexcept
{
    computeRateConstants();
    setZoneFilters();
}

void LevelerEngine::setChannelWeight (double weight) noexcept
{
    inDetector.setChannelWeight (weight);
    outDetector.setChannelWeight (weight);
}

void LevelerEngine::restartPhrase() noexcept
{
    inDetector.setPauseSeconds (restartPhrasePauseSeconds);
}

double LevelerEngine::secondsPerControlStep() const noexcept
{
    return inDetector.blockSize() / std::max (rate, 1.0);
}

void LevelerEngine::prepare (double newSampleRate)
{
    rate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : defaultSampleRate;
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

void LevelerEngine::computeRateConstants() noexcept
{
    using gainmath::onePoleCoefficient;
    const double controlRate = inDetector.controlRate();

    fadeStep = 1.0 / std::max (modeFadeSeconds * rate, 1.0);
    smoothing = onePoleCoefficient (controlSmoothingSeconds, rate);
    bypassStep = 1.0 / (bypassRampSeconds * rate);
    crossfadeLength = std::max (1, (int) std::lround (crossfadeSeconds * rate));
    peakDecay = std::exp (-1.0 / (peakDecaySeconds * rate));
    limiterAttack = onePoleCoefficient (limiterAttackSeconds, rate);
    limiterRelease = onePoleCoefficient (limiterReleaseSeconds, rate);
    meterSmoothing = onePoleCoefficient (meterSeconds, controlRate);
    deEssAttack = onePoleCoefficient (deEssAttackSeconds, controlRate);
    deEssRelease = onePoleCoefficient (deEssReleaseSeconds, controlRate);
    deEssSmoothing = onePoleCoefficient (deEssSmoothingSeconds, rate);
    zoneGlide = onePoleCoefficient (zoneGlideSeconds, controlRate);
    zoneShareSmoothing = onePoleCoefficient (zoneShareSeconds, controlRate);

    // The de-esser's Butterworth low-pass: what lies above it is the sibilance the de-esser turns down.
    const double f = std::clamp (std::min (deEssMaxFraction * rate, deEssLowPassHz), 1.0, maxDesignFraction * rate);
    const double w = 2.0 * std::numbers::pi * f / rate;
    const double cosW = std::cos (w);
    const double alpha = std::sin (w) / deEssLowPassQDivisor;
    Biquad design;
    design.b0 = design.b2 = (1.0 - cosW) * 0.5 / (1.0 + alpha);
    design.b1 = (1.0 - cosW) / (1.0 + alpha);
    design.a1 = -2.0 * cosW / (1.0 + alpha);
    design.a2 = (1.0 - alpha) / (1.0 + alpha);
    deEssFilters.setCoefficients (design);
}

void LevelerEngine::setSettings (const EngineSettings& newSettings) noexcept
{
    const auto finite = withFiniteValues (newSettings);
    if (prepared && finite == current)
        return;

    current = finite;
    updateCoefficients (false);
}

void LevelerEngine::updateCoefficients (bool force) noexcept
{
    const auto& s = current;

    reference = s.referenceLevel();
    range = std::clamp (s.range, 0.0, maxRangeDb);

    rider.setTimeConstant (riderTimeConstantSeconds (s.speed));
    leveler.configure (s.tight, s.deEss, s.latency);

    const double floor = std::clamp (s.floor, minFloorDb, maxFloorDb);
    deEssAmount = std::clamp (s.deEss, 0.0, 1.0);
    for (auto* detector : { &inDetector, &outDetector })
    {
        detector->setFloor (floor);
        detector->setDeEssDiscount (deEssAmount);
    }

    lowLatency = s.latency;
    boostCeiling = gainmath::dbToGain (std::min (reference + boostAboveReferenceDb, maxBoostCeilingDb));
    boostKnee = gainmath::dbToGain (-limiterKneeDb) * boostCeiling;

    latency = lowLatency ? 0 : lookaheadSamples (s.lookahead, rate) + studioDryDelaySamples;

    characterAmount = std::clamp (s.character, 0.0, 1.0);
    characterReference = gainmath::dbToGain (reference + characterReferenceAboveDb);
    characterStage.setReferenceGain (characterReference); // the stage clamps it to 0.01..1 itself
    characterStage.setType (std::clamp (s.characterType, 0, 2));
    characterStage.setAmount (characterAmount);

    smoother.configure (floor, latency, rate, s.latency);

    inputGainTarget = gainmath::dbToGain (std::clamp (s.input, -maxInputOutputDb, maxInputOutputDb));
    outputGainTarget = gainmath::dbToGain (std::clamp (s.output, -maxInputOutputDb, maxInputOutputDb));
    mixTarget = std::clamp (s.mix, 0.0, 1.0);
    bypassTarget = s.bypass ? 1.0 : 0.0;
    delta = s.delta;

    meterValues.referenceLevel = (float) reference;
    std::atomic_ref<float> (sharedMeters.referenceLevel).store ((float) reference, std::memory_order_relaxed);

    zoneTarget = makeZoneBand (s.zoneLow, s.zoneHigh);
    zoneAmountTarget = s.zone ? std::clamp (s.zoneAmount, 0.0, 1.0) : 0.0;

    if (force || ! prepared)
    {
        zoneCurrent = zoneTarget;
        setZoneFilters();
        appliedLowLatency = s.latency;
        fadeGain = 1.0;
        fadeState = fadeIdle;
        applyLatencyMode();
    }
    else if (s.latency != appliedLowLatency)
    {
        fadeState = fadingOut; // the switch itself happens at the silent point of the fade, in process
    }
    else if (fadeState != fadingOut)
    {
        delay.setDelay (appliedLowLatency ? 0 : latency - studioDryDelaySamples, crossfadeLength);
        alignOutputDetector();
    }
}

void LevelerEngine::alignOutputDetector() noexcept
{
    // The output detector completes its steps `latency` samples after the input detector, in step with
    // the delayed signal it measures.
    const int b = inDetector.blockSize();
    const int offset = ((inDetector.sampleCount() - latency) % b + b) % b;
    outDetector.setSampleCount (std::clamp (offset, 0, outDetector.blockSize() - 1));
}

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
    for (int k = studioDryDelaySamples; k >= 1; --k)
    {
        double primed[maxChannels] = {};
        for (int c = 0; c < n; ++c)
        {
            const double x = delay.sampleBehind (c, d + k);
            dryRing[(size_t) c][(size_t) dryIndex] = x * inputGain;
            dryRing[(size_t) (c + maxChannels)][(size_t) dryIndex] = x;
            primed[c] = x * inputGain * gainLinear;
        }
        dryIndex = (dryIndex + 1) % dryRingLength;
        characterStage.process (primed, n);
    }
}

void LevelerEngine::setZoneFilters() noexcept
{
    const auto design = designBandPass (zoneCurrent.centre, zoneCurrent.q, rate);
    zoneFilters.setCoefficients (design);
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

    inputGain = inputGainTarget;
    outputGain = outputGainTarget;
    mixValue = mixTarget;
    bypassValue = bypassTarget;
    fadeState = fadeIdle;
    fadeGain = 1.0;

    gainLinear = gainTarget = 1.0;
    gainIncrement = 0.0;
    rampCount = 0;
    gainDb = 0.0;

    limiterDb = appliedLimiterDb = 0.0;
    peakFollower = inputPeak = outputPeak = 0.0;
    frame = AnalysisFrame {};
    appliedGain = 1.0;

    deEssDb = 0.0;
    deEssGain = deEssGainTarget = 1.0;
    deEssFilters.reset();

    zoneCurrent = zoneTarget;
    setZoneFilters();
    zoneFilters.reset();
    zoneAmount = zoneAmountTarget;
    zoneHoldBackDb = zoneShareSmoothed = zoneLift = 0.0;

    inputLoudnessEnergy = outputLoudnessEnergy = 0.0;

    const float referenceLevel = meterValues.referenceLevel;
    meterValues = EngineMeters {};
    meterValues.referenceLevel = referenceLevel;
    meterValues.storeTo (sharedMeters);

    alignOutputDetector();
}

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
    const int n = std::clamp (channelCount, 0, maxChannels);
    if (n == 0 || numSamples <= 0 || channels == nullptr)
        return;

    if (n == 1 && numChannels != 1)
    {
        detectorLanes.clearSecondChannels(); // with zero state and zero input the unused lanes add nothing
        pendingOutput[1] = 0.0;
    }
    numChannels = n;
    const ScopedFlushDenormals noDenormals;

    if (n == 2)
        processSamples<2> (channels, numSamples);
    else
        processSamples<1> (channels, numSamples);

    flushOutputDetector();
    storeMeters();
}

template <int numCh, typename Sample>
void LevelerEngine::processSamples (Sample* const* channels, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        inputGain += (inputGainTarget - inputGain) * smoothing;
        outputGain += (outputGainTarget - outputGain) * smoothing;
        mixValue += (mixTarget - mixValue) * smoothing;
        bypassValue += std::clamp (bypassTarget - bypassValue, -bypassStep, bypassStep);

        double raw[maxChannels] = {}, in[maxChannels] = {};
        double peak = 0.0;
        for (int c = 0; c < numCh; ++c)
        {
            raw[c] = gainmath::sanitisedSample ((double) channels[c][i]);
            in[c] = raw[c] * inputGain;
            peak = std::max (peak, std::abs (in[c]));
        }
        inputPeak = std::max (inputPeak, peak);

        // The output detector's frame from the previous sample rides along in the same SIMD operations.
        // Its step is completed first: in sample order it came before this frame.
        if (outputPending)
        {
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

        // Boost limiter: without lookahead a lift can push peaks over the ceiling before the detector
        // hears them, so a fast limiter takes back the part of the lift that would. (In Studio mode, at
        // rest, every term below is 0; skipping them changes nothing.)
        appliedLimiterDb = 0.0;
        if (lowLatency || limiterDb != 0.0)
        {
            double excess = 0.0;
            double gainDbNow = std::numeric_limits<double>::quiet_NaN(); // 20 log10 (g), once it is needed
            if (lowLatency && g > 1.0 && boostKnee < g * peakFollower)
            {
                const double headroomDb = gainmath::gainToDb (boostCeiling / peakFollower);
                gainDbNow = gainmath::gainToDb (g);
                const double e = gainDbNow - std::max (headroomDb, 0.0);
                if (e <= -limiterKneeDb)
                    excess = 0.0;
                else if (e < limiterKneeDb)
                    excess = (e + limiterKneeDb) * (e + limiterKneeDb) / (4.0 * limiterKneeDb);
                else
                    excess = e;
            }
            limiterDb += (excess > limiterDb ? limiterAttack : limiterRelease) * (excess - limiterDb);
            limiterDb = std::max (limiterDb, excess - limiterKneeDb);
            if (limiterDb >= limiterActiveDb && g > 1.0)
            {
                if (std::isnan (gainDbNow))
                    gainDbNow = gainmath::gainToDb (g);
                appliedLimiterDb = std::min (limiterDb, gainDbNow);
                g *= gainmath::dbToGain (-appliedLimiterDb);
            }
            if (limiterDb < limiterActiveDb)
                limiterDb = 0.0;
        }

        double delayed[maxChannels] = {};
        delay.process (raw, delayed, numCh);

        deEssGain += (deEssGainTarget - deEssGain) * deEssSmoothing;
        zoneAmount += (zoneAmountTarget - zoneAmount) * smoothing;
        if (std::abs (zoneAmountTarget - zoneAmount) < zoneAmountSnap)
            zoneAmount = zoneAmountTarget;

        // The zone band is lifted by g^(1 - zoneAmount) only: subtract o of its lifted part.
        const double o = (zoneAmount > 0.0 && g > 1.0) ? 1.0 - std::pow (g, -zoneAmount) : 0.0;
        zoneLift = o > 0.0 ? g : 0.0;

        double wet[maxChannels] = {};
        if constexpr (numCh == 2)
        {
            const V2 d = pairOfScalars (delayed) * inputGain;
            const V2 b = runPair (zoneFilters, d); // always run, so the zone can come in without a click
            V2 w = d * g;
            if (o > 0.0)
                w -= (o * g) * b;
            const V2 l = runPair (deEssFilters, w);
            const V2 deEssed = w - (1.0 - deEssGain) * (w - l); // the part above the low-pass scaled
            wet[0] = deEssed[0];
            wet[1] = deEssed[1];
        }
        else
        {
            const double d = delayed[0] * inputGain;
            const double b = runFirst (zoneFilters, d);
            double w = d * g;
            if (o > 0.0)
                w -= o * g * b;
            const double l = runFirst (deEssFilters, w);
            wet[0] = w - (1.0 - deEssGain) * (w - l);
        }

        characterStage.process (wet, numCh);

        const int readIndex = dryDelay > 0 ? (dryIndex + 1) & (dryRingLength - 1) : dryIndex;
        for (int c = 0; c < numCh; ++c)
        {
            auto& dryLane = dryRing[(size_t) c];
            auto& rawLane = dryRing[(size_t) (c + maxChannels)];
            dryLane[(size_t) dryIndex] = delayed[c] * inputGain;
            rawLane[(size_t) dryIndex] = delayed[c];
            const double dry = dryLane[(size_t) readIndex];
            const double rawDry = rawLane[(size_t) readIndex];

            double out = delta ? (wet[c] - dry) * mixValue * outputGain
                               : ((wet[c] - dry) * mixValue + dry) * outputGain;
            if (bypassValue > 0.0)
                out = bypassValue >= 1.0 ? rawDry : out + (rawDry - out) * bypassValue;
            if (fadeState != fadeIdle)
                out *= fadeGain;

            channels[c][i] = (Sample) out;
            pendingOutput[(size_t) c] = out;
            outputPeak = std::max (outputPeak, std::abs (out));
        }
        dryIndex = (dryIndex + 1) & (dryRingLength - 1);

        appliedGain = bypassValue >= 1.0 ? 1.0 : g;
        outputPending = true;

        if (fadeState == fadingOut)
        {
            fadeGain -= fadeStep;
            if (fadeGain <= 0.0)
            {
                fadeGain = 0.0;
                flushOutputDetector(); // the switch re-aligns the output detector's steps
                applyLatencyMode();
                fadeState = fadingIn;
            }
        }
        else if (fadeState == fadingIn)
        {
            fadeGain += fadeStep;
            if (fadeGain >= 1.0)
            {
                fadeGain = 1.0;
                fadeState = fadeIdle;
            }
        }
    }
}

void LevelerEngine::BiquadPair::setCoefficients (const Biquad& design) noexcept
{
    for (int c = 0; c < maxChannels; ++c)
    {
        b0[c] = design.b0;
        b1[c] = design.b1;
        b2[c] = design.b2;
        a1[c] = design.a1;
        a2[c] = design.a2;
    }
}

void LevelerEngine::BiquadPair::reset() noexcept
{
    for (int c = 0; c < maxChannels; ++c)
        z1[c] = z2[c] = 0.0;
}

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

void LevelerEngine::controlStep() noexcept
{
    const auto& s = inDetector.step();

    const double l = leveler.step (s);
    const double r = rider.step (s, l, reference, range);
    double g = smoother.step (r, l, s, reference, range);

    // The zone's edges glide in the log domain (20 ms) instead of jumping to new settings.
    if (zoneCurrent.low != zoneTarget.low || zoneCurrent.high != zoneTarget.high)
    {
        auto glide = [this] (double from, double to)
        {
            const double target = std::log (to);
            const double t = std::log (from) + (target - std::log (from)) * zoneGlide;
            return std::abs (t - target) < zoneSnapLog ? to : std::exp (t);
        };
        const double low = glide (zoneCurrent.low, zoneTarget.low);
        const double high = glide (zoneCurrent.high, zoneTarget.high);
        zoneCurrent = (low == zoneTarget.low && high == zoneTarget.high) ? zoneTarget : ZoneBand (low, high);
        setZoneFilters();
    }

    zoneShareSmoothed += s.voiceActivity * zoneShareSmoothing * (s.zoneShare - zoneShareSmoothed);

    // The zone is lifted less, so the whole would fall short of the target: lift the rest a little more
    // (by at most 3 dB) so that the overall loudness still arrives.
    if (zoneAmount > 0.0 && g > 0.0 && zoneShareSmoothed > 0.0)
    {
        const double g0 = g;
        const double amount = std::clamp (zoneAmount, 0.0, 1.0);
        const double share = std::clamp (zoneShareSmoothed, 0.0, 1.0);
        for (int k = 0; k < zoneCompensationIterations; ++k)
        {
            double v = std::pow (10.0, -amount * g / 10.0);
            v = std::max (1.0 - (1.0 - v) * share, zoneMinPowerRatio);
            g = g0 - 10.0 * std::log10 (v);
        }
        g = std::min (g, g0 + zoneMaxCompensationDb);
    }

    // De-esser: the more of the recent energy lies in the high band, the more it is turned down.
    const double deEssWanted = s.voiceActivity > 0.0
                                 ? deEssAmount * deEssMaxDb * std::clamp ((s.highShare - deEssShareStart) / deEssShareSpan, 0.0, 1.0)
                                 : 0.0;
    deEssDb += (deEssWanted > deEssDb ? deEssAttack : deEssRelease) * (deEssWanted - deEssDb);
    deEssGainTarget = deEssDb == 0.0 ? 1.0 : gainmath::dbToGain (-deEssDb); // 10^0, without the pow

    // Ramp to the new gain over the next step, so it never jumps.
    gainTarget = gainmath::dbToGain (g);
    gainDb = g;
    rampCount = inDetector.blockSize();
    gainIncrement = (gainTarget - gainLinear) / rampCount;

    frame.inputPeakDb = (float) gainmath::energyToDb (inputPeak * inputPeak);
    frame.inputLevelDb = (float) s.levelDb;
    frame.inputShortLoudness = (float) s.shortLoudness;
    frame.inputBlockLoudness = (float) gainmath::energyToLoudness (s.blockEnergy);
    frame.belowFloor = s.voiceActivity <= 0.0 ? 1 : 0;
    inputPeak = 0.0;
    inputLoudnessEnergy += (s.blockEnergy - inputLoudnessEnergy) * meterSmoothing;
}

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

void LevelerEngine::storeMeters() noexcept
{
    const auto& s = inDetector.step();
    meterValues.gainDb = (float) (gainDb - appliedLimiterDb);
    meterValues.phraseLoudness = (float) (s.phraseValid ? s.phraseLoudness : gainmath::restDb);
    meterValues.shortLoudness = (float) s.shortLoudness;
    meterValues.referenceLevel = (float) reference;
    meterValues.belowFloor = s.voiceActivity <= 0.0 ? 1u : 0u;
    meterValues.inputLoudness = (float) gainmath::energyToLoudness (inputLoudnessEnergy);
    meterValues.outputLoudness = (float) gainmath::energyToLoudness (outputLoudnessEnergy);
    meterValues.deEssDb = (float) deEssDb;
    // The hold-back of the block's last sample; computed here, once, rather than on every sample.
    zoneHoldBackDb = zoneLift > 0.0 ? gainmath::gainToDb (zoneLift) * zoneAmount : 0.0;
    meterValues.zoneHoldBackDb = (float) zoneHoldBackDb;
    meterValues.characterDrive = (float) (std::clamp (peakFollower * gainLinear / characterReference, 0.0, maxCharacterDrive)
                                          * characterAmount);
    meterValues.storeTo (sharedMeters);
}
} // namespace qln
