#include "engine/CharacterStage.h"

#include "engine/BiquadLanes.h"

#include "engine/GainMath.h"
#include "engine/ProcessorFeatures.h"
#include "engine/Saturation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// The vector helpers are always inlined: no 256-bit value crosses a call boundary outside AVX code.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace qln
{
namespace
{
constexpr double defaultSampleRate = 44100.0;
constexpr int ringMask = CharacterStage::ringLength - 1;
constexpr int centreIndex = CharacterStage::numTaps / 2;

// Half-band design: Kaiser's formula puts the stop band of a beta 7.5 window near -77 dB
// (beta = 0.1102 (A - 8.7)).
constexpr double kaiserBeta = 7.5;

// The odd-phase samples of the 2x rate: the centre tap of the up-sampler meets the input 15 samples ago,
// that of the down-sampler the odd-phase sample 16 steps ago.
constexpr int upsamplerCentreDelay = 15;    // samples ago
constexpr int downsamplerCentreOffset = 16; // (j + 16) AND 31 = j - 16

constexpr double mixRampSeconds = 0.01;
constexpr double driveRampSeconds = 0.01;
constexpr double dcBlockerHz = 10.0;
constexpr double energySeconds = 0.5;
constexpr double compensationSeconds = 0.05;
constexpr double maxCompensationDb = 4.0;

constexpr double restEnergy = 1.0e-12;
constexpr double minWetEnergy = 1.0e-10; // below this the wet level says nothing about the ratio
constexpr double openMixAbove = 1.0e-4;  // a smaller amount counts as off
constexpr double minDrive = 1.0e-9;      // below this the curves are straight lines
constexpr double minDrivenStep = 1.0e-6; // closer inputs take the curve's midpoint, not a quotient

constexpr double minReferenceGain = 0.01, maxReferenceGain = 1.0;

// Drive per type at full amount and a reference gain of 1.
constexpr double driveScale[] = { 0.55, 0.95, 1.25 }; // Tube, Tape, Iron

// Tape's low-pass slides down from above the audio band as the amount rises.
constexpr double tapeOpenHz = 22000.0;
constexpr double tapeSlideHz = 13000.0;
constexpr double maxFilterFraction = 0.45;

// Equaliser colours per type, at full amount (gains scale with sqrt (amount)).
constexpr double tubeWarmthHz = 220.0, tubeWarmthQ = 0.7, tubeWarmthDb = 2.5;
constexpr double tubeAirHz = 8000.0, tubeAirDb = -2.5;
constexpr double tapeBumpHz = 100.0, tapeBumpQ = 1.0, tapeBumpDb = 3.0;
constexpr double tapeTopHz = 16000.0;
constexpr double ironLowHz = 180.0, ironLowDb = 2.5;
constexpr double ironPresenceHz = 1500.0, ironPresenceQ = 0.9, ironPresenceDb = 3.0;

/** sum over k = 0..31 of taps[k] x history[k]. Four running sums (lane j takes k = j, j + 4, ..), added
    at the end, instead of one: a single sum is a chain of 32 dependent additions, which made this the
    stage's (and, with the character on, the engine's) slowest part. Exact arithmetic in another order
    of addition, no approximation; the result differs from the one-sum order only in the last bits. The
    four sums are the four lanes of a vector: element-wise + and * round as scalar code does, so the
    SSE2 and the AVX builds of this body give the same bits.
    The newest sample (history[0], just stored) comes in a register: a wide load over a scalar store
    still in flight cannot take its data from the store buffer and stalls. */
[[gnu::always_inline]] inline double dotBody (const double* taps, const double* history, double newest) noexcept
{
    // From +0, as the scalar sums started, so even the sign of a zero result stays the same.
    lanes::V4 sums =
        lanes::V4 {} + lanes::load<lanes::V4> (taps) * lanes::V4 { newest, history[1], history[2], history[3] };
    for (int k = 4; k < CharacterStage::ringLength; k += 4)
        sums += lanes::load<lanes::V4> (taps + k) * lanes::load<lanes::V4> (history + k);
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

double dotPlain (const double* taps, const double* history, double newest) noexcept
{
    return dotBody (taps, history, newest);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target ("avx")]] double dotAvx (const double* taps, const double* history, double newest) noexcept
{
    return dotBody (taps, history, newest);
}
#endif

} // namespace

CharacterStage::CharacterStage (bool allowAvx) noexcept
    : avx (allowAvx && processorHasAvx())
{
    prepare (defaultSampleRate);
}

void CharacterStage::prepare (double sampleRate) noexcept
{
    rate = gainmath::usableRate (sampleRate, defaultSampleRate);

    // Windowed-sinc half-band low-pass at a quarter of the 2x rate. Every other tap falls on a zero of
    // the sinc, which is what lets each phase of the 2x rate cost one 32-tap dot product.
    double sum = 0.0;
    for (int n = 0; n < numTaps; ++n)
    {
        const int m = n - centreIndex;
        const double halfPiM = std::numbers::pi * m / 2.0;
        const double sinc = m == 0 ? 1.0 : std::sin (halfPiM) / halfPiM;
        const double ratio = (double) m / centreIndex;
        const double window =
            besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - ratio * ratio))) / besselI0 (kaiserBeta);
        halfBandTaps[(size_t) n] = 0.5 * sinc * window;
        sum += halfBandTaps[(size_t) n];
    }
    for (auto& tap : halfBandTaps)
        tap /= sum;
    for (int k = 0; k < ringLength; ++k)
        evenTaps[(size_t) k] = halfBandTaps[(size_t) (2 * k)];
    centreTap = halfBandTaps[centreIndex];

    mixStep = 1.0 / (mixRampSeconds * rate);
    driveRampLength = std::max (1, (int) std::lround (driveRampSeconds * rate));
    dcCoefficient = 1.0 - 2.0 * std::numbers::pi * dcBlockerHz / rate;
    energySmoothing = gainmath::onePoleCoefficient (energySeconds, rate);
    compSmoothing = gainmath::onePoleCoefficient (compensationSeconds, rate);
    minCompensation = gainmath::dbToGain (-maxCompensationDb);
    maxCompensation = gainmath::dbToGain (maxCompensationDb);

    configure();
    reset();
}

