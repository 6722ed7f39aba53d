#pragma once

#include "engine/EngineSettings.h"
#include "engine/LoudnessDetector.h"

namespace qln
{
/** Combines the rider's and the leveler's gains into the gain the engine applies, once per control step.

    It keeps the result below a loudness ceiling (reference + 6 dB of short-term loudness), applies the
    floor rule (a lift only as far as voice is present; below Floor the level is taken down by at most
    10 dB), holds everything through the lookahead plus 3 ms when the voice stops, and smooths the result
    with two one-pole stages (2.5 ms each; 0.8 ms going down in Low Latency mode).

    Thread: whoever runs the engine (audio or preview thread). Plain numbers; nothing allocates.
    setControlRate() and configure() set the constants; step() runs once per control step. */
struct GainSmoother
{
    bool lowLatency = false;                // the latency setting: faster attack going down
    double controlRate = 1000.0;            // steps per second
    double attack = 0.0;                    // k (2.5 ms)
    double fastAttack = 0.0;                // k (0.8 ms)
    double ceilingRelease = 0.0;            // k (80 ms)
    double stage1 = 0.0;                    // first smoothing stage, dB
    double gainDb = 0.0;                    // second smoothing stage: the result, dB
    double ceilingDb = 0.0;                 // loudness ceiling's reduction, dB, never above 0
    double floor = EngineSettings {}.floor; // dBFS, the Floor setting clamped to minFloorDb..maxFloorDb
    double activitySmoothed = 0.0;          // voice activity: fast up (2 ms), slow down (60 ms)
    double floorDuckDb = 0.0;               // the floor rule's reduction, dB, never below -10
    double rise = 0.0;                      // k (2 ms)
    double fall = 0.0;                      // k (60 ms)
    int holdSteps = 0;                      // steps of the lookahead plus 3 ms
    int holdCounter = 0;                    // steps the ceiling still holds before it releases
    int unvoicedSteps = 0;                  // steps since the last voiced one (counting stops far above any hold)

    GainSmoother() noexcept;

    /** The five rate-dependent coefficients (2.5, 0.8, 2, 60 and 80 ms at the control rate). */
    void setControlRate (double stepsPerSecond) noexcept;

    /** Settings-dependent values: Floor (clamped to -70..-30 dBFS), the engine's latency in samples at
        `sampleRate` (the hold covers it plus 3 ms) and the latency mode. The running state is kept. */
    void configure (double floorDb, int latencySamples, double sampleRate, bool isLowLatency) noexcept;

    /** One control step: returns the smoothed gain in dB. */
    double step (double riderDb, double levelerDb, const DetectorStep& s, double reference, double range) noexcept;

    /** Back to rest: stages, ceiling, duck, activity and counters 0; constants stay. */
    void reset() noexcept;
};
} // namespace qln
