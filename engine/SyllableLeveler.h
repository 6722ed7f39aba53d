#pragma once

#include "engine/LoudnessDetector.h"
#include "engine/LoudnessIntegrator.h"

namespace qln
{
/** Evens out words and syllables inside a phrase: once per control step it compares the syllable's
    loudness with a slower running loudness of the phrase and moves its gain toward the difference,
    scaled by the strength (the Tight setting). Deep dips such as breaths are not lifted, sibilants are
    lifted less, and a lift fades out over a long pause while a cut stays.

    Thread: whoever runs the engine (audio or preview thread). Plain numbers; nothing allocates.
    setControlRate() and configure() set the constants; step() runs once per control step. */
struct SyllableLeveler
{
    double controlRate = 1000.0;   // steps per second
    double strength = 0.4;         // the Tight setting, 0..1 (t)
    double attackTime = 0.0;       // s: 0.15 x (1/30)^t
    double maxDb = 9.0;            // largest lift or cut, dB (4.5 in Low Latency mode)
    double deEss = 0.5;            // 0..1: how much less a sibilant is lifted
    double pauseRelease = 0.0;     // per-step decay of a lift during a long pause (2 s)
    double follow = 0.0;           // 0.9 t^2: how far the syllable level follows the 8 ms loudness
    double fadeStartDb = 0.0;      // 9 + 6t: a dip deeper than this is lifted less...
    double fadeEndDb = 0.0;        // 18 + 6t: ...and one this deep not at all
    double gainDb = 0.0;           // the leveler's gain
    LoudnessIntegrator integrator; // the phrase's running loudness, tau = 0.2 x 4^t

    // Derived from attackTime and controlRate (the gain computers' per-step exp, done once).
    double attackShare = 0.0; // per-step share toward a higher wanted gain
    double downShare = 0.0;   // the same for a lower wanted gain (0.6 x attackTime: faster)

    SyllableLeveler() noexcept;

    /** Rate-dependent constants (the pause release and the integrator's coefficient). */
    void setControlRate (double stepsPerSecond) noexcept;

    /** Settings-dependent constants from Tight (clamped to 0..1), the de-ess amount (clamped to 0..1)
        and the latency mode. The running state is kept. */
    void configure (double tight, double deEssAmount, bool lowLatency) noexcept;

    /** One control step: returns the leveler gain in dB. */
    double step (const DetectorStep& s) noexcept;

    /** Back to rest: gain 0, integrator at rest; constants stay. */
    void reset() noexcept;

private:
    void updateShares() noexcept;
};
} // namespace qln