void CharacterStage::reset() noexcept
{
    for (auto& s : channels)
    {
        s.input.fill (0.0);
        s.phase0.fill (0.0);
        s.phase1.fill (0.0);
        s.dry.fill (0.0);
        s.inputPos = s.phase0Pos = s.phaseIndex = s.dryIndex = 0;
        s.previousDriven = 0.0;
        s.previousIntegral = saturateIntegral (currentType, 0.0);
        s.tapeState = 0.0;
        s.dcPreviousIn = s.dcPreviousOut = 0.0;
        for (auto& section : s.equaliser)
            section.reset();
        s.dryEnergy = s.wetEnergy = restEnergy;
    }

    mixCurrent = mixTargetValue;
    compensationGain = 1.0;
    driveValue = currentDrive;
    driveIncrement = 0.0;
    driveRampCount = 0;
}

void CharacterStage::configure() noexcept
{
    const double s = std::sqrt (currentAmount);

    const double tapeHz = currentType == characterType::tape ? tapeOpenHz - tapeSlideHz * s : tapeOpenHz;
    const double g = std::tan (std::numbers::pi * std::min (tapeHz, maxFilterFraction * rate) / rate);
    tapeCoefficient = g / (1.0 + g);

    switch (currentType)
    {
        case characterType::tape:
            equaliserDesigns[0] = designPeak (tapeBumpHz, tapeBumpQ, tapeBumpDb * s, rate);
            equaliserDesigns[1] = designShelf (tapeTopHz, 0.0, rate, true);
            break;
        case characterType::iron:
            equaliserDesigns[0] = designShelf (ironLowHz, ironLowDb * s, rate, false);
            equaliserDesigns[1] = designPeak (ironPresenceHz, ironPresenceQ, ironPresenceDb * s, rate);
            break;
        case characterType::tube:
        default:
            equaliserDesigns[0] = designPeak (tubeWarmthHz, tubeWarmthQ, tubeWarmthDb * s, rate);
            equaliserDesigns[1] = designShelf (tubeAirHz, tubeAirDb * s, rate, true);
            break;
    }

    for (auto& channel : channels)
        for (size_t i = 0; i < channel.equaliser.size(); ++i)
            channel.equaliser[i].setCoefficients (equaliserDesigns[i]);
}

