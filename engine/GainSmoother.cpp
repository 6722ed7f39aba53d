#include "engine/GainSmoother.h"

#include "engine/GainMath.h"

#include <algorithm>
#include <cmath>

namespace qln
{
namespace
{
constexpr double attackSeconds = 0.0025;
constexpr double fastAttackSeconds = 0.0008;
constexpr double ceilingReleaseSeconds = 0.08;
constexpr double riseSeconds = 0.002;
constexpr double fallSeconds = 0.06;
constexpr double ceilingAboveReferenceDb = 6.0; // short-term loudness may exceed the reference by this much
constexpr double maxFloorDuckDb = 10.0;         // the floor rule takes the level down by at most this
constexpr double holdMarginSeconds = 0.003;     // the hold outlasts the lookahead by 3 ms

// The pause counter stops here, far above any hold the engine reaches (about 80 steps at most: 30 ms of
// lookahead, the 31 samples of the character stage and 3 ms at the slowest control rates). A counter
// that stopped just past the current hold would count a long pause as held again when the hold grows
// (Low Latency to Studio, a longer lookahead), and the floor duck would freeze mid-pause.
constexpr int maxCountedSteps = 1 << 16;
} // namespace

GainSmoother::GainSmoother() noexcept
{
    setControlRate (controlRate);
    configure (floor, 0, 44100.0, false);
}

void GainSmoother::setControlRate (double stepsPerSecond) noexcept
{
    controlRate = stepsPerSecond;
    attack = gainmath::onePoleCoefficient (attackSeconds, controlRate);
    fastAttack = gainmath::onePoleCoefficient (fastAttackSeconds, controlRate);
    ceilingRelease = gainmath::onePoleCoefficient (ceilingReleaseSeconds, controlRate);
    rise = gainmath::onePoleCoefficient (riseSeconds, controlRate);
    fall = gainmath::onePoleCoefficient (fallSeconds, controlRate);
}

void GainSmoother::configure (double floorDb, int latencySamples, double sampleRate, bool isLowLatency) noexcept
{
    floor = std::clamp (floorDb, minFloorDb, maxFloorDb);
    const double steps = std::ceil ((latencySamples / sampleRate + holdMarginSeconds) * controlRate);
    holdSteps = (int) std::clamp (steps, 0.0, (double) (maxCountedSteps - 1));
    lowLatency = isLowLatency;
}

double GainSmoother::step (
    double riderDb, double levelerDb, const DetectorStep& s, double reference, double range) noexcept
{
    const double a = s.voiceActivity;
    const bool voiced = a > 0.0;

    // Loudness ceiling: cut at once whatever would push the short-term loudness past reference + 6 dB,
    // hold the cut through the lookahead, then release it as far as voice is present.
    if (voiced)
    {
        const double limit =
            std::min (0.0, reference + ceilingAboveReferenceDb - s.shortLoudness - (riderDb + levelerDb));
        if (ceilingDb > limit)
        {
            ceilingDb = limit;
            holdCounter = holdSteps;
        }
        else if (holdCounter <= 0)
            ceilingDb += a * ceilingRelease * (limit - ceilingDb);
        else
            --holdCounter;
    }

    if (voiced)
        unvoicedSteps = 0;
    else if (unvoicedSteps < maxCountedSteps)
        ++unvoicedSteps;
    const bool held = unvoicedSteps <= holdSteps;

    // The lift follows the voice activity: up at once, down slowly, and not before the lookahead has passed.
    if (activitySmoothed <= a)
        activitySmoothed += rise * (a - activitySmoothed);
    else if (voiced || ! held)
        activitySmoothed += fall * (a - activitySmoothed);

    // Floor rule: below Floor the level is taken down by as much as it lies below, at most 10 dB.
    const double duckTarget =
        (voiced || range <= 0.0) ? 0.0 : -std::min (std::max (floor - s.levelDb, 0.0), maxFloorDuckDb);
    if (floorDuckDb < duckTarget)
        floorDuckDb += rise * (duckTarget - floorDuckDb);
    else if (! held)
        floorDuckDb += fall * (duckTarget - floorDuckDb);

    double wanted = riderDb + levelerDb + ceilingDb;
    if (wanted > 0.0)
        wanted *= activitySmoothed;

    const double target = floorDuckDb + std::clamp (wanted, -range, range);
    const double c = (lowLatency && gainDb > target) ? fastAttack : attack;
    stage1 += (target - stage1) * c;
    gainDb += (stage1 - gainDb) * c;
    return gainDb;
}

void GainSmoother::reset() noexcept
{
    stage1 = gainDb = 0.0;
    ceilingDb = 0.0;
    activitySmoothed = 0.0;
    floorDuckDb = 0.0;
    holdCounter = 0;
    unvoicedSteps = 0;
}
} // namespace qln
