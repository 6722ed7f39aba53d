/*
 * Runs each channel through fixed biquad chains sample by sample and adds up the energies of five
 * bands: K-weighted vocal, sibilance, high band, raw and the zone band. Once countFrame reports a
 * finished control step, completeStep turns the sums into per-sample energies and pushes them into
 * rings spanning the short-term window. From those rings it derives the short-term and recent
 * loudness, voice activity, the band shares, the pause timing and the phrase loudness, all in
 * `current`. prepare() must come first; it sets the step and window sizes and the filter designs,
 * then resets.
 */
#include "engine/LoudnessDetector.h"

#include "engine/GainMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qln
{
using gainmath::energyToDb;
using gainmath::lufsOffset;

namespace
{
constexpr double defaultSampleRate = 44100.0;
constexpr double stepSeconds = 0.001;              // one control step: far finer than a syllable
constexpr double windowSeconds = 0.030;            // short-term loudness window
constexpr double recentSeconds = 0.008;            // recent loudness window
constexpr double fullVoiceAboveFloorDb = 6.0;      // voice activity reaches 1 this far above the floor
constexpr double newVoicedTimePauseSeconds = 0.12; // a pause this long restarts the voiced time
constexpr double newPhrasePauseSeconds = 0.3;      // a pause longer than this starts a new phrase
constexpr double maxPauseSeconds = 1.0e9;
constexpr double butterworthQ = std::numbers::sqrt2 / 2.0;
constexpr double vocalHighPassHz = 150.0, vocalLowPassHz = 6000.0;
constexpr double sibilanceHighPassHz = 5000.0, sibilanceLowPassHz = 10000.0;
constexpr double highBandHz = 5000.0, highBandMaxFraction = 0.4;
constexpr double zonePrepareHz = 283.0, zonePrepareMaxFraction = 0.45; // about the centre of 200..400 Hz
constexpr double sibilanceNormHz = 7071.067811865475; // geometric centre of the 5..10 kHz sibilance band
} // namespace

LoudnessDetector::LoudnessDetector()
{
    for (auto& channel : bank)
        resetBiquads (channel.data(), numSections);
}

void LoudnessDetector::prepare (double newSampleRate) noexcept
{
    rate = gainmath::usableRate (newSampleRate, defaultSampleRate);

    // At 48000 Hz a step is lround(48) = 48 samples, so stepsPerSecond is 1000; at 44100 Hz it is
    // 44 samples, so about 1002.3 steps per second.
    samplesPerStep = std::max (1, (int) std::lround (rate * stepSeconds));
    stepsPerSecond = rate / samplesPerStep;

    // At 1000 steps/s the window is 30 steps and the recent span is 8 steps; the recent span is
    // never longer than the window, and the window never exceeds the ring's capacity.
    windowSteps = std::clamp ((int) std::lround (stepsPerSecond * windowSeconds), 1, ringLength);
    recentSteps = std::min (std::max ((int) std::lround (stepsPerSecond * recentSeconds), 1), windowSteps);

    // The phrase leak keeps its own time constant, but its per-step coefficient depends on the
    // step rate, so it is recomputed here.
    phrase.configure (phrase.tau, stepsPerSecond);

    designSections();

    // Sections 4 and 5 share one high-pass design, so their response is squared, then section 6 is
    // applied. At 44100 Hz, f is min(17640, 7071) = 7071 Hz. At 16000 Hz, f is 6400 Hz. A
    // near-zero response falls back to 1 rather than a huge gain.
    const auto f = std::min (highBandMaxFraction * rate, sibilanceNormHz);
    const auto h4 = biquadMagnitudeSquared (bank[0][4], f, rate);
    const auto p = h4 * h4 * biquadMagnitudeSquared (bank[0][6], f, rate);
    sibilanceNormalisation = p > 1.0e-6 ? 1.0 / p : 1.0;

    reset();
}

void LoudnessDetector::designSections() noexcept
{
    // The order is relied on by process(): 0-1 K-weighting, 2-3 vocal band, 4-6 sibilance, 7-8
    // high band, 9 zone. The capped corners stay below Nyquist; at 8000 Hz, for example, the high
    // band sits at 3200 Hz.
    const Biquad designs[numSections] = {
        designKWeightingShelf (rate),
        designKWeightingHighPass (rate),
        designHighPass (vocalHighPassHz, butterworthQ, rate),
        designLowPass (vocalLowPassHz, butterworthQ, rate),
        designHighPass (sibilanceHighPassHz, butterworthQ, rate),
        designHighPass (sibilanceHighPassHz, butterworthQ, rate),
        designLowPass (sibilanceLowPassHz, butterworthQ, rate),
        designHighPass (std::min (highBandMaxFraction * rate, highBandHz), butterworthQ, rate),
        designHighPass (std::min (highBandMaxFraction * rate, highBandHz), butterworthQ, rate),
        designBandPass (std::min (zonePrepareMaxFraction * rate, zonePrepareHz), 1.0, rate),
    };

    // Coefficients only; the filter states are cleared by the reset() that prepare() calls
    // afterwards.
    for (auto& channel : bank)
        for (int i = 0; i < numSections; ++i)
            channel[(size_t) i] = designs[i];
}

void LoudnessDetector::reset() noexcept
{
    for (auto& channel : bank)
        for (auto& section : channel)
            section.reset();

    sampleCounter = 0;
    vocalSum = sibilanceSum = highSum = rawSum = zoneSum = 0.0;

    for (auto& ring : rings)
        ring.fill (0.0);
    ringIndex = 0;
    ringSums.fill (0.0);

    phrase.reset();

    current = DetectorStep {};
}

bool LoudnessDetector::process (const double* samples, int channelCount) noexcept
{
    // A channel count of 0 or below still processes one channel.
    const int n = std::clamp (channelCount, 1, maxChannels);
    FrameEnergies e;

    for (int c = 0; c < n; ++c)
    {
        auto& s = bank[(size_t) c];
        const auto x = gainmath::sanitisedSample (samples[c]);

        // Sibilance and zone are taken from the K-weighted vocal signal, but the high band comes
        // from the raw sample.
        const auto v = s[3].processSample (s[2].processSample (s[1].processSample (s[0].processSample (x))));
        const auto sib = s[6].processSample (s[5].processSample (s[4].processSample (v)));
        const auto h = s[8].processSample (s[7].processSample (x));
        const auto z = s[zoneSection].processSample (v);

        e.vocal += v * v;
        e.sibilance += sib * sib;
        e.high += h * h;
        e.raw += x * x;
        e.zone += z * z;
    }

    vocalSum += e.vocal;
    sibilanceSum += e.sibilance;
    highSum += e.high;
    rawSum += e.raw;
    zoneSum += e.zone;

    // The sums keep growing across frames; only the frame that completes a step publishes a new
    // DetectorStep.
    if (! countFrame (n))
        return false;

    completeStep ({ vocalSum, sibilanceSum, highSum, rawSum, zoneSum });
    return true;
}

void LoudnessDetector::completeStep (const FrameEnergies& sums) noexcept
{
    sampleCounter = 0;

    const double n = samplesPerStep;
    // Vocal, sibilance and zone energies carry the channel weight. High and raw energies do not,
    // because only their ratio is used.
    const double g = weightOfChannels / n;
    const double vocal = g * sums.vocal;
    const double sib = g * sums.sibilance * sibilanceNormalisation;
    const double zoneEnergy = g * sums.zone;
    const double high = sums.high / n;
    const double raw = sums.raw / n;
    vocalSum = sibilanceSum = highSum = rawSum = zoneSum = 0.0;

    // Part of the sibilance is discounted. For example, vocal 1.0, sibilance 0.5 and discount 0.4
    // give 0.8, clamped so it never goes below 0.
    current.blockEnergy = std::max (0.0, vocal - discount * sib);

    // Rings of the last `window` steps with running sums of the first four.
    const double values[numRings] = { current.blockEnergy, vocal, sib, high, raw, zoneEnergy };
    // For the summed rings, the value being overwritten leaves the running sum as the new one
    // enters.
    const int written = ringIndex;
    for (int r = 0; r < numRings; ++r)
    {
        auto& slot = rings[(size_t) r][(size_t) written];
        if (r < numSummedRings)
            ringSums[(size_t) r] += values[r] - slot;
        slot = values[r];
    }

    if (++ringIndex >= windowSteps)
    {
        // Recompute the sums exactly once per lap, so rounding errors of the running sums never pile up.
        ringIndex = 0;
        for (int r = 0; r < numSummedRings; ++r)
        {
            double sum = 0.0;
            for (int i = 0; i < windowSteps; ++i)
                sum += rings[(size_t) r][(size_t) i];
            ringSums[(size_t) r] = sum;
        }
    }

    const double meanEnergy = std::max (ringSums[blockRing], 0.0) / windowSteps;
    current.shortLoudness = energyToDb (meanEnergy) + lufsOffset;
    // levelDb is the level per weighted channel; the 1e-9 floor keeps the divisor from reaching
    // zero.
    current.levelDb = energyToDb (meanEnergy / std::max (channelsInStep * weightOfChannels, 1.0e-9));

    // For example, with a floor of -50 dB, a level of -47 dB gives activity 0.5, and -44 dB or
    // above gives 1.
    current.voiceActivity = std::clamp ((current.levelDb - floorDb) / fullVoiceAboveFloorDb, 0.0, 1.0);

    const double vocalWindow = ringSums[vocalRing];
    const bool hasVocal = vocalWindow > 1.0e-20;
    current.sibilanceShare = hasVocal ? std::clamp (ringSums[sibilanceRing] / vocalWindow, 0.0, 1.0) : 0.0;
    // The zone ring is summed directly over the window each step instead of keeping a running sum.
    double zoneWindow = 0.0;
    for (int i = 0; i < windowSteps; ++i)
        zoneWindow += rings[zoneRing][(size_t) i];
    current.zoneShare = hasVocal ? std::clamp (zoneWindow / vocalWindow, 0.0, 1.0) : 0.0;

    // The newest `recentCount` entries, ending with the one just written.
    double recentBlock = 0.0, recentHigh = 0.0, recentRaw = 0.0;
    for (int j = 0; j < recentSteps; ++j)
    {
        // Walks back from the slot just written, wrapping. With written 2, 8 recent steps and a
        // 30-step window, it reads slots 2, 1, 0, 29, 28, 27, 26 and 25.
        const auto i = (size_t) ((written - j + windowSteps) % windowSteps);
        recentBlock += rings[blockRing][i];
        recentHigh += rings[highRing][i];
        recentRaw += rings[rawRing][i];
    }
    current.recentLoudness = energyToDb (std::max (recentBlock, 0.0) / recentSteps) + lufsOffset;
    // On near-silence the share is 0 rather than a ratio of rounding noise.
    current.highShare = recentRaw > 1.0e-14 ? std::clamp (recentHigh / recentRaw, 0.0, 1.0) : 0.0;

    // Pause and phrase bookkeeping.
    const double previousPause = current.pauseSeconds;
    if (current.voiceActivity > 0.0)
    {
        // Voiced time grows by activity times step length and restarts after a pause of at least
        // 0.12 s. phraseStart is true only on the first voiced step after more than 0.3 s of
        // pause.
        current.voicedSeconds = previousPause >= newVoicedTimePauseSeconds
                                    ? 0.0
                                    : current.voicedSeconds + current.voiceActivity / stepsPerSecond;
        current.phraseStart = previousPause > newPhrasePauseSeconds;
        current.pauseSeconds = 0.0;
    }
    else
    {
        current.phraseStart = false;
        current.pauseSeconds = std::min (previousPause + 1.0 / stepsPerSecond, maxPauseSeconds);
    }

    // The phrase loudness: a leak that runs only as fast as the voice is present.
    phrase.add (current.blockEnergy, current.voiceActivity, current.phraseStart);
    current.phraseLoudness = phrase.loudness;
    current.phraseValid = phrase.valid;
}

void LoudnessDetector::setFloor (double newFloorDb) noexcept
{
    if (std::isfinite (newFloorDb))
        floorDb = newFloorDb;
}

void LoudnessDetector::setDeEssDiscount (double newDiscount) noexcept
{
    if (std::isfinite (newDiscount))
        discount = std::clamp (newDiscount, 0.0, 1.0);
}

void LoudnessDetector::setChannelWeight (double weight) noexcept
{
    // Negative or non-finite weights are ignored and the previous weight stays.
    if (std::isfinite (weight) && weight >= 0.0)
        weightOfChannels = weight;
}

void LoudnessDetector::setPauseSeconds (double seconds) noexcept
{
    // Infinity is clamped to maxPauseSeconds, while NaN is ignored.
    if (! std::isnan (seconds))
        current.pauseSeconds = std::clamp (seconds, 0.0, maxPauseSeconds);
}

void LoudnessDetector::setZoneCoefficients (const Biquad& design) noexcept
{
    for (auto& channel : bank)
        channel[zoneSection].setCoefficients (design);
}
} // namespace qln