void CharacterStage::updateDrive() noexcept
{
    currentDrive = std::sqrt (currentAmount) * driveScale[currentType] / currentReferenceGain;
    if (currentDrive == driveValue)
    {
        driveRampCount = 0;
        return;
    }
    driveRampCount = driveRampLength;
    driveIncrement = (currentDrive - driveValue) / driveRampLength;
}

void CharacterStage::setReferenceGain (double gain) noexcept
{
    if (! std::isfinite (gain))
        return;
    currentReferenceGain = std::clamp (gain, minReferenceGain, maxReferenceGain);
    updateDrive();
}

void CharacterStage::setType (int newType) noexcept
{
    const int t = std::clamp (newType, characterType::tube, characterType::iron);
    if (t == currentType)
        return;

    currentType = t;

    // The anti-aliased path divides the change of the antiderivative between two samples by the
    // change of its input; the previous value must be the new curve's, or the first sample after the
    // switch divides the gap between two unrelated curves by a tiny step and spikes.
    for (auto& s : channels)
        s.previousIntegral = saturateIntegral (currentType, s.previousDriven);

    updateDrive();
    configure();
}

void CharacterStage::setAmount (double newAmount) noexcept
{
    if (! std::isfinite (newAmount))
        return;
    currentAmount = std::clamp (newAmount, 0.0, 1.0);
    mixTargetValue = currentAmount > openMixAbove ? 1.0 : 0.0;
    updateDrive();
    configure();
}

void CharacterStage::setOversampling (bool shouldOversample) noexcept
{
    if (oversampling && ! shouldOversample)
        for (auto& s : channels) // the anti-aliased path's antiderivative, left out while oversampling
            s.previousIntegral = saturateIntegral (currentType, s.previousDriven);
    oversampling = shouldOversample;
}

double CharacterStage::oversampledSaturation (ChannelState& s, double x) const noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    const auto dot = avx ? dotAvx : dotPlain;
#else
    const auto dot = dotPlain;
#endif

    // Up: the even phase of the 2x rate is the half-band's even taps over the input; the odd phase
    // meets only the centre tap. The factor 2 restores the level lost to the inserted zeros.
    s.inputPos = (s.inputPos - 1) & ringMask; // one step back: the newest sample comes first
    s.input[(size_t) s.inputPos] = s.input[(size_t) (s.inputPos + ringLength)] = x;
    const double a = dot (evenTaps.data(), s.input.data() + s.inputPos, x);
    const double b = centreTap * s.input[(size_t) (s.inputPos + upsamplerCentreDelay)];

    // Saturate at the 2x rate, where the harmonics up to twice the old Nyquist frequency have room.
    const int j = s.phaseIndex;
    s.phase0Pos = (s.phase0Pos - 1) & ringMask;
    const double even = saturate (currentType, 2.0 * a * driveValue) / driveValue;
    s.phase0[(size_t) s.phase0Pos] = s.phase0[(size_t) (s.phase0Pos + ringLength)] = even;
    s.phase1[(size_t) j] = saturate (currentType, 2.0 * b * driveValue) / driveValue;

    // Down: the same half-band removes what lies above the base rate's Nyquist frequency.
    const double d = centreTap * s.phase1[(size_t) ((j + downsamplerCentreOffset) & ringMask)]
                     + dot (evenTaps.data(), s.phase0.data() + s.phase0Pos, even);
    s.phaseIndex = (j + 1) & ringMask;

    return d; // 31 samples late
}

