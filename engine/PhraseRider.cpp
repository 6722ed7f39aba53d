#include "engine/PhraseRider.h"

#include "engine/EngineSettings.h"
#include "engine/GainMath.h"

#include <algorithm>
#include <cmath>

namespace qln
{
namespace
{
constexpr double attackShareOfTimeConstant = 0.125;
constexpr double minAttackSeconds = 0.04, maxAttackSeconds = 0.25;
constexpr double integratorShareOfTimeConstant = 0.25;
constexpr double activitySeconds = 1.5;
constexpr double restActivity = 0.85;             // a fresh rider assumes mostly voiced material
constexpr double activityCountLimitSeconds = 0.3; // pauses are counted up to about this long
constexpr double minActivity = 0.4;               // sparse phrases are corrected by at most 4 dB
constexpr double fasterDownFactor = 0.6;          // going down is faster than going up
constexpr double onsetJumpDb = 9.0;               // a syllable this far above the phrase is a new onset
constexpr double onsetRecentMarginDb = 1.5;       // the 8 ms loudness counts 1.5 dB less than it reads
constexpr double onsetGuardSeconds = 0.1;
constexpr double onsetHeadroomDb = 0.5; // an onset may come out this far above the reference
constexpr double longPauseSeconds = 0.8;
constexpr double pauseReleaseSeconds = 2.0;
} // namespace

PhraseRider::PhraseRider() noexcept
{
    setTimeConstant (riderTimeConstantSeconds (EngineSettings {}.speed));
    setControlRate (controlRate);
}

void PhraseRider::setControlRate (double stepsPerSecond) noexcept
{
    controlRate = stepsPerSecond;
    pauseRelease = gainmath::onePoleCoefficient (pauseReleaseSeconds, controlRate);
    activityCoefficient = std::exp (-1.0 / (activitySeconds * controlRate));
    integrator.configure (integrator.tau, controlRate);
    updateShares();
}

void PhraseRider::setTimeConstant (double seconds) noexcept
{
    timeConstant = seconds;
    attackTime = std::clamp (timeConstant * attackShareOfTimeConstant, minAttackSeconds, maxAttackSeconds);
    integrator.configure (timeConstant * integratorShareOfTimeConstant, controlRate);
    updateShares();
}

void PhraseRider::updateShares() noexcept
{
    attackShare = gainmath::onePoleCoefficientOrInstant (attackTime, controlRate);
    downShare = gainmath::onePoleCoefficientOrInstant (attackTime * fasterDownFactor, controlRate);
}

double PhraseRider::step (const DetectorStep& s, double levelerDb, double reference, double range) noexcept
{
    gainDb = std::clamp (gainDb, -range, range);

    // The rider measures the phrase as it comes out of the leveler.
    integrator.add (std::pow (10.0, levelerDb / 10.0) * s.blockEnergy, s.voiceActivity, s.phraseStart);

    const bool voiced = s.voiceActivity > 0.0;
    if (! voiced)
    {
        if (unvoicedSteps <= 1 + (int) (activityCountLimitSeconds * controlRate))
            ++unvoicedSteps;
    }
    else
    {
        // The pause just ended counts as unvoiced time in the activity average, unless a new phrase starts.
        if (unvoicedSteps > 0)
        {
            if (! s.phraseStart)
                activity *= std::exp (-unvoicedSteps / (activitySeconds * controlRate));
            unvoicedSteps = 0;
        }
        activity = (1.0 - activityCoefficient) * s.voiceActivity + activityCoefficient * activity;
    }

    if (voiced && integrator.valid)
    {
        // A phrase with gaps reads quieter than it sounds: credit the gaps back, by at most 4 dB.
        phraseLoudness = integrator.loudness + 10.0 * std::log10 (std::max (activity, minActivity));
        const double want = std::clamp (reference - phraseLoudness, -range, range);
        const double share = want < gainDb ? downShare : attackShare;
        double g = gainDb + integrator.confidence() * s.voiceActivity * share * (want - gainDb);

        // Onset guard: for the first 0.1 s of voiced time of a phrase (or after a sudden jump) the gain
        // may not bring the loudest onset value, after the leveler, above reference + 0.5 dB.
        const double onset = std::max (s.recentLoudness - onsetRecentMarginDb, s.shortLoudness);
        const bool jump = s.phraseValid && onset > s.phraseLoudness + onsetJumpDb;
        if (s.voicedSeconds <= 0.0 || (jump && holdTime <= 0.0))
        {
            peakLoudness = onset;
            holdTime = onsetGuardSeconds;
        }

        if (holdTime > 0.0)
        {
            peakLoudness = std::max (onset, peakLoudness);
            g = std::min (g, reference + onsetHeadroomDb - peakLoudness - levelerDb);
            holdTime -= s.voiceActivity / controlRate;
        }

        gainDb = std::clamp (g, -range, range);
    }
    else if (! voiced && s.pauseSeconds > longPauseSeconds && gainDb > 0.0)
    {
        gainDb -= gainDb * pauseRelease; // a lift fades out over a long pause; a cut stays
    }

    return gainDb;
}

void PhraseRider::reset() noexcept
{
    holdTime = 0.0;
    peakLoudness = gainmath::restDb;
    gainDb = 0.0;
    phraseLoudness = gainmath::restDb;
    integrator.reset();
    activity = restActivity;
    unvoicedSteps = 0;
}
} // namespace qln
