#include "engine/SyllableLeveler.h"

#include "engine/GainMath.h"

#include <algorithm>
#include <cmath>

namespace qln
{
namespace
{
constexpr double slowestAttackSeconds = 0.15;   // Natural (t = 0)
constexpr double tightAttackRatio = 1.0 / 30.0; // Tight (t = 1) is 30 times faster: 5 ms
constexpr double maxFollow = 0.9;               // share of the 8 ms loudness in the syllable level at t = 1
constexpr double maxFollowBelowShortDb = 12.0;  // the syllable level never follows further down than this
constexpr double fadeStartBaseDb = 9.0, fadeEndBaseDb = 18.0, fadeTightDb = 6.0;
constexpr double integratorBaseSeconds = 0.2, integratorTightFactor = 4.0;
constexpr double maxLiftDb = 9.0, maxLiftLowLatencyDb = 4.5; // without lookahead a lift must stay gentler
constexpr double fasterDownFactor = 0.6;                     // going down is faster than going up
constexpr double longPauseSeconds = 0.8;                     // after this much pause a lift starts to fade
constexpr double pauseReleaseSeconds = 2.0;
} // namespace

SyllableLeveler::SyllableLeveler() noexcept
{
    configure (strength, deEss, false);
    setControlRate (controlRate);
}

void SyllableLeveler::setControlRate (double stepsPerSecond) noexcept
{
    controlRate = stepsPerSecond;
    pauseRelease = gainmath::onePoleCoefficient (pauseReleaseSeconds, controlRate);
    integrator.configure (integrator.tau, controlRate);
    updateShares();
}

void SyllableLeveler::configure (double tight, double deEssAmount, bool lowLatency) noexcept
{
    const double t = std::clamp (tight, 0.0, 1.0);
    strength = t;
    attackTime = slowestAttackSeconds * std::pow (tightAttackRatio, t);
    follow = maxFollow * t * t;
    fadeStartDb = fadeStartBaseDb + fadeTightDb * t;
    fadeEndDb = fadeEndBaseDb + fadeTightDb * t;
    integrator.configure (integratorBaseSeconds * std::pow (integratorTightFactor, t), controlRate);
    maxDb = lowLatency ? maxLiftLowLatencyDb : maxLiftDb;
    deEss = std::clamp (deEssAmount, 0.0, 1.0);
    updateShares();
}

void SyllableLeveler::updateShares() noexcept
{
    attackShare = gainmath::onePoleCoefficientOrInstant (attackTime, controlRate);
    downShare = gainmath::onePoleCoefficientOrInstant (attackTime * fasterDownFactor, controlRate);
}

double SyllableLeveler::step (const DetectorStep& s) noexcept
{
    integrator.add (s.blockEnergy, s.voiceActivity, s.phraseStart);
    gainDb = std::clamp (gainDb, -maxDb, maxDb);

    const bool voiced = s.voiceActivity > 0.0;
    if (voiced && integrator.valid)
    {
        // With Tight the syllable level follows the 8 ms loudness, never more than 12 dB below the 30 ms one.
        const double syllable =
            s.shortLoudness
            + follow * (std::max (s.shortLoudness - maxFollowBelowShortDb, s.recentLoudness) - s.shortLoudness);
        const double diff = integrator.loudness - syllable;
        double want = diff * strength;

        if (diff > 0.0)
        {
            // A lift: deep dips such as breaths fade out of it (smoothstep between the two depths), and
            // sibilants are lifted less.
            const double o = std::clamp ((diff - fadeStartDb) / (fadeEndDb - fadeStartDb), 0.0, 1.0);
            want *= (1.0 - (3.0 - 2.0 * o) * o * o) * (1.0 - s.sibilanceShare * deEss);
        }

        want = std::clamp (want, -maxDb, maxDb);
        const double share = gainDb > want ? downShare : attackShare;
        gainDb += s.voiceActivity * integrator.confidence() * share * (want - gainDb);
    }
    else if (! voiced && s.pauseSeconds > longPauseSeconds && gainDb > 0.0)
    {
        gainDb -= gainDb * pauseRelease; // a lift fades out over a long pause; a cut stays
    }

    return gainDb;
}

void SyllableLeveler::reset() noexcept
{
    gainDb = 0.0;
    integrator.reset();
}
} // namespace qln
