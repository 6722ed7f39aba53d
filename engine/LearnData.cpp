#include "engine/LearnData.h"

#include "engine/EngineSettings.h"
#include "engine/ScopeData.h"

#include <algorithm>
#include <cmath>

namespace qln
{
namespace
{
constexpr std::size_t minSteps = 100; // fewer: LEARN heard nothing at all
constexpr double noiseQuantile = 0.05, peakQuantile = 0.95;
constexpr float gateAboveNoiseDb = 12.0f; // voice lies well above the noise...
constexpr float gateBelowPeakDb = 30.0f;  // ...and within 30 dB of the loudest steps
constexpr double minVoicedSeconds = 3.0;
constexpr float floorAboveNoiseDb = 6.0f; // Floor stays clear of the noise...
constexpr float floorBelowPeakDb = 32.0f; // ...not too far below the peak...
constexpr double quietVoiceQuantile = 0.1;
constexpr float floorBelowQuietVoiceDb = 8.0f; // ...and below the quieter voiced steps
constexpr double phraseWindowSeconds = 0.4, phraseHopSeconds = 0.1;
constexpr std::size_t phraseVoicedTenths = 6; // a phrase window is more than 6/10 voiced
constexpr std::size_t minPhrases = 5;
constexpr double phraseLowQuantile = 0.05, phraseMedianQuantile = 0.5, phraseHighQuantile = 0.95;
constexpr double targetStepsPerDb = 2.0; // Target in half-dB steps
constexpr double rangeSpreadShare = 0.5, rangeMarginDb = 2.0;
constexpr float minRange = 3.0f;        // LEARN's own: never propose a rider that barely moves
constexpr double energyFloor = 1.0e-24; // before a logarithm: -240 dB

int stepsFor (double seconds, double secondsPerStep)
{
    return std::max (1, (int) std::lround (seconds / secondsPerStep));
}

/** Number text as the scope header shows it: `decimals` digits after the point, 0 meaning the
    framework's default formatting of a double. */
juce::String number (double value, int decimals)
{
    return decimals > 0 ? juce::String (value, decimals) : juce::String (value);
}
} // namespace

LearnResult LearnData::analyse() const
{
    LearnResult result;

    if (levels.size() < minSteps)
    {
        result.message = "Nothing heard - play the vocal while LEARN is on.";
        return result;
    }

    result.noise = quantile (levels, noiseQuantile);
    const auto peak = quantile (levels, peakQuantile);
    const auto gate = std::max (result.noise + gateAboveNoiseDb, peak - gateBelowPeakDb);

    std::vector<float> voiced;
    std::copy_if (levels.begin(), levels.end(), std::back_inserter (voiced), [gate] (float l) { return l > gate; });
    const auto voicedSeconds = (double) voiced.size() * secondsPerStep;
    if (! (voicedSeconds >= minVoicedSeconds))
    {
        result.message = "Only " + number (voicedSeconds, 1) + " s of voice - play at least 10 s of the vocal.";
        return result;
    }

    // std::round: halves go away from zero, as a listener reading -52.5 expects -53.
    const auto floorDb = std::max (result.noise + floorAboveNoiseDb,
        std::min (peak - floorBelowPeakDb, quantile (voiced, quietVoiceQuantile) - floorBelowQuietVoiceDb));
    result.floor = std::clamp (std::round (floorDb), (float) minFloorDb, (float) maxFloorDb);

    // Two vectors filled side by side; should they ever differ in length, read only where both exist.
    const auto length = std::min (levels.size(), loudness.size());
    const auto window = (std::size_t) stepsFor (phraseWindowSeconds, secondsPerStep);
    const auto hop = (std::size_t) stepsFor (phraseHopSeconds, secondsPerStep);
    std::vector<float> phrases;
    for (std::size_t s = 0; s + window <= length; s += hop)
    {
        std::size_t voicedInWindow = 0;
        auto energy = 0.0;
        for (auto i = s; i < s + window; ++i)
        {
            voicedInWindow += levels[i] > gate ? 1 : 0;
            energy += std::pow (10.0, (double) loudness[i] / 10.0);
        }
        if (voicedInWindow > phraseVoicedTenths * window / 10)
            phrases.push_back ((float) (10.0 * std::log10 (std::max (energy / (double) window, energyFloor))));
    }

    if (phrases.size() < minPhrases)
    {
        result.message = "Too few phrases - play a longer part of the vocal.";
        return result;
    }

    result.phraseLow = quantile (phrases, phraseLowQuantile);
    result.phraseMedian = quantile (phrases, phraseMedianQuantile);
    result.phraseHigh = quantile (phrases, phraseHighQuantile);

    result.target = std::clamp ((float) (std::round (targetStepsPerDb * result.phraseMedian) / targetStepsPerDb),
        (float) minTargetLufs, (float) maxTargetLufs);
    result.range = std::clamp (
        (float) std::round ((double) (result.phraseHigh - result.phraseLow) * rangeSpreadShare + rangeMarginDb),
        minRange, (float) maxRangeDb);

    result.ok = true;
    result.message = "Learned " + number (elapsedSeconds, 1) + " s (" + number (voicedSeconds, 1)
                     + " s voice): phrases " + number (result.phraseLow, 1) + " .. " + number (result.phraseHigh, 1)
                     + " LUFS, noise " + number (result.noise, 0) + " dBFS  ->  Target " + number (result.target, 1)
                     + " LUFS, Range " + juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) + number (result.range, 0)
                     + " dB, Floor " + number (result.floor, 0) + " dBFS";
    return result;
}
} // namespace qln