double CharacterStage::antiAliasedSaturation (ChannelState& s, double x) const noexcept
{
    // First-order antiderivative anti-aliasing (Parker, Zavalishin, Le Bivic, "Reducing the aliasing
    // of nonlinear waveshaping using continuous-time convolution", DAFx 2016): the curve's mean over
    // the segment between two inputs instead of its value at one of them.
    const double u = x * driveValue;
    const double f = saturateIntegral (currentType, u);
    const double p = s.previousDriven;
    const double mean =
        std::abs (u - p) > minDrivenStep ? (f - s.previousIntegral) / (u - p) : saturate (currentType, (u + p) / 2.0);
    s.previousDriven = u;
    s.previousIntegral = f;

    // The mean carries a half-sample delay; only its distortion keeps it, the linear part is undelayed.
    return (mean - (u + p) / 2.0 + u) / driveValue;
}

double CharacterStage::colour (ChannelState& s, double y) const noexcept
{
    const double blocked = dcCoefficient * s.dcPreviousOut + (y - s.dcPreviousIn);
    s.dcPreviousIn = y;
    s.dcPreviousOut = blocked;

    const double equalised = s.equaliser[1].processSample (s.equaliser[0].processSample (blocked));

    // One-pole low-pass in trapezoidal (topology-preserving) form, heard only for Tape. It runs for
    // every type so that its state follows the signal: switching to Tape with a state left at 0 (or
    // from long ago) would drop the first output samples towards 0, a click.
    const double v = (equalised - s.tapeState) * tapeCoefficient;
    const double lowPassed = s.tapeState + v;
    s.tapeState = lowPassed + v;

    return currentType == characterType::tape ? lowPassed : equalised;
}

void CharacterStage::processFrame (double* samples, int numChannels) noexcept
{
    const int n = std::clamp (numChannels, 0, maxChannels);

    mixCurrent = mixCurrent < mixTargetValue ? std::min (mixCurrent + mixStep, mixTargetValue)
                                             : std::max (mixCurrent - mixStep, mixTargetValue);

    if (driveRampCount > 0)
    {
        driveValue += driveIncrement;
        if (--driveRampCount == 0)
            driveValue = currentDrive;
    }

    const bool wetOpen = mixCurrent > 0.0;
    const bool saturating = wetOpen && driveValue >= minDrive;
    double drySum = 0.0, wetSum = 0.0;

    for (int c = 0; c < n; ++c)
    {
        auto& s = channels[(size_t) c];
        const double x = gainmath::sanitisedSample (samples[c]);

        s.dry[(size_t) s.dryIndex] = x;
        s.dryIndex = (s.dryIndex + 1) & ringMask;
        const double dry = oversampling ? s.dry[(size_t) s.dryIndex] : x; // oldest: 31 samples ago

        if (! wetOpen)
        {
            samples[c] = dry;
            continue;
        }

        double y = dry;
        if (saturating && oversampling)
        {
            y = oversampledSaturation (s, x);
            // The anti-aliased path keeps running too, so the mode can switch without a transient. Its
            // state is the last driven input and that input's antiderivative; the antiderivative (a
            // logarithm and an exponential) is taken only when the path is switched in, from the same
            // input, so the state is the same, bit for bit.
            s.previousDriven = x * driveValue;
        }
        else if (saturating)
        {
            oversampledSaturation (s, x); // keeps the oversampling rings current
            y = antiAliasedSaturation (s, x);
        }

        y = colour (s, y);

        // Floored at their rest value: in a long silence they would otherwise sink into denormals,
        // which are slow wherever the caller has not switched them off. Levels that low (-120 dBFS)
        // never decide the compensation, which needs a wet energy above 1e-10.
        s.dryEnergy = std::max (s.dryEnergy + energySmoothing * (dry * dry - s.dryEnergy), restEnergy);
        s.wetEnergy = std::max (s.wetEnergy + energySmoothing * (y * y - s.wetEnergy), restEnergy);
        drySum += s.dryEnergy;
        wetSum += s.wetEnergy;

        samples[c] = dry + (y * compensationGain - dry) * mixCurrent;
    }

    if (wetOpen && wetSum > minWetEnergy)
    {
        const double r = std::clamp (std::sqrt (drySum / wetSum), minCompensation, maxCompensation);
        compensationGain += compSmoothing * (r - compensationGain);
    }
}
} // namespace qln
