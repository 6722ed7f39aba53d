#pragma once

#include "engine/LoudnessDetector.h"
#include "engine/LoudnessIntegrator.h"

namespace qln
{
/** Rides the level of the whole phrase toward the reference level, within plus or minus Range. It
    measures the phrase after the syllable leveler's gain, corrects that loudness for how much of the
    recent time was voiced, and guards each onset for 0.1 s of voiced time so that the first syllable
    of a phrase never comes out louder than the reference. A lift fades out over a long pause.

    Thread: whoever runs the engine (audio or preview thread). Plain numbers; nothing allocates.
    setControlRate() and setTimeConstant() set the constants; step() runs once per control step. */
struct PhraseRider
{
    double holdTime = 0.0;            // s: remaining voiced time of the onset guard
    double peakLoudness = -120.0;     // LUFS: the loudest onset value seen during the guard
    double controlRate = 1000.0;      // steps per second
    double timeConstant = 0.0;        // s: 2 x 0.15^speed
    double attackTime = 0.0;          // s: timeConstant / 8, kept within 40..250 ms
    double pauseRelease = 0.0;        // per-step decay of a lift during a long pause (2 s)
    double gainDb = 0.0;              // the rider's gain
    double phraseLoudness = -120.0;   // LUFS: the phrase loudness the rider steers by
    LoudnessIntegrator integrator;    // the phrase after the leveler, tau = timeConstant / 4
    double activity = 0.85;           // voice activity averaged over 1.5 s
    double activityCoefficient = 0.0; // exp (-1 / (1.5 x controlRate))
    int unvoicedSteps = 0;

    // Derived from attackTime and controlRate (the per-step exp, done once).
    double attackShare = 0.0; // per-step share toward a higher wanted gain
    double downShare = 0.0;   // the same toward a lower one (0.6 x attackTime: faster)

    PhraseRider() noexcept;

    /** Rate-dependent constants: pause release, activity coefficient, the integrator's coefficient. */
    void setControlRate (double stepsPerSecond) noexcept;

    /** Sets timeConstant (s), attackTime and the integrator's time constant. The running state is kept. */
    void setTimeConstant (double seconds) noexcept;

    /** One control step: returns the rider gain in dB. `levelerDb` is this step's leveler gain,
        `reference` the level to steer to (LUFS), `range` the largest lift or cut (dB, 0..18). */
    double step (const DetectorStep& s, double levelerDb, double reference, double range) noexcept;

    /** Back to rest (activity 0.85); constants stay. */
    void reset() noexcept;

private:
    void updateShares() noexcept;
};
} // namespace qln
